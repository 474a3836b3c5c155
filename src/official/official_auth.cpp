#include "official/official_auth.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>

#include <openssl/evp.h>

#include "codex/app_control.h"
#include "codex/backup_history.h"
#include "codex/credentials_store.h"
#include "common/guarded_write.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace vexaro {

namespace {

std::string display_name(const std::string& email, const std::string& name) {
    return email.empty() ? name : name + " (" + email + ")";
}

// auth.json as UTF-8 text with its line ends normalised. Errors are thrown:
// a file that is not UTF-8 could not survive the store's JSON unchanged, so
// it is never snapshotted.
std::string read_auth_text(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) throw std::runtime_error("Không đọc được file auth.json: " + utf8_of(path));
    if (!is_valid_utf8(*bytes))
        throw std::runtime_error("File auth.json không phải văn bản UTF-8 hợp lệ");
    return normalize_newlines(*bytes);
}

// "DD/MM/YYYY HH:MM" in local time.
std::string local_time_text(std::time_t t) {
    // std::localtime shares one buffer; callers may run on several threads.
    static std::mutex mu;
    std::lock_guard lock(mu);
    const std::tm* tm = std::localtime(&t);
    char buf[32] = {};
    if (!tm || std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", tm) == 0) return "";
    return buf;
}

// Swaps find accounts by id, so a sync and a save in one second must not share "acc_{t}".
std::string unique_account_id(const AccountStore& store, std::time_t now) {
    std::set<std::string> taken;
    if (has_member(store, "accounts")) {
        for (const auto& acc : store.at("accounts")) taken.insert(read_account(acc).id);
    }
    const auto base = "acc_" + std::to_string(static_cast<long long>(now));
    if (!taken.count(base)) return base;
    for (int n = 2;; ++n) {
        auto id = base + "_" + std::to_string(n);
        if (!taken.count(id)) return id;
    }
}

OfficialAccount new_account(const AccountStore& store, const std::string& name,
                            const std::string& email, const std::string& auth_raw) {
    const auto now = std::chrono::system_clock::to_time_t(platform::now());
    OfficialAccount acc = OfficialAccount::object();
    acc["id"] = unique_account_id(store, now);
    acc["name"] = name;
    acc["email"] = email;
    acc["auth_raw"] = auth_raw;
    acc["created_at"] = local_time_text(now);
    return acc;
}

// The store as the reader sees it, made from the file's bytes.
AccountStore store_from_bytes(const std::optional<std::string>& bytes);

// Read-modify-write of the store file that never overwrites a write made in
// between (another Vexaro process, or a stress helper): `mutate` runs on the
// store as it is on disk, again when the file changed before the rename.
// Errors reach the caller.
void update_store(const std::function<void(AccountStore&)>& mutate) {
    ensure_config_dir();
    VexaroWriteLock lock;
    // The rewrite always gives bytes, so the file is always replaced.
    (void)rewrite_file_guarded(
        locations().ACCOUNTS_PATH, /*owner_only=*/true, "official_accounts.json",
        [&](const std::optional<std::string>& bytes) -> std::optional<std::string> {
            auto store = store_from_bytes(bytes);
            mutate(store);
            return dump_pretty(store);
        });
}

// update_store with the failure handling of save_store: one console line.
void update_store_or_report(const std::function<void(AccountStore&)>& mutate) {
    try {
        update_store(mutate);
    } catch (const FileReadError&) {
        // Not a failed save: the store could not be read, and the caller
        // reports that in its own words.
        throw;
    } catch (const std::exception& e) {
        std::cout << "Lỗi lưu official_accounts: " << e.what() << std::endl;
    }
}

// Records the sign-in `text` (auth.json's content, trimmed) in the store, as
// the synchronisation does; the id of the entry made active. A store that
// cannot be written is reported on the console, or thrown when `must_keep`
// (a swap must not replace a sign-in it could not keep).
std::string record_sign_in(const std::string& text, bool must_keep = false) {
    // Not a structured binding: lambdas below capture the e-mail, which
    // clang before 16 refuses for bindings.
    const auto identity = OfficialAuthManager::extract_jwt_info(text);
    const std::string& email = identity.first;
    const std::string& name = identity.second;
    const auto entry_name = display_name(email, name);
    std::string active_id;
    const auto record = [&](AccountStore& store) {
        auto& accounts = store["accounts"];
        auto match = std::find_if(accounts.begin(), accounts.end(), [&](const Json& acc) {
            const auto saved = read_account(acc);
            return (!email.empty() && saved.email == email) || saved.auth_raw == text;
        });
        if (match != accounts.end()) {
            (*match)["auth_raw"] = text;
            (*match)["name"] = entry_name;
            (*match)["email"] = email;
            active_id = read_account(*match).id;
        } else {
            auto acc = new_account(store, entry_name, email, text);
            active_id = read_account(acc).id;
            accounts.push_back(std::move(acc));
        }
        store["active_id"] = active_id;
    };
    if (must_keep) {
        update_store(record);
    } else {
        update_store_or_report(record);
    }
    return active_id;
}

// Refuses what cannot work while the agent keeps its sign-in elsewhere, and
// warns where it may.
void check_auth_store_for(const char* operation) {
    const auto mode = read_auth_store_mode();
    if (const auto refusal = auth_file_refusal(mode)) throw std::runtime_error(*refusal);
    std::error_code ec;
    if (mode == AuthStoreMode::automatic && !fs::exists(locations().AUTH_PATH, ec)) {
        log_warning(std::string(operation) + ": " + auto_without_auth_file_warning());
    }
}

}  // namespace

