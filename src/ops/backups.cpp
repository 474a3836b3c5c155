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
#include "codex/credentials_store.h"
#include "codex/detect.h"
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

std::string local_time_text(Clock::time_point t) {
    try {
        return fmt::format("{:%d/%m/%Y %H:%M:%S}", fmt::localtime(Clock::to_time_t(t)));
    } catch (const std::exception&) {
        return "";
    }
}

// The one place that maps configurations to profiles for a list: every copy
// is judged against the same catalogue answer, so a list costs one request.
// Texts that cannot be read as a configuration get an empty id.
void detect_profiles(std::vector<BackupListItem>& items,
                     const std::vector<std::optional<std::string>>& texts,
                     const EffectiveProfiles& eff) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].entry.kind != BackupKind::config || !texts[i]) continue;
        try {
            items[i].profile = detect_current_profile(eff, config_text(*texts[i]));
        } catch (const std::exception&) {
            continue;
        }
        if (const Profile* p = eff.find(items[i].profile))
            items[i].profile_name = profile_text(*p, "name");
    }
}

std::vector<BackupListItem> items_without_profiles() {
    std::vector<BackupListItem> items;
    int number = 0;
    for (auto& e : list_backups()) {
        BackupListItem item;
        item.number = ++number;
        item.file = utf8_of(e.path.filename());
        item.time_text = local_time_text(e.time);
        item.entry = std::move(e);
        items.push_back(std::move(item));
    }
    return items;
}

BackupRestoreOutcome restore(const BackupListItem& chosen, bool auto_restart) {
    const auto& entry = chosen.entry;
    // A sign-in put back as auth.json that the agent does not read would
    // look restored and change nothing.
    if (entry.kind == BackupKind::auth) {
        if (const auto refusal = auth_file_refusal(read_auth_store_mode()))
            throw std::runtime_error(*refusal);
    }
    const auto bytes = read_backup(entry);
    const std::string kind_name(backup_kind_name(entry.kind));
    ensure_config_dir();
    std::optional<std::filesystem::path> undo_path;
    std::optional<BackupListItem> undo;
    with_codex_app_stopped(auto_restart, [&] {
        VexaroWriteLock lock;
        rewrite_file_guarded(
            backup_target(entry.kind), backup_target_owner_only(entry.kind), kind_name,
            [&](const std::optional<std::string>& current) -> std::optional<std::string> {
                undo_path.reset();
                if (current && *current == bytes) return std::nullopt;  // already in place
                undo_path = backup_before_write(entry.kind, current, bytes);
                return bytes;
            });
        // Still under the lock: no other writer has added a copy since.
        if (undo_path) {
            const auto name = utf8_of(undo_path->filename());
            for (auto& item : items_without_profiles()) {
                if (item.file == name) undo = std::move(item);
            }
        }
    });
    log_info("Backup: Đã khôi phục " + kind_name + " từ " + chosen.file);
    return {chosen, std::move(undo)};
}

}  // namespace

namespace {

// The copies with their owners; `effective` is asked for only when a
// configuration is among them.
std::vector<BackupListItem> history(const std::function<const EffectiveProfiles&()>& effective) {
    auto items = items_without_profiles();
    std::vector<std::optional<std::string>> texts(items.size());
    bool any_config = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        try {
            texts[i] = read_backup(items[i].entry);
        } catch (const std::exception&) {
            continue;  // listed all the same; its restore says what is wrong
        }
        if (items[i].entry.kind == BackupKind::config) {
            any_config = true;
        } else {
            const auto [email, name] =
                OfficialAuthManager::extract_jwt_info(normalize_newlines(*texts[i]));
            items[i].account = email.empty() ? name : name + " (" + email + ")";
        }
    }
    if (any_config) detect_profiles(items, texts, effective());
    return items;
}

}  // namespace

std::vector<BackupListItem> list_backup_history() {
    std::optional<EffectiveProfiles> fetched;
    return history([&]() -> const EffectiveProfiles& {
        if (!fetched) fetched = RemoteConfigManager::fetch_effective_profiles();
        return *fetched;
    });
}

std::vector<BackupListItem> list_backup_history(const EffectiveProfiles& effective) {
    return history([&]() -> const EffectiveProfiles& { return effective; });
}

const BackupListItem& pick_backup(const std::vector<BackupListItem>& items, int number) {
    if (items.empty()) throw std::runtime_error("Chưa có bản sao lưu nào để khôi phục.");
    if (number < 1 || number > static_cast<int>(items.size())) {
        throw std::runtime_error("Không có bản sao lưu số " + std::to_string(number) +
                                 " (chọn từ 1 đến " + std::to_string(items.size()) + ").");
    }
    return items[static_cast<std::size_t>(number - 1)];
}

BackupRestoreOutcome restore_backup(int number, bool auto_restart) {
    const auto items = items_without_profiles();
    return restore(pick_backup(items, number), auto_restart);
}

BackupRestoreOutcome restore_backup_file(const std::string& file, bool auto_restart) {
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
        j["profile"] = item.profile.empty() ? Json(nullptr) : Json(item.profile);
        j["profile_name"] = item.profile_name.empty() ? Json(nullptr) : Json(item.profile_name);
        j["account"] = item.account.empty() ? Json(nullptr) : Json(item.account);
        list.push_back(std::move(j));
    }
    return list;
}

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

std::string backup_restored_text(const BackupRestoreOutcome& outcome) {
    std::string text = "✅ Đã khôi phục " + backup_item_summary(outcome.restored) + "\n";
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
