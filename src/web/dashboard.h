#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/session.h"
#include "ops/active_profile.h"
#include "ops/backups.h"
#include "profiles/remote_config.h"

namespace vexaro {

// A request as the transport parsed it. The body never matters: every
// parameter of the API travels in the query string.
struct DashboardRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;
};

struct DashboardResponse {
    int status = 200;
    std::string content_type;  // empty: no Content-Type header
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers = {};  // further headers, in order
};

// Everything the page shows, gathered in the order the page needs it.
struct DashboardView {
    ActiveProfileSummary active;  // with the configuration as synchronisation left it
    EffectiveProfiles effective;
    SessionRecord session = SessionRecord::object();
    std::string key;                      // the key field's value
    std::vector<BackupListItem> backups;  // the section under the cards
    std::string backups_error;            // why the history could not be listed
};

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
    bool host_allowed(const DashboardRequest& request) const;
    bool origin_allowed(const DashboardRequest& request) const;
    // Whether a browser marked the request as made by another site
    // (Sec-Fetch-Site: cross-site). Tools send no such header.
    static bool from_other_site(const DashboardRequest& request);

    // Whether answering takes long enough (the health check starts the agent
    // and fetches the catalogue) that the server must not answer it on its
    // serving thread. handle() is safe to call from another thread.
    static bool answers_slowly(const DashboardRequest& request);

  private:
    int port_;
};

// The path part of a request target (of an absolute-form target such as
// "http://localhost:5055/api/ping?x" too), and its query in form encoding: a plus
// is a space, percent escapes are UTF-8 (bytes that are not become U+FFFD),
// empty values count as absent and the first value of a name counts.
std::string request_path(std::string_view target);
std::optional<std::string> query_param(std::string_view target, std::string_view name);

// Reads the configuration, session and accounts afresh, against the one
// catalogue snapshot of the request.
DashboardView collect_dashboard_view(const EffectiveProfiles& effective);
std::string render_dashboard_html(const DashboardView& view);
// One page: one catalogue request, then the view and its HTML.
std::string render_dashboard_page();

// Pieces of the page, exposed for their own rules.
std::string dashboard_account_text(const SessionRecord& session);
std::string dashboard_active_banner(const DashboardView& view);

}  // namespace vexaro
