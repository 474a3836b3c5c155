/*
 * Gathers the linked homes for the page, renders them as an HTML box and answers the requests that
 * add or remove one. Rendering takes what collect_homes_section read and looks up only the main
 * folder's location itself. The three answers share one shape: a finished edit is worded by
 * edit_answer, and a std::exception becomes an answer through failure.
 */
#include "web/dashboard_homes.h"

#include <exception>
#include <string_view>

#include "common/preferences.h"
#include "common/settings.h"
#include "common/text.h"
#include "platform/path_utf8.h"
#include "web/dashboard_request.h"

namespace vexaro {

namespace {

// Opens a span that each use has to close itself with </span>.
constexpr std::string_view kWarning = "<span style=\"color:#f59e0b;\">";

// The lines of an edit as one message; an edit that changed nothing fails.
Json edit_answer(LinkedHomeEdit edit, const std::string& text) {
    const auto lines = linked_home_edit_lines(edit, text);
    std::string message;
    // The newline goes between lines, never at the end: "a" and "b" give "a\nb", and no lines give
    // an empty message.
    for (const auto& line : lines) {
        if (!message.empty()) message += "\n";
        message += line;
    }
    Json doc = Json::object();
    doc["success"] = edit == LinkedHomeEdit::added || edit == LinkedHomeEdit::removed;
    doc["message"] = replace_invalid_utf8(message);
    return doc;
}

// Uses the same two keys as edit_answer, so the page can read an exception and an edit that
// changed nothing in the same way.
Json failure(const std::exception& e) {
    Json doc = Json::object();
    doc["success"] = false;
    doc["message"] = replace_invalid_utf8(e.what());
    return doc;
}

}  // namespace

// Nothing is caught here: an exception from any of these reads reaches the caller. A damaged
// settings file that read_preferences reports as a warning is carried in the view instead.
HomesSectionView collect_homes_section(const EffectiveProfiles& effective,
                                       const std::string& main_id) {
    HomesSectionView view;
    view.warning = read_preferences().warning;
    view.homes = linked_home_profiles(effective);
    view.main_id = main_id;
    view.wsl = wsl_home_choices();
    return view;
}

std::string render_homes_section(const HomesSectionView& view) {
    // Text from the view or the file system goes through esc before it joins the markup; only
    // literals written here are added raw.
    const auto esc = [](std::string_view s) { return html_escape(s); };
    std::string out =
        "<div class=\"box\" id=\"homes\" style=\"margin-top:18px;\">\n"
        "<strong>🔗 Thư mục Codex liên kết</strong>\n"
        "<p class=\"desc\">Đi theo mọi thay đổi của thư mục Codex chính <code>" +
        esc(utf8_of(locations().CONFIG_DIR)) + "</code>.</p>\n";
    if (view.warning)
        out += "<p class=\"desc\" style=\"color:#f59e0b;\">⚠️ " + esc(*view.warning) + "</p>\n";
    if (view.homes.empty()) {
        out += "<p class=\"desc\">Chưa có thư mục Codex liên kết nào.</p>\n";
    } else {
        out +=
            "<table style=\"width:100%; border-collapse:collapse; font-size:13px; "
            "margin-top:10px;\">\n"
            "<tr style=\"color:var(--muted); text-align:left;\"><th>Thư mục</th>"
            "<th>Profile</th><th></th></tr>\n";
        for (const auto& h : view.homes) {
            out += "<tr>";
            out += std::string(kTableCell) + "<code>" + esc(h.home) + "</code></td>";
            out += std::string(kTableCell);
            // A home without a profile shows its error in place of one. The drift mark needs a
            // known profile: with main_id "a", a home on "b" is marked and one on "a" is not.
            if (h.profile) {
                out += "<code>" + esc(*h.profile) + "</code>";
                if (*h.profile != view.main_id)
                    out += " " + std::string(kWarning) + "⚠️ khác thư mục chính</span>";
            } else {
                out += std::string(kWarning) + "⚠️ " + esc(h.error) + "</span>";
            }
            out += "</td>";
            out += std::string(kTableCell) + "<button class=\"btn-ping\" data-home-remove=\"" +
                   esc(h.home) + "\">✖ Bỏ liên kết</button></td>";
            out += "</tr>\n";
        }
        out += "</table>\n";
    }
    out +=
        "<div style=\"margin-top:10px;\">\n"
        "<input type=\"text\" id=\"homePath\" placeholder=\"Đường dẫn thư mục Codex cần liên "
        "kết\" style=\"width:70%;\">\n"
        "<button id=\"homeAdd\">➕ Thêm</button>\n</div>\n";
    // Without any distribution, neither homeWsl nor homeWslAdd exists in the page, so script code
    // has to allow for their absence.
    if (!view.wsl.empty()) {
        out +=
            "<div style=\"margin-top:10px;\">\n"
            "<select id=\"homeWsl\" style=\"width:70%; background:#0f172a; border:1px solid "
            "#334155; color:#fff; padding:8px 12px; border-radius:6px;\">\n";
        for (const auto& choice : view.wsl) {
            // The value is the bare distribution name, the form home_wsl_answer passes on; the
            // description is only for reading.
            out += "<option value=\"" + esc(choice.distribution) + "\">" +
                   esc(describe_wsl_home_choice(choice)) + "</option>\n";
        }
        out +=
            "</select>\n"
            "<button id=\"homeWslAdd\">🐧 Thêm từ WSL</button>\n"
            "<p class=\"desc\">Vexaro khởi động bản Linux được chọn để tìm thư mục Codex "
            "của người dùng mặc định trong đó.</p>\n</div>\n";
    }
    out += "</div>\n";
    return out;
}

Json home_add_answer(const std::string& path) {
    try {
        const auto edit = add_linked_home_folder(path);
        // The edit has already been made with the path as received; linked_home_text serves only
        // the wording of the message.
        return edit_answer(edit, linked_home_text(path));
    } catch (const std::exception& e) {
        return failure(e);
    }
}

Json home_remove_answer(const std::string& path) {
    try {
        return edit_answer(remove_linked_home_folder(path), trim(path));
    } catch (const std::exception& e) {
        return failure(e);
    }
}

Json home_wsl_answer(const std::string& distribution) {
    try {
        const auto added = add_wsl_linked_home(distribution);
        // The request names a distribution, not a folder, so the folder for the message comes from
        // the result of the edit.
        return edit_answer(added.edit, added.home);
    } catch (const std::exception& e) {
        return failure(e);
    }
}

}  // namespace vexaro
