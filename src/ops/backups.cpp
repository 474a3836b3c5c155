/*
 * Lists the saved copies of the agent's configuration and sign-in, judges whether the agent could
 * use each one, puts one back on request, and words the results for the front ends. Listing and
 * restoring both start from items_without_profiles, so a number or file name is resolved the same
 * way in each. The listing then adds owners and problems; a restore skips that step and needs no
 * catalogue. Both ways to ask for a restore end in restore(), which checks the copy before the
 * agent's app is stopped and again under the write lock.
 */
#include "ops/backups.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "codex/app_control.h"
#include "codex/config_parser.h"
#include "codex/detect.h"
#include "codex/toml_check.h"
#include "common/guarded_write.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "official/official_auth.h"
#include "platform/path_utf8.h"
#include "profiles/remote_config.h"

namespace vexaro {

namespace {

using Clock = std::chrono::system_clock;

// An empty string stands for a time that cannot be converted or formatted, so one odd timestamp
// does not fail the whole list.
std::string local_time_text(Clock::time_point t) {
    try {
        return fmt::format("{:%d/%m/%Y %H:%M:%S}", fmt::localtime(Clock::to_time_t(t)));
    } catch (const std::exception&) {
        return "";
    }
}

// Why the agent could not read these bytes as its file of that kind: the
// configuration must be UTF-8 TOML, the sign-in a JSON object. Nothing when
// it could.
std::optional<std::string> unusable(BackupKind kind, std::string_view bytes) {
    if (kind == BackupKind::auth) {
        // An array or a bare value can parse as JSON and is still refused: only an object counts
        // as a sign-in.
        const auto doc = parse_json(normalize_newlines(bytes));
        if (doc && doc->is_object()) return std::nullopt;
        return "không phải JSON hợp lệ";
    }
    std::string text;
    // An exception from the conversion is reported as an encoding problem, so the TOML check below
    // sees only text that was converted.
    try {
        text = config_text(std::string(bytes));
    } catch (const std::exception&) {
        return "không phải văn bản UTF-8";
    }
    if (is_valid_toml(text)) return std::nullopt;
    return "không phải TOML hợp lệ";
}

// Numbers start at 1 in the order list_backups gives, so number N sits at index N - 1, which
// pick_backup relies on. No copy's content is read here: profile, account and problem stay empty.
std::vector<BackupListItem> items_without_profiles() {
    std::vector<BackupListItem> items;
    int number = 0;
    for (auto& e : list_backups()) {
        BackupListItem item;
        item.number = ++number;
        item.file = utf8_of(e.path.filename());
        item.time_text = local_time_text(e.time);
        // Moved last, because the file name and the time above are still read from e.
        item.entry = std::move(e);
        items.push_back(std::move(item));
    }
    return items;
}

BackupRestoreOutcome restore(const BackupListItem& chosen, bool auto_restart) {
    const auto& entry = chosen.entry;
    // The whole copy is in memory before anything is touched, so one that cannot be read throws
    // while the app still runs and the file is unchanged.
    const auto bytes = read_backup(entry);
    const std::string kind_name(backup_kind_name(entry.kind));
    const bool sign_in = entry.kind == BackupKind::auth;
    // Refusals come before the agent's app is ended. A sign-in put back as
    // auth.json that the agent does not read would look restored and change
    // nothing.
    if (sign_in) OfficialAuthManager::check_auth_file_in_use("Khôi phục auth.json");
    // A copy of a broken file (a switch over one keeps it) goes back only
    // over a file that is broken too, as a switch writes over one.
    const auto problem = unusable(entry.kind, bytes);
    // Throws when the copy is unusable and the current file is either usable or missing. A copy
    // with broken TOML may therefore replace a broken config.toml, but is refused over a valid one
    // and where there is none.
    const auto check_over = [&](const std::optional<std::string>& current) {
        if (!problem || (current && unusable(entry.kind, *current))) return;
        throw std::runtime_error("Không khôi phục " + backup_item_summary(chosen) +
                                 ": bản sao lưu này " + *problem + ", Codex sẽ không đọc được " +
                                 kind_name + " nếu dùng nó. " + kind_name +
                                 " hiện tại được giữ nguyên.");
    };
    ensure_config_dir();
    // This early check spares the user an app restart for a refusal. It is repeated in the
    // callback below, since the file can change while the app is being stopped.
    check_over(read_existing_file(backup_target(entry.kind)));
    std::optional<BackupListItem> undo;
    with_codex_app_stopped(auto_restart, [&] {
        // Lives until the lambda ends, so it covers the write and the search for the undo copy,
        // and is released before with_codex_app_stopped carries on.
        VexaroWriteLock lock;
        const auto written = rewrite_with_backup(
            entry.kind,
            [&](const std::optional<std::string>& current) -> std::optional<std::string> {
                // Returning nothing means no write, so the sign-in is not recorded as replaced
                // either.
                if (current && *current == bytes) return std::nullopt;  // already in place
                check_over(current);
                // Comes before the new bytes are handed back: if recording throws, the sign-in on
                // disk has not been replaced.
                if (sign_in) OfficialAuthManager::record_replaced_sign_in(current);
                return bytes;
            },
            {entry.path});
        // Still under the lock: no other writer has added a copy since.
        if (written.copy) {
            const auto name = utf8_of(written.copy->filename());
            // The list is read anew because the added copy shifts the numbers. Matching by file
            // name gives the undo item the number it has now.
            for (auto& item : items_without_profiles()) {
                if (item.file == name) undo = std::move(item);
            }
        }
    });
    log_info("Backup: Đã khôi phục " + kind_name + " từ " + chosen.file);
    // The restored item keeps the number it had before the write, while undo carries a fresh one.
    return {chosen, std::move(undo)};
}

}  // namespace

namespace {

// The copies with their owners; `effective` is asked for only when a
// configuration is among them, once. Copies are read one at a time, and
// none beyond the size the history keeps.
std::vector<BackupListItem> history(const std::function<const EffectiveProfiles&()>& effective) {
    auto items = items_without_profiles();
    for (auto& item : items) {
        // The size comes from the listing, so a copy that is too large is marked without being
        // loaded, and gets no owner.
        if (item.entry.size > kBackupMaxBytes) {
            item.problem = "nặng hơn " + std::string(kBackupMaxText);
            continue;
        }
        std::string text;
        try {
            text = read_backup(item.entry);
        } catch (const std::exception&) {
            item.problem = "không đọc được";  // its restore says why
            continue;
        }
        // A problem does not end the work on this copy: its owner is still looked for, so a broken
        // copy can show both.
        item.problem = unusable(item.entry.kind, text).value_or("");
        if (item.entry.kind == BackupKind::auth) {
            const auto [email, name] =
                OfficialAuthManager::extract_jwt_info(normalize_newlines(text));
            item.account = email.empty() ? name : name + " (" + email + ")";
            continue;
        }
        // Every copy is judged against the same catalogue answer, so a list
        // costs one request. Texts that cannot be read as a configuration
        // get an empty id.
        const auto& eff = effective();
        try {
            item.profile = detect_current_profile(eff, config_text(text));
        } catch (const std::exception&) {
            continue;
        }
        // An id the catalogue does not list keeps its empty name, and the messages fall back to
        // the id.
        if (const ProfileView* p = eff.find(item.profile)) item.profile_name = p->name.text;
    }
    return items;
}

}  // namespace

std::vector<BackupListItem> list_backup_history() {
    std::optional<EffectiveProfiles> fetched;
    // The return type must be written out. A deduced one would drop the reference and return a
    // copy, and the reference std::function hands on would dangle. The answer itself lives in this
    // frame, which outlasts the call to history.
    return history([&]() -> const EffectiveProfiles& {
        if (!fetched) fetched = RemoteConfigManager::fetch_effective_profiles();
        return *fetched;
    });
}

std::vector<BackupListItem> list_backup_history(const EffectiveProfiles& effective) {
    return history([&]() -> const EffectiveProfiles& { return effective; });
}

// The result points into the caller's list, so that list must outlive it.
const BackupListItem& pick_backup(const std::vector<BackupListItem>& items, int number) {
    // Tested first, as the range message below would otherwise offer numbers from 1 to 0.
    if (items.empty()) throw std::runtime_error("Chưa có bản sao lưu nào để khôi phục.");
    if (number < 1 || number > static_cast<int>(items.size())) {
        throw std::runtime_error("Không có bản sao lưu số " + std::to_string(number) +
                                 " (chọn từ 1 đến " + std::to_string(items.size()) + ").");
    }
    return items[static_cast<std::size_t>(number - 1)];
}

// The number is looked up in the history as it is now, not in a list shown earlier.
BackupRestoreOutcome restore_backup(int number, bool auto_restart) {
    const auto items = items_without_profiles();
    return restore(pick_backup(items, number), auto_restart);
}

BackupRestoreOutcome restore_backup_file(const std::string& file, bool auto_restart) {
    // The loop keeps the temporary list alive until restore has returned, so passing an item by
    // reference holds.
    for (const auto& item : items_without_profiles()) {
        if (item.file == file) return restore(item, auto_restart);
    }
    throw std::runtime_error("Không tìm thấy bản sao lưu: " + file +
                             " (có thể đã bị xóa khỏi lịch sử, hãy tải lại danh sách).");
}

Json backup_history_json(const std::vector<BackupListItem>& items) {
    Json list = Json::array();
    for (const auto& item : items) {
        Json j = Json::object();
        j["number"] = item.number;
        j["file"] = item.file;
        j["time"] = backup_time_utc(item.entry.time);
        j["time_text"] = item.time_text;
        j["kind"] = std::string(backup_kind_name(item.entry.kind));
        j["size"] = item.entry.size;
        // Empty owner fields become null here, as an empty problem does below, so a script can
        // tell "unknown" from a value.
        j["profile"] = item.profile.empty() ? Json(nullptr) : Json(item.profile);
        j["profile_name"] = item.profile_name.empty() ? Json(nullptr) : Json(item.profile_name);
        j["account"] = item.account.empty() ? Json(nullptr) : Json(item.account);
        // Means something only for items from list_backup_history: those of a restore were never
        // given a problem, and would count as valid.
        j["valid"] = item.problem.empty();
        j["problem"] = item.problem.empty() ? Json(nullptr) : Json(item.problem);
        list.push_back(std::move(j));
    }
    return list;
}

// The first of profile name, profile id and account that is known goes in brackets. Items made for
// a restore carry none of them, so they show only kind and time.
std::string backup_item_summary(const BackupListItem& item) {
    std::string text = std::string(backup_kind_name(item.entry.kind)) + " lúc " + item.time_text;
    if (!item.profile_name.empty()) {
        text += " (" + item.profile_name + ")";
    } else if (!item.profile.empty()) {
        text += " (" + item.profile + ")";
    } else if (!item.account.empty()) {
        text += " (" + item.account + ")";
    }
    return text;
}

std::string backup_item_owner(const BackupListItem& item) {
    if (!item.profile.empty()) {
        return item.profile_name.empty() ? item.profile
                                         : item.profile + " (" + item.profile_name + ")";
    }
    return item.account;
}

std::string backup_item_warning(const BackupListItem& item) {
    return item.problem.empty() ? "" : "⚠️ " + item.problem;
}

std::string backup_restore_question(const BackupListItem& item) {
    return "Khôi phục " + backup_item_summary(item) +
           "?\nCodex sẽ được khởi động lại; bản đang dùng được lưu vào lịch sử.";
}

std::string backup_restored_text(const BackupRestoreOutcome& outcome) {
    std::string text = "✅ Đã khôi phục " + backup_item_summary(outcome.restored) + "\n";
    // Without an undo copy the success line stands alone, and no way back is promised.
    if (outcome.undo) {
        const auto n = std::to_string(outcome.undo->number);
        text +=
            "Bản vừa bị thay thế được lưu ở số " + n + " (khôi phục số " + n + " để hoàn tác).\n";
    }
    return text;
}

std::string backup_restored_text_by_time(const BackupRestoreOutcome& outcome) {
    std::string text = "✅ Đã khôi phục " + backup_item_summary(outcome.restored) + "\n";
    if (outcome.undo) {
        // Time and size tell it from a copy made in the same second.
        text += "Bản vừa bị thay thế được lưu vào lịch sử: " + backup_item_summary(*outcome.undo) +
                ", " + group_thousands(static_cast<long long>(outcome.undo->entry.size)) +
                " byte (khôi phục bản đó để hoàn tác).\n";
    }
    return text;
}

}  // namespace vexaro
