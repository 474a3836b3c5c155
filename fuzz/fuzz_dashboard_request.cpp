// The dashboard from raw request bytes: the same header parser the server
// uses, then the handler. Any bytes give an answer, a refusal or a closed
// connection; never a crash. The program's files live in the fuzz sandbox
// and the tool server cannot be reached, so actions stay local.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/http.hpp>

#include "fuzz_support.h"
#include "web/dashboard.h"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexaro::fuzz::sandbox_dir();
    static const vexaro::WebDashboardHandler handler(5055);

    http::request_parser<http::empty_body> parser;
    parser.header_limit(16 * 1024);
    parser.eager(false);
    boost::beast::error_code ec;
    std::size_t used = 0;
    while (used < size && !parser.is_header_done()) {
        const auto n = parser.put(boost::asio::buffer(data + used, size - used), ec);
        if (ec || n == 0) break;
        used += n;
    }
    if (ec || !parser.is_header_done()) return 0;  // the server answers 400/431 or waits

    const auto& msg = parser.get();
    vexaro::DashboardRequest request;
    request.method = std::string(msg.method_string());
    request.target = std::string(msg.target());
    for (const auto& field : msg) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    const auto response = handler.handle(request);
    if (response) {
        vexaro::fuzz::check(response->status >= 100 && response->status < 600, "status out of range");
    }
    // The query decoder on the raw target as well.
    (void)vexaro::request_path(request.target);
    (void)vexaro::query_param(request.target, "id");
    return 0;
}
