#include "common/http.h"

#include <memory>
#include <optional>
#include <string>

#include "common/http_curl.h"
#include "common/log.h"

namespace vexaro {

VEXARO_SEAM(Seam<std::shared_ptr<HttpTransport>>, http_transport_seam);
VEXARO_SEAM(Seam<std::optional<std::string>>, builtin_ca_bundle_seam);

namespace {

// The name of the first header whose name or value holds CR, LF or NUL.
std::optional<std::string> unsafe_header(const HeaderList& headers) {
    auto unsafe = [](std::string_view s) {
        return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
    };
    for (const auto& [name, value] : headers) {
        if (unsafe(name)) return std::string("(a header name)");
        if (unsafe(value)) return name;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
    for (const auto& [k, v] : headers) {
        if (k == lower_name) return v;
    }
    return std::nullopt;
}

std::string HttpResponse::failure() const {
    if (!completed) return error.empty() ? "connection failed" : error;
    if (!error.empty()) return error;
    if (status < 200 || status >= 300) return "HTTP " + std::to_string(status) + " for url: " + url;
    return "";
}

std::shared_ptr<HttpTransport> current_http_transport() {
    if (auto fake = http_transport_seam.get()) return fake;
    // Leaked like the shared state beneath it, for the same reason.
    static const auto* real = new std::shared_ptr<HttpTransport>(make_curl_transport());
    return *real;
}

struct HttpClient::Impl {
    std::shared_ptr<HttpTransport> transport;  // kept alive for the channel
    std::unique_ptr<HttpTransport::Channel> channel;
};

HttpClient::HttpClient(Cookies cookies) : impl_(std::make_unique<Impl>()) {
    impl_->transport = current_http_transport();
    impl_->channel = impl_->transport->open(cookies);
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::send(const HttpRequest& req) {
    if (const auto bad = unsafe_header(req.headers)) {
        // A line break would end this header and start another one that the
        // value chose; NUL would cut it short. Not sent at all, as if the
        // server were unreachable; the value (often a key) stays out of the log.
        HttpResponse resp;
        resp.url = req.url;
        resp.error = "header " + *bad + " holds a line break or NUL; request not sent";
        log_warning("HTTP: " + resp.error);
        return resp;
    }
    return impl_->channel->send(req);
}

HeaderList HttpClient::cookies() const { return impl_->channel->cookies(); }

HttpResponse http_send(const HttpRequest& request) {
    HttpClient client;
    return client.send(request);
}

}  // namespace vexaro
