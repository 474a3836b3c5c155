/*
 * Shows the backup history and restores one copy chosen by its number. backup_list_text builds the
 * whole list as a string, and the number it prints in front of a copy is what the user types to
 * restore it. backup_number turns that word into an int, which cmd_backups_restore hands to
 * restore_backup.
 */
#include "app/commands_backups.h"

#include <exception>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/command_support.h"
#include "app/commands.h"
#include "common/text.h"
#include "ops/backups.h"

namespace vexaro {

std::string backup_list_text(const std::vector<BackupListItem>& items) {
    if (items.empty()) return "Chưa có bản sao lưu nào.\n";
    std::ostringstream out;
    // The digits of the item count set the column: 12 items give a width of 2, so number 7 lines
    // up under 12.
    const auto width = std::to_string(items.size()).size();
    for (const auto& item : items) {
        out << "  " << pad_to_width(std::to_string(item.number), width) << "  " << item.time_text
            << "  " << pad_to_width(std::string(backup_kind_name(item.entry.kind)), 11) << "  "
            << pad_to_width(group_thousands(static_cast<long long>(item.entry.size)) + " byte", 12);
        for (const auto& note : {backup_item_owner(item), backup_item_warning(item)}) {
            if (!note.empty()) out << "  " << note;
        }
        out << "\n";
    }
    return out.str();
}

std::optional<int> backup_number(const std::string& word) {
    // Nine digits at most keep std::stoi within a 32-bit int: 999999999 fits, while a ten-digit
    // number may not. Zero and leading zeros pass, so "007" is 7.
    if (word.empty() || word.size() > 9) return std::nullopt;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::stoi(word);
}

namespace commands {

int cmd_backups_list(const Parsed& p, std::ostream& out) {
    const auto items = list_backup_history();
    if (p.has("--json")) {
        out << dump_pretty(Json{{"backups", backup_history_json(items)}}) << std::endl;
    } else {
        out << backup_list_text(items);
        if (!items.empty()) out << "Khôi phục: vexaro backups restore SỐ\n";
        out << std::flush;
    }
    return kCommandDone;
}

int cmd_backups_restore(const Parsed& p, std::ostream& out) {
    const auto n = backup_number(p.words[0]);
    // Only the form of the word is judged here; whether such a copy exists is left to
    // restore_backup.
    if (!n) throw UsageError{"Số bản sao lưu không hợp lệ: " + p.words[0]};
    const auto outcome = restore_backup(*n, /*auto_restart=*/true);
    out << backup_restored_text(outcome) << std::flush;
    return kCommandDone;
}

}  // namespace commands

}  // namespace vexaro
