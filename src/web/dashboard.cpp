#include "web/dashboard.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "common/text.h"
#include "ops/account_actions.h"
#include "ops/startup_sync.h"
#include "profiles/probe.h"
#include "web/dashboard_backups.h"
#include "web/doctor_section.h"

namespace vexaro {

namespace {

constexpr std::string_view kJsonUtf8 = "application/json; charset=utf-8";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kHtml = "text/html; charset=utf-8";

bool iequals(std::string_view a, std::string_view b) {
    return to_lower_ascii(a) == to_lower_ascii(b);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes that are not UTF-8 become U+FFFD, so a decoded value can always be
// written to JSON files and answers.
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

DashboardResponse json_response(std::string_view content_type, const Json& doc) {
    return {200, std::string(content_type), dump_ascii_spaced(doc)};
}

DashboardResponse empty_response(int status) { return {status, "", ""}; }

// What a person who followed a link from another site sees instead.
DashboardResponse other_site_refusal() {
    return {403, std::string(kHtml),
            "<!DOCTYPE html>\n<html lang=\"vi\">\n<head><meta charset=\"utf-8\"><title>Vexaro: "
            "yêu cầu bị chặn</title></head>\n<body>\n<h1>403: Yêu cầu bị chặn</h1>\n<p>Yêu cầu "
            "này đến từ một trang web khác. Bảng điều khiển Vexaro chỉ trả lời chính nó, để "
            "không trang nào có thể đổi cấu hình Codex của bạn.</p>\n<p>Hãy tự mở bảng điều "
            "khiển bằng cách gõ địa chỉ của nó vào thanh địa chỉ của trình duyệt.</p>\n</body>\n"
            "</html>\n"};
}

// A profile's text member, or the fallback when it is absent or empty.
std::string text_or(const Profile& p, const char* key, std::string_view fallback) {
    auto value = profile_text(p, key);
    return value.empty() ? std::string(fallback) : value;
}

std::string model_or_default(const std::string& model) { return model.empty() ? "default" : model; }

constexpr std::string_view kPageHead = R"HTML(<!DOCTYPE html>
<html lang="vi">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vexaro Web</title>
<style>
:root { --bg: #0b1329; --card: #152238; --card-active: #1d3557; --accent: #2563eb; --text: #f8fafc; --muted: #94a3b8; }
* { box-sizing: border-box; margin: 0; padding: 0; }
body { background: var(--bg); color: var(--text); font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif; padding: 25px; }
.container { max-width: 860px; margin: 0 auto; }
header { text-align: center; margin-bottom: 25px; }
h1 { font-size: 26px; margin-bottom: 6px; }
.subtitle { color: var(--muted); font-size: 14px; }
.banner { background: #064e3b; color: #34d399; font-weight: bold; padding: 12px; border-radius: 10px; text-align: center; margin-bottom: 20px; }
.box { background: var(--card); border: 1px solid #334155; border-radius: 12px; padding: 16px; margin-bottom: 18px; }
.grid { display: grid; grid-template-columns: 1fr 1fr; gap: 14px; }
.card { background: var(--card); border: 1px solid #334155; border-radius: 12px; padding: 18px; display: flex; flex-direction: column; justify-content: space-between; }
.active-card { border: 2px solid var(--accent); background: var(--card-active); }
.badge { display: inline-block; padding: 4px 8px; border-radius: 6px; font-size: 11px; font-weight: bold; width: fit-content; margin-bottom: 8px; }
.desc { color: var(--muted); font-size: 13px; margin: 8px 0; }
.meta { font-size: 12px; color: #38bdf8; margin-top: auto; padding-top: 10px; }
button { -webkit-appearance: none; appearance: none; background: #2563eb !important; color: #ffffff !important; border: 1px solid rgba(255, 255, 255, 0.15) !important; padding: 8px 16px; border-radius: 8px; font-weight: 700; font-size: 13px; cursor: pointer; transition: all 0.2s ease; box-shadow: 0 4px 12px rgba(37, 99, 235, 0.3); }
button:hover { background: #1d4ed8 !important; transform: translateY(-1px); }
button:disabled { background: #1e293b !important; color: #64748b !important; border: 1px solid #334155 !important; cursor: not-allowed !important; transform: none !important; box-shadow: none !important; }
.btn-ping { background: #334155 !important; color: #38bdf8 !important; border: 1px solid #475569 !important; box-shadow: none !important; }
.btn-ping:hover { background: #475569 !important; }
.btn-active-state { background: #065f46 !important; color: #34d399 !important; border: 1px solid #059669 !important; box-shadow: none !important; }
input { background: #0f172a; border: 1px solid #334155; color: #fff; padding: 8px 12px; border-radius: 6px; outline: none; }
</style>
</head>
<body>
<div class="container">
<header>
<h1>⚡ VEXARO</h1>
<p class="subtitle">Đồng bộ Server, Đăng nhập Zentavo &amp; Tự Động Nạp Key</p>
</header>
)HTML";

constexpr std::string_view kPageScript = R"HTML(<script>
function pingServer(id) {
  const label = document.getElementById('ping-' + id);
  if (label) label.textContent = 'Ping: ⏳ Đang test...';
  fetch('/api/ping?profile=' + encodeURIComponent(id))
    .then(r => r.json())
    .then(data => { if (label) label.textContent = 'Ping: ' + data.status; })
    .catch(() => { if (label) label.textContent = 'Ping: 🔴 Lỗi kết nối'; });
}
function switchProfile(id) {
  fetch('/api/switch?profile=' + encodeURIComponent(id), { method: 'POST' })
    .then(r => r.json())
    .then(data => { alert(data.message); location.reload(); })
    .catch(() => {});
}
function saveKey() {
  const key = document.getElementById('manualKey').value;
  fetch('/api/save_key?key=' + encodeURIComponent(key), { method: 'POST' })
    .then(r => r.json())
    .then(() => { alert('Đã lưu key thành công!'); location.reload(); })
    .catch(() => {});
}
document.addEventListener('DOMContentLoaded', () => {
  document.querySelectorAll('[id^="ping-"]').forEach(el => pingServer(el.id.substring('ping-'.length)));
});
</script>
)HTML";

void append_card(std::string& out, const std::string& id, const Profile& p, bool active) {
    const auto esc = [](std::string_view s) { return html_escape(s); };
    // The id goes into a script call inside an attribute: a JavaScript
    // string first, then an attribute value.
    const auto js_id = html_escape(js_string_escape(id));
    const auto name = profile_text(p, "name");

    out += active ? "<div class=\"card active-card\">\n" : "<div class=\"card\">\n";
    out +=
        "<div style=\"display:flex; justify-content:space-between; align-items:center; "
        "margin-bottom:8px;\">\n";
    out += "<div class=\"badge\" style=\"background:" + esc(text_or(p, "badge_color", "#3b82f6")) +
           "; margin-bottom:0;\">" + esc(text_or(p, "badge", name)) + "</div>\n";
    out += "<span id=\"ping-" + esc(id) +
           "\" style=\"font-size:12px; color:var(--muted);\">Ping: --</span>\n";
    out += "</div>\n";
    out += "<h3>" + esc(name) + "</h3>\n";
    out += "<p class=\"desc\">" + esc(profile_text(p, "desc")) + "</p>\n";
    out += "<div class=\"meta\">Model: <code>" + esc(text_or(p, "model", "default")) +
           "</code> | Endpoint: <code>" + esc(utf8_prefix(profile_text(p, "endpoint"), 35)) +
           "</code></div>\n";
    out += "<div class=\"card-btn\" style=\"display:flex; gap:8px; margin-top:12px;\">\n";
    out +=
        "<button class=\"btn-ping\" onclick=\"pingServer('" + js_id + "')\">📶 Test Ping</button>\n";
    if (active) {
        out += "<button class=\"btn-active-state\" onclick=\"switchProfile('" + js_id +
               "')\" style=\"flex:1;\" disabled>✓ Đang sử dụng</button>\n";
    } else {
        out += "<button onclick=\"switchProfile('" + js_id +
               "')\" style=\"flex:1;\">⚡ Kích hoạt</button>\n";
    }
    out += "</div>\n</div>\n";
}

}  // namespace

std::optional<std::string> DashboardRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name)) return v;
    }
    return std::nullopt;
}

namespace {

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

}  // namespace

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

bool WebDashboardHandler::answers_slowly(const DashboardRequest& request) {
    return request.method == "POST" && request_path(request.target) == "/api/doctor";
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

DashboardResponse WebDashboardHandler::do_GET(const DashboardRequest& request) const {
    const auto path = request_path(request.target);
    if (path == "/api/ping") {
        const auto result = ping_endpoint(RemoteConfigManager::fetch_effective_profiles(),
                                          query_param(request.target, "profile").value_or(""));
        Json doc = Json::object();
        doc["ok"] = result.ok;
        doc["status"] = result.status;
        return json_response(kJsonUtf8, doc);
    }
    if (path == "/" || path == "/index.html") {
        // No other site may show the page in a frame and have the user click
        // its buttons: the switch and key calls would count as same-origin.
        return {
            200,
            std::string(kHtml),
            render_dashboard_page(),
            {{"X-Frame-Options", "DENY"}, {"Content-Security-Policy", "frame-ancestors 'none'"}}};
    }
    return empty_response(404);
}

DashboardResponse WebDashboardHandler::do_POST(const DashboardRequest& request) const {
    const auto path = request_path(request.target);
    if (path == "/api/switch") {
        const auto profile = query_param(request.target, "profile").value_or("");
        Json doc = Json::object();
        try {
            switch_profile(RemoteConfigManager::fetch_effective_profiles(), profile,
                           /*auto_restart=*/true);
            doc["success"] = true;
            doc["message"] = "Đã chuyển sang " + profile + " và nạp lại app thành công!";
        } catch (const std::exception& e) {
            doc["success"] = false;
            doc["message"] = replace_invalid_utf8(e.what());
        }
        return json_response(kJson, doc);
    }
    if (path == "/api/doctor") return {200, std::string(kJson), doctor_api_body()};
    if (path == "/api/save_key") {
        const auto key = trim(query_param(request.target, "key").value_or(""));
        save_manual_key(key);
        Json doc = Json::object();
        doc["success"] = true;
        return json_response(kJson, doc);
    }
    if (path == "/api/backups/restore")
        return json_response(
            kJson, backup_restore_answer(query_param(request.target, "file").value_or("")));
    return empty_response(404);
}

DashboardView collect_dashboard_view(const EffectiveProfiles& effective) {
    DashboardView view;
    auto sync = sync_with_codex_on_startup(effective, /*check_permission=*/true);
    const auto& cfg = sync.cfg;
    // The sync took the configuration's key for the session: the page shows
    // the catalogue as that key is answered, not the snapshot fetched before.
    view.effective =
        sync.session_changed ? RemoteConfigManager::fetch_effective_profiles() : effective;
    view.session = ZentavoSession::load();
    view.key = effective_key(view.session);
    if (view.key.empty()) view.key = cfg.api_key;
    view.active = summarize_active_profile(view.effective, cfg);
    try {
        view.backups = list_backup_history(view.effective);
    } catch (const std::exception& e) {
        // The rest of the page still works; the section says what is wrong.
        view.backups_error = e.what();
    }
    return view;
}

std::string dashboard_account_text(const SessionRecord& session) {
    if (!truthy_member(session, "logged_in"))
        return "Chưa đăng nhập (dùng key mặc định hoặc nhập tay)";
    return "👤 " + session_summary(session);
}

std::string dashboard_active_banner(const DashboardView& view) {
    const auto& active = view.active;
    const auto& cfg = active.config;
    using Kind = ActiveProfileSummary::Kind;
    switch (active.kind) {
        case Kind::official: {
            std::string out = "⭐ ChatGPT Gốc (OAuth)";
            if (active.account) out += " (" + text_member(*active.account, "name") + ")";
            return out + " | Model: " + model_or_default(cfg.model);
        }
        case Kind::catalogue:
            return profile_text(*active.profile, "name") +
                   " | Model: " + model_or_default(active.model());
        case Kind::custom:
            return "⚙️ Cấu hình riêng (Custom) | Model: " + model_or_default(cfg.model) +
                   " | " + utf8_prefix(cfg.base_url, 35);
        case Kind::other:
            break;
    }
    return to_upper_unicode(active.id) + " | Model: " + model_or_default(cfg.model);
}

std::string render_dashboard_html(const DashboardView& view) {
    std::string out(kPageHead);
    out.reserve(16384);
    out += "<div class=\"banner\">● Đang kích hoạt: " + html_escape(dashboard_active_banner(view)) +
           "</div>\n";
    out += "<div class=\"box\">\n<strong>Tài khoản Zentavo:</strong> <span>" +
           html_escape(dashboard_account_text(view.session)) + "</span>\n";
    out +=
        "<div style=\"margin-top:10px;\">\n"
        "<label style=\"font-size:12px; color:var(--muted);\">API Key Zentavo:</label>\n"
        "<input type=\"password\" id=\"manualKey\" value=\"" +
        html_escape(view.key) +
        "\" style=\"width:70%;\">\n"
        "<button onclick=\"saveKey()\">Lưu Key</button>\n</div>\n</div>\n";
    out += "<div class=\"grid\">\n";
    for (const auto& [id, p] : view.effective.profiles.items()) {
        if (!profile_enabled(p) || !profile_allowed(p)) continue;
        append_card(out, id, p, id == view.active.id);
    }
    out += "</div>\n";
    out += render_backup_section(view.backups, view.backups_error);
    out += doctor_section_html();
    out += "</div>\n";
    std::string script(kPageScript);
    script.insert(script.rfind("</script>"), backup_section_script());
    out += script;
    out += doctor_section_script();
    out += "</body>\n</html>\n";
    return out;
}

std::string render_dashboard_page() {
    return render_dashboard_html(
        collect_dashboard_view(RemoteConfigManager::fetch_effective_profiles()));
}

}  // namespace vexaro