AccountStore empty_account_store() {
    AccountStore store = AccountStore::object();
    store["active_id"] = "";
    store["accounts"] = Json::array();
    return store;
}

namespace {

AccountStore store_from_bytes(const std::optional<std::string>& bytes) {
    if (bytes) {
        auto doc = parse_json(*bytes);
        if (doc && doc->is_object() && doc->contains("accounts") &&
            doc->at("accounts").is_array()) {
            return *doc;
        }
    }
    return empty_account_store();
}

}  // namespace

AccountView read_account(const OfficialAccount& account) {
    AccountView v;
    v.id = text_member(account, "id");
    v.name = text_member(account, "name");
    v.email = text_member(account, "email");
    v.created_at = text_member(account, "created_at");
    v.auth_raw = text_member(account, "auth_raw");
    v.has_id = has_member(account, "id") && account.at("id").is_string();
    v.has_auth_raw = has_member(account, "auth_raw") && account.at("auth_raw").is_string();
    return v;
}

AccountStoreView read_account_store(const AccountStore& store) {
    AccountStoreView v;
    v.active_id = text_member(store, "active_id");
    if (has_member(store, "accounts") && store.at("accounts").is_array()) {
        for (const auto& acc : store.at("accounts")) v.accounts.push_back(read_account(acc));
    }
    return v;
}

AccountStore OfficialAuthManager::_read_store_file() {
    ensure_config_dir();
    try {
        return store_from_bytes(read_existing_file(locations().ACCOUNTS_PATH));
    } catch (const FileReadError&) {
        // A store that is there but cannot be read is not empty: saving over
        // it would lose every account in it.
        throw;
    } catch (const std::exception&) {
        // An unusable store reads as empty; the next save replaces it.
    }
    return empty_account_store();
}

std::optional<std::string> OfficialAuthManager::sync_with_current_auth_file() {
    try {
        const auto path = locations().AUTH_PATH;
        if (!fs::exists(path)) return std::nullopt;
        const auto text = trim(read_auth_text(path));
        if (text.empty()) return std::nullopt;
        return record_sign_in(text);
    } catch (const std::exception& e) {
        std::cout << "Lỗi đồng bộ auth.json: " << e.what() << std::endl;
        return std::nullopt;
    }
}

AccountStore OfficialAuthManager::load_store() {
    sync_with_current_auth_file();
    return _read_store_file();
}

void OfficialAuthManager::save_store(const AccountStore& store) {
    ensure_config_dir();
    try {
        write_json_file(locations().ACCOUNTS_PATH, store, /*owner_only=*/true);
    } catch (const std::exception& e) {
        std::cout << "Lỗi lưu official_accounts: " << e.what() << std::endl;
    }
}

