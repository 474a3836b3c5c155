#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/seam.h"

namespace vexaro {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;
    // Limit on the whole exchange; zero means none.
    std::chrono::milliseconds timeout{0};
    // Where a caller tells connecting and reading apart: the limit on
    // connecting, and the longest silence allowed while waiting for bytes.
    std::chrono::milliseconds connect_timeout{0};
    std::chrono::milliseconds idle_timeout{0};
    // Stop once the final status line and headers are in; the body is never read.
    bool stop_after_headers = false;
    // Called once with the final answer's status and headers before any body
    // bytes; returning false aborts the transfer.
    std::function<bool(const HttpResponse&)> on_headers;
    // When set, the body goes here block by block (at most 64 KiB each)
    // instead of into the response; returning false aborts the transfer.
    std::function<bool(std::string_view)> body_sink;
};

struct HttpResponse {
    bool completed = false;  // a final answer arrived, whatever its status
    long status = 0;
    HeaderList headers;  // of the final answer; names in lower case
    std::string body;
    std::string error;      // why the exchange failed, when it did
    std::string url;        // the address that was asked for
    double headers_ms = 0;  // from sending until the final headers arrived
    double total_ms = 0;

    bool ok() const { return completed && status >= 200 && status < 300; }
    std::optional<std::string> header(std::string_view lower_name) const;
    // A one-line description of why ok() is false.
    std::string failure() const;
};

enum class HttpCookies { none, own_store };

// What carries requests to servers and brings their answers back. The one the
// program uses is libcurl; a test may put a recording fake in its place
// (http_transport_seam). Requests arrive here already checked: no
// header holds a line break or NUL.
class HttpTransport {
  public:
    // One client's line to the transport. Whatever state outlives a request
    // (the cookie store) belongs to it, so no other client sees it.
    class Channel {
      public:
        virtual ~Channel() = default;
        virtual HttpResponse send(const HttpRequest& request) = 0;
        // Name and value of every cookie held now.
        virtual HeaderList cookies() const = 0;
    };

    virtual ~HttpTransport() = default;
    virtual std::unique_ptr<Channel> open(HttpCookies cookies) = 0;
};

// The transport in force: a test's, or libcurl's. Certificates are always
// verified (against SSL_CERT_FILE when it is set). Connections and TLS
// sessions are shared by every client of the process, so repeated requests
// to one server reuse them.
std::shared_ptr<HttpTransport> current_http_transport();

// An HTTPS client on the transport in force when it was made. A client made
// with its own cookie store keeps the cookies that answers set and sends them
// with its later requests; no other client sees them.
class HttpClient {
  public:
    using Cookies = HttpCookies;
    explicit HttpClient(Cookies cookies = Cookies::none);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpResponse send(const HttpRequest& request);
    // Name and value of every cookie held now.
    HeaderList cookies() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A one-off request on a client without cookies.
HttpResponse http_send(const HttpRequest& request);

// What every HTTPS client sends through (a recording fake).
extern Seam<std::shared_ptr<HttpTransport>>& http_transport_seam;
// The roots built into the program (PEM) in their place, so a test can tell
// whether a request trusted them.
extern Seam<std::optional<std::string>>& builtin_ca_bundle_seam;

}  // namespace vexaro
