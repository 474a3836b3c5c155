#pragma once

#include <optional>

#include "web/dashboard_request.h"

namespace vexaro {

// The dashboard's logic, free of any socket: one parsed request in, one
// response out. The server turns nullopt into a connection closed without
// an answer.
class WebDashboardHandler {
  public:
    // port: the one the server listens on; the Host and Origin checks name it.
    explicit WebDashboardHandler(int port);

    // Refuses foreign hosts, any request a browser says another site made
    // (a short page says why) and POSTs from another origin, then
    // dispatches by method. Never throws: a failure while answering gives
    // nullopt.
    std::optional<DashboardResponse> handle(const DashboardRequest& request) const;

    // The routes; these may throw, and handle() turns that into nullopt.
    DashboardResponse do_GET(const DashboardRequest& request) const;
    DashboardResponse do_POST(const DashboardRequest& request) const;

    // Whether the request names this dashboard in its Host header, and, for
    // a state-changing request, whether a browser says it came from elsewhere.
    // (With handle(), in dashboard_request.cpp beside the decoding they use.)
    bool host_allowed(const DashboardRequest& request) const;
    bool origin_allowed(const DashboardRequest& request) const;
    // Whether a browser marked the request as made by another site
    // (Sec-Fetch-Site: cross-site). Tools send no such header.
    static bool from_other_site(const DashboardRequest& request);

    // Whether answering takes long enough (the health check starts the agent
    // and fetches the catalogue; adding a WSL distribution's folder starts
    // that distribution) that the server must not answer it on its serving
    // thread. handle() is safe to call from another thread.
    static bool answers_slowly(const DashboardRequest& request);

  private:
    int port_;
};

}  // namespace vexaro
