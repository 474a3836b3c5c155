/*
 * Builds the backup history as an HTML string and turns a restore into a JSON answer. Rendering
 * works only from the list and error text it is given, while restoring goes through
 * restore_backup_file and reports a std::exception as an unsuccessful answer. The buttons call
 * restoreBackup, so the page must also include the script that backup_section_script returns.
 */
#include "web/dashboard_backups.h"

#include <exception>

#include "common/text.h"
#include "web/assets/backups_js.h"
#include "web/dashboard_request.h"

namespace vexaro {

std::string render_backup_section(const std::vector<BackupListItem>& items,
                                  const std::string& error) {
    std::string out =
        "<div class=\"box\" id=\"backups\" style=\"margin-top:18px;\">\n"
        "<strong>🕘 Lịch sử sao lưu (config.toml, auth.json)</strong>\n";
    // An error wins over the list: items are ignored, so a failed listing is not mistaken for an
    // empty history. This early return and the next close the div themselves.
    if (!error.empty()) {
        out += "<p class=\"desc\" style=\"color:#f59e0b;\">⚠️ " + html_escape(error) +
               "</p>\n</div>\n";
        return out;
    }
    if (items.empty()) {
        out += "<p class=\"desc\">Chưa có bản sao lưu nào.</p>\n</div>\n";
        return out;
    }
    out +=
        "<table style=\"width:100%; border-collapse:collapse; font-size:13px; margin-top:10px;\">\n"
        "<tr style=\"color:var(--muted); text-align:left;\"><th>#</th><th>Thời "
        "gian</th><th>Loại</th>"
        "<th>Kích thước</th><th>Profile / tài khoản</th><th></th></tr>\n";
    for (const auto& item : items) {
        const auto kind = std::string(backup_kind_name(item.entry.kind));
        // Into a script call inside an attribute: a JavaScript string first,
        // then an attribute value.
        const auto js = [](std::string_view s) { return html_escape(js_string_escape(s)); };
        out += "<tr>";
        out += std::string(kTableCell) + std::to_string(item.number) + "</td>";
        out += std::string(kTableCell) + html_escape(item.time_text) + "</td>";
        out += std::string(kTableCell) + "<code>" + html_escape(kind) + "</code></td>";
        out += std::string(kTableCell) +
               html_escape(group_thousands(static_cast<long long>(item.entry.size))) + " byte</td>";
        out += std::string(kTableCell) + html_escape(backup_item_owner(item));
        if (const auto warning = backup_item_warning(item); !warning.empty())
            out += " <span style=\"color:#f59e0b;\">" + html_escape(warning) + "</span>";
        out += "</td>";
        // The browser decodes the attribute before it parses the script, which is why js escapes
        // for JavaScript first. In the reverse order, a quote written as an entity would come back
        // bare and end the string literal.
        out += std::string(kTableCell) + "<button class=\"btn-ping\" onclick=\"restoreBackup('" +
               js(item.file) + "', '" + js(backup_restore_question(item)) +
               "')\">↩ Khôi phục</button></td>";
        out += "</tr>\n";
    }
    out += "</table>\n</div>\n";
    return out;
}

std::string_view backup_section_script() { return assets::kBackupsJs; }

Json backup_restore_answer(const std::string& file) {
    Json doc = Json::object();
    try {
        const auto outcome = restore_backup_file(file, /*auto_restart=*/true);
        // Set only once the restore has returned. An exception while the message is being worded
        // still reaches the catch, which overwrites this value with false.
        doc["success"] = true;
        // The page reloads after this message, and its start-up check may
        // take the restored profile back with a newer copy: a number named
        // here could point at that one by then.
        doc["message"] = trim(backup_restored_text_by_time(outcome));
    } catch (const std::exception& e) {
        doc["success"] = false;
        doc["message"] = std::string(e.what());
    }
    return doc;
}

}  // namespace vexaro