std::optional<OfficialAccount> OfficialAuthManager::get_active_account() try {
    const auto store = load_store();
    const auto& accounts = store.at("accounts");
    if (accounts.empty()) {
        std::error_code ec;
        const auto path = locations().AUTH_PATH;
        if (!fs::exists(path, ec)) return std::nullopt;
        const auto bytes = read_file(path);
        if (!bytes) return std::nullopt;
        // Text that is not UTF-8 reads as no tokens: the machine identity.
        const auto [email, name] = extract_jwt_info(normalize_newlines(*bytes));
        OfficialAccount pseudo = OfficialAccount::object();
        pseudo["name"] = name;
        pseudo["email"] = email;
        pseudo["id"] = "local";
        return pseudo;
    }
    const auto active_id = text_member(store, "active_id");
    for (const auto& acc : accounts) {
        if (const auto saved = read_account(acc); saved.has_id && saved.id == active_id) return acc;
    }
    return accounts.front();
} catch (const FileReadError&) {
    // Only shown, never written back: an unreadable store shows no account.
    return std::nullopt;
}

namespace {

// The saved account a swap would write, or the refusal of the swap.
AccountView swappable_account(const AccountStore& store, const std::string& account_id) {
    const auto& accounts = store.at("accounts");
    auto found = std::find_if(accounts.begin(), accounts.end(), [&](const Json& acc) {
        const auto saved = read_account(acc);
        return saved.has_id && saved.id == account_id;
    });
    if (found == accounts.end())
        throw std::runtime_error("Không tìm thấy account ID: " + account_id);
    auto account = read_account(*found);
    // Writing an empty file would sign the agent out; a damaged entry is refused instead.
    if (!account.has_auth_raw) {
        throw std::runtime_error("Tài khoản " + account_id + " không có dữ liệu đăng nhập hợp lệ");
    }
    return account;
}

}  // namespace

void OfficialAuthManager::check_auth_file_in_use(const char* operation) {
    check_auth_store_for(operation);
}

void OfficialAuthManager::record_replaced_sign_in(const std::optional<std::string>& current) {
    if (!current) return;
    const auto text = trim(normalize_newlines(*current));
    if (!is_valid_utf8(text)) {
        // Not a sign-in the store could hold; replaced as before.
        std::cout << "Lỗi đồng bộ auth.json: File auth.json không phải văn bản UTF-8 hợp lệ"
                  << std::endl;
    } else if (!text.empty()) {
        // A store that cannot be written stops the write: the sign-in in
        // auth.json would be lost otherwise.
        (void)record_sign_in(text, /*must_keep=*/true);
    }
}

void OfficialAuthManager::check_swappable(const std::string& account_id) {
    check_auth_store_for("Swap account");
    (void)swappable_account(load_store(), account_id);
}

void OfficialAuthManager::write_account_sign_in(const std::string& account_id) {
    VexaroWriteLock lock;
    ensure_config_dir();
    // auth.json is replaced only while it holds the sign-in just recorded:
    // a token the agent rotated meanwhile is recorded first, then replaced.
    rewrite_with_backup(
        BackupKind::auth,
        [&](const std::optional<std::string>& current) -> std::optional<std::string> {
            record_replaced_sign_in(current);
            // Read after recording: swapping to the account that is
            // signed in writes its newest tokens, not the saved ones.
            const auto account = swappable_account(_read_store_file(), account_id);
            return to_platform_newlines(account.auth_raw);
        });
    update_store([&](AccountStore& store) { store["active_id"] = account_id; });
}

OfficialAccount OfficialAuthManager::save_current_auth(const std::string& custom_name) {
    check_auth_store_for("Lưu auth");
    const auto path = locations().AUTH_PATH;
    if (!fs::exists(path)) {
        std::string message = "Chưa tìm thấy file auth.json trên máy này!";
        if (read_auth_store_mode() == AuthStoreMode::automatic)
            message += "\n" + auto_without_auth_file_warning();
        throw std::runtime_error(message);
    }
    VexaroWriteLock lock;
    const auto text = read_auth_text(path);
    const auto [email, name] = extract_jwt_info(text);
    auto entry_name = trim(custom_name);
    if (entry_name.empty()) entry_name = name + " (" + email + ")";

    (void)load_store();
    OfficialAccount acc;
    update_store_or_report([&](AccountStore& store) {
        acc = new_account(store, entry_name, email, text);
        store["accounts"].push_back(acc);
        store["active_id"] = acc["id"];
    });
    return acc;
}

}  // namespace vexaro
