#include "app/commands_backups.h"

#include <exception>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/commands.h"
#include "common/text.h"
#include "ops/backups.h"

namespace vexaro {

namespace {

int usage(std::ostream& err, const std::string& message) {
    err << message << "\nXem: vexaro help" << std::endl;
    return kCommandUsage;
}

}  // namespace

std::string backup_list_text(const std::vector<BackupListItem>& items) {
    if (items.empty()) return "Chưa có bản sao lưu nào.\n";
    std::ostringstream out;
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
    if (word.empty() || word.size() > 9) return std::nullopt;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::stoi(word);
}

int run_backups_command(const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) {
    const std::string sub = args.size() > 1 ? args[1] : "";
    std::vector<std::string> words;
    bool json = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--json" && sub == "list") {
            json = true;
        } else if (args[i].size() > 1 && args[i][0] == '-' && !backup_number(args[i].substr(1))) {
            return usage(err, "Tùy chọn không hợp lệ: " + args[i]);
        } else {
            words.push_back(args[i]);
        }
    }
    try {
        if (sub == "list") {
            if (!words.empty()) return usage(err, "Thừa tham số: " + words[0]);
            const auto items = list_backup_history();
            if (json) {
                out << dump_pretty(Json{{"backups", backup_history_json(items)}}) << std::endl;
            } else {
                out << backup_list_text(items);
                if (!items.empty()) out << "Khôi phục: vexaro backups restore SỐ\n";
                out << std::flush;
            }
            return kCommandDone;
        }
        if (sub == "restore") {
            if (words.empty()) return usage(err, "Thiếu tham số.");
            if (words.size() > 1) return usage(err, "Thừa tham số: " + words[1]);
            const auto n = backup_number(words[0]);
            if (!n) return usage(err, "Số bản sao lưu không hợp lệ: " + words[0]);
            const auto outcome = restore_backup(*n, /*auto_restart=*/true);
            out << backup_restored_text(outcome) << std::flush;
            return kCommandDone;
        }
        return usage(err, sub.empty() ? "Thiếu lệnh con: backups list hoặc backups restore."
                                      : "Lệnh con không hợp lệ: backups " + sub);
    } catch (const std::exception& e) {
        err << e.what() << std::endl;
        return kCommandFailed;
    }
}

}  // namespace vexaro
