/*
 * Builds the whole dashboard page in two stages: collecting a DashboardView and rendering it to
 * HTML. Collecting is not a pure read, because it first runs the startup sync, which can change
 * the session. The profiles, key, active profile, backups and linked homes are therefore gathered
 * after it and in a fixed order. Rendering works from the finished view, appending head, cards,
 * sections and scripts to one string. Values from the view are escaped where they are inserted, as
 * the fixed markup around them is not.
 */
#include "web/dashboard_page.h"

#include <exception>
#include <string_view>

#include "common/json_file.h"
#include "common/text.h"
#include "ops/active_profile.h"
#include "ops/startup_sync.h"
#include "web/assets/dashboard_css.h"
#include "web/assets/dashboard_js.h"
#include "web/dashboard_backups.h"
#include "web/dashboard_homes.h"
#include "web/doctor_section.h"

namespace vexaro {

namespace {

// A profile's text member, or the fallback when it is absent or empty.
std::string text_or(const EntryText& member, std::string_view fallback) {
    return member.text.empty() ? std::string(fallback) : member.text;
}

// The style sheet goes between these two (web/assets/dashboard.css).
constexpr std::string_view kPageHeadStart = R"HTML(<!DOCTYPE html>
<html lang="vi">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vexaro Web</title>
<style>
)HTML";

// The container opened here stays open across all sections and is closed by render_dashboard_html
// just before the scripts.
constexpr std::string_view kPageHeadEnd = R"HTML(</style>
</head>
<body>
<div class="container">
<header>
<h1>⚡ VEXARO</h1>
<p class="subtitle">Đồng bộ Server, Đăng nhập Zentavo &amp; Tự Động Nạp Key</p>
</header>
)HTML";

// The id is used in two forms: escaped for HTML in the ping element's id, and escaped for script
// and then HTML in the button calls. After the browser has decoded them both stand for the same
// id, which lets the script find the element that belongs to a card.
void append_card(std::string& out, const ProfileView& p, bool active) {
    const auto esc = [](std::string_view s) { return html_escape(s); };
    // The id goes into a script call inside an attribute: a JavaScript
    // string first, then an attribute value.
    const auto& id = p.id;
    const auto js_id = html_escape(js_string_escape(id));
    const auto& name = p.name.text;

    out += active ? "<div class=\"card active-card\">\n" : "<div class=\"card\">\n";
    out +=
        "<div style=\"display:flex; justify-content:space-between; align-items:center; "
        "margin-bottom:8px;\">\n";
    // An absent badge falls back to the profile's name and an absent colour to a fixed blue, so
    // the badge does not depend on either member being filled in.
    out += "<div class=\"badge\" style=\"background:" + esc(text_or(p.badge_color, "#3b82f6")) +
           "; margin-bottom:0;\">" + esc(text_or(p.badge, name)) + "</div>\n";
    out += "<span id=\"ping-" + esc(id) +
           "\" style=\"font-size:12px; color:var(--muted);\">Ping: --</span>\n";
    out += "</div>\n";
    out += "<h3>" + esc(name) + "</h3>\n";
    out += "<p class=\"desc\">" + esc(p.desc.text) + "</p>\n";
    // The endpoint is shortened before it is escaped. The other way round, the cut could fall
    // inside an entity such as &amp; and leave a broken piece of it on the page.
    out += "<div class=\"meta\">Model: <code>" + esc(text_or(p.model, "default")) +
           "</code> | Endpoint: <code>" + esc(utf8_prefix(p.endpoint.text, 35)) + "</code></div>\n";
    out += "<div class=\"card-btn\" style=\"display:flex; gap:8px; margin-top:12px;\">\n";
    out +=
        "<button class=\"btn-ping\" onclick=\"pingServer('" + js_id + "')\">📶 Test Ping</button>\n";
    // The active profile keeps a button of the same size, but disabled, so a click cannot switch
    // to the profile already in use.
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

DashboardView collect_dashboard_view(const EffectiveProfiles& effective) {
    DashboardView view;
    // This has to come first: the session read below and the configuration used for the active
    // profile must be those the sync leaves behind.
    auto sync = sync_with_codex_on_startup(effective, /*check_permission=*/true);
    const auto& cfg = sync.cfg;
    // The sync took the configuration's key for the session: the page shows
    // the catalogue as that key is answered, not the snapshot fetched before.
    view.effective =
        sync.session_changed ? RemoteConfigManager::fetch_effective_profiles() : effective;
    view.session = read_session(ZentavoSession::load());
    view.key = effective_key(view.session);
    // The session's key has priority; the configuration's key fills the field only when the
    // session yields none.
    if (view.key.empty()) view.key = cfg.api_key;
    view.active = summarize_active_profile(view.effective, cfg);
    try {
        view.backups = list_backup_history(view.effective);
    } catch (const std::exception& e) {
        // The rest of the page still works; the section says what is wrong.
        view.backups_error = e.what();
    }
    // Needs view.active, set above: its id is what the linked homes are compared with to flag one
    // that has drifted.
    view.homes = collect_homes_section(view.effective, view.active.id);
    return view;
}

std::string dashboard_account_text(const SessionView& session) {
    if (!session.logged_in) return "Chưa đăng nhập (dùng key mặc định hoặc nhập tay)";
    return "👤 " + session_summary(session);
}

std::string dashboard_active_banner(const DashboardView& view) {
    return active_banner_text(view.active, /*with_tier=*/false);
}

std::string render_dashboard_html(const DashboardView& view) {
    std::string out;
    // Only avoids repeated reallocation while the page is put together; a longer page still grows
    // the string as needed.
    out.reserve(16384);
    out += kPageHeadStart;
    out += assets::kDashboardCss;
    out += kPageHeadEnd;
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
    for (const auto& p : view.effective.profiles) {
        // A card needs both flags: a profile that is enabled but not allowed is left out, and so
        // is the reverse. The banner is drawn from view.active and not from this loop, so it does
        // not depend on the active profile having a card.
        if (!p.enabled || !p.allowed) continue;
        append_card(out, p, p.id == view.active.id);
    }
    out += "</div>\n";
    out += render_homes_section(view.homes);
    // Both values are passed on because the section itself decides between them; when listing
    // failed, the list is empty and the error text is shown.
    out += render_backup_section(view.backups, view.backups_error);
    out += doctor_section_html();
    out += "</div>\n";
    // One script element: the page's functions, then the backup section's.
    out += "<script>\n";
    out += assets::kDashboardJs;
    out += backup_section_script();
    out += "</script>\n";
    // This text is appended after the script element has been closed, so it has to bring its own
    // surrounding markup.
    out += doctor_section_script();
    out += "</body>\n</html>\n";
    return out;
}

std::string render_dashboard_page() {
    // The profiles are fetched anew for every page load, and the sync starts from that snapshot.
    // When the sync changes the session, collect_dashboard_view fetches them a second time.
    return render_dashboard_html(
        collect_dashboard_view(RemoteConfigManager::fetch_effective_profiles()));
}

}  // namespace vexaro
