#include "web/dashboard_request.h"

#include <algorithm>

#include "common/settings.h"
#include "common/text.h"
#include "web/dashboard.h"

namespace vexaro {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return to_lower_ascii(a) == to_lower_ascii(b);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One component of a form-encoded query. A '%' not followed by two hex
// digits stays as it is.
std::string form_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
                   hex_value(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return replace_invalid_utf8(out);
}

// "http://host:port" at the start of an absolute-form target (a client that
// talks to the dashboard as to a proxy sends one); empty for "/path".
std::string_view target_origin(std::string_view target) {
    const auto scheme_end = target.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    for (char c : target.substr(0, scheme_end)) {
        const bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                 (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!scheme_char) return {};
    }
    const auto authority_end = target.find_first_of("/?#", scheme_end + 3);
    return target.substr(0, std::min(authority_end, target.size()));
}

// What a person who followed a link from another site sees instead.
DashboardResponse other_site_refusal() {
    return {403, std::string(kHtmlContentType),
            "<!DOCTYPE html>\n<html lang=\"vi\">\n<head><meta charset=\"utf-8\"><title>Vexaro: "
            "yêu cầu bị chặn</title></head>\n<body>\n<h1>403: Yêu cầu bị chặn</h1>\n<p>Yêu cầu "
            "này đến từ một trang web khác. Bảng điều khiển Vexaro chỉ trả lời chính nó, để "
            "không trang nào có thể đổi cấu hình Codex của bạn.</p>\n<p>Hãy tự mở bảng điều "
            "khiển bằng cách gõ địa chỉ của nó vào thanh địa chỉ của trình duyệt.</p>\n</body>\n"
            "</html>\n"};
}

}  // namespace

std::string replace_invalid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        const auto d = decode_utf8_at(s, i);
        if (d.cp == 0xFFFD && d.len == 1) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(s.substr(i, d.len));
        }
        i += d.len;
    }
    return out;
}

DashboardResponse empty_response(int status) { return {status, "", ""}; }

std::optional<std::string> DashboardRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name)) return v;
    }
    return std::nullopt;
}

std::string request_path(std::string_view target) {
    target.remove_prefix(target_origin(target).size());
    const auto path = target.substr(0, target.find('?'));
    // "http://localhost:5055" alone names the root.
    return path.empty() ? "/" : std::string(path);
}

std::optional<std::string> query_param(std::string_view target, std::string_view name) {
    const auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;  // a name without a value is no value
        const auto value = pair.substr(eq + 1);
        if (value.empty()) continue;
        if (form_decode(pair.substr(0, eq)) == name) return form_decode(value);
    }
    return std::nullopt;
}

WebDashboardHandler::WebDashboardHandler(int port) : port_(port) {}

bool WebDashboardHandler::host_allowed(const DashboardRequest& request) const {
    auto names_us = [this](std::string_view host) {
        for (const int port : {port_, kDashboardPort}) {
            const auto suffix = ":" + std::to_string(port);
            if (iequals(host, "localhost" + suffix) || host == "127.0.0.1" + suffix) return true;
        }
        return false;
    };
    const auto host = request.header("Host");
    if (!host || !names_us(*host)) return false;
    // An absolute-form target names a host of its own, and it must be us too.
    const auto origin = target_origin(request.target);
    if (origin.empty()) return true;
    const auto scheme_end = origin.find("://");
    return iequals(origin.substr(0, scheme_end), "http") && names_us(origin.substr(scheme_end + 3));
}

bool WebDashboardHandler::from_other_site(const DashboardRequest& request) {
    const auto site = request.header("Sec-Fetch-Site");
    return site && iequals(trim(*site), "cross-site");
}

bool WebDashboardHandler::origin_allowed(const DashboardRequest& request) const {
    if (from_other_site(request)) return false;
    const auto origin = request.header("Origin");
    if (!origin) return true;  // not a browser's cross-origin request: curl, scripts
    const auto own = ":" + std::to_string(port_);
    return iequals(*origin, "http://localhost" + own) || *origin == "http://127.0.0.1" + own;
}

std::optional<DashboardResponse> WebDashboardHandler::handle(
    const DashboardRequest& request) const {
    try {
        // DNS rebinding sends the attacker's own host name; the page holds the key.
        if (!host_allowed(request)) return empty_response(403);
        // Even a GET has effects here (the page runs the start-up
        // synchronisation, which may rewrite config.toml and end the app),
        // and any page can make a browser send one with an <img>.
        if (from_other_site(request)) return other_site_refusal();
        if (request.method == "GET") return do_GET(request);
        if (request.method == "POST") {
            if (!origin_allowed(request)) return empty_response(403);
            return do_POST(request);
        }
        return empty_response(501);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vexaro
