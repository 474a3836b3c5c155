#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    std::string error;  // why the exchange failed, when it did
    std::string url;    // the address that was asked for
    double headers_ms = 0;  // from sending until the final headers arrived
    double total_ms = 0;

    bool ok() const { return completed && status >= 200 && status < 300; }
    std::optional<std::string> header(std::string_view lower_name) const;
    // A one-line description of why ok() is false.
    std::string failure() const;
};

// An HTTPS client over libcurl. Certificates are always verified (against
// SSL_CERT_FILE when it is set). Connections and TLS sessions are shared by
// every client of the process, so repeated requests to one server reuse them.
// A client made with its own cookie store keeps the cookies that answers set
// and sends them with its later requests; no other client sees them.
class HttpClient {
public:
    enum class Cookies { none, own_store };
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

}  // namespace vexaro
