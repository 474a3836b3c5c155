#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexaro {

// What reaches the dashboard's routes. The Host, Origin and Sec-Fetch-Site
// policy that every request passes first is WebDashboardHandler's
// (web/dashboard.h), kept in dashboard_request.cpp beside the decoding it
// relies on.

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

inline constexpr std::string_view kHtmlContentType = "text/html; charset=utf-8";
// The opening of a cell in the page's tables (the backups, the linked homes).
inline constexpr std::string_view kTableCell =
    "<td style=\"padding:6px 8px; border-top:1px solid #334155;\">";

// A status alone: no Content-Type, no body.
DashboardResponse empty_response(int status);

// The path part of a request target (of an absolute-form target such as
// "http://localhost:5055/api/ping?x" too), and its query in form encoding: a plus
// is a space, percent escapes are UTF-8 (bytes that are not become U+FFFD),
// empty values count as absent and the first value of a name counts.
std::string request_path(std::string_view target);
std::optional<std::string> query_param(std::string_view target, std::string_view name);

// Bytes that are not UTF-8 become U+FFFD, so a decoded value can always be
// written to JSON files and answers.
std::string replace_invalid_utf8(std::string_view s);

}  // namespace vexaro
