#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_file.h"

namespace vexaro {

// One saved ChatGPT sign-in: {id, name, email, auth_raw, created_at}, kept
// whole in its member order so an entry updated in place stays as it was.
using OfficialAccount = Json;
// {active_id, accounts}: the content of ACCOUNTS_PATH.
using AccountStore = Json;

// The members of a saved sign-in the program reads, read once. A member that
// is absent or not text reads as "".
struct AccountView {
    std::string id;
    std::string name;
    std::string email;
    std::string created_at;
    std::string auth_raw;
    bool has_id = false;        // the id is text: a lookup by id can find it
    bool has_auth_raw = false;  // the sign-in is text: a swap can write it
};

// The store's active id and its accounts in order; no accounts when
// `accounts` is not a list.
struct AccountStoreView {
    std::string active_id;
    std::vector<AccountView> accounts;
};

AccountView read_account(const OfficialAccount& account);
AccountStoreView read_account_store(const AccountStore& store);

// Snapshots of the agent's auth.json, and swapping between them. No instance
// state: every operation reads the store file and auth.json anew.
class OfficialAuthManager {
  public:
    // (e-mail, name) from the tokens of an auth.json text, or the machine's
    // identity when they carry none. Never fails.
    static std::pair<std::string, std::string> extract_jwt_info(std::string_view auth_text);

    // The store on disk, or the empty store when missing or malformed.
    static AccountStore _read_store_file();
    // Records the sign-in auth.json holds now; the active id, or nothing
    // when there is no sign-in or recording failed (reported on the console).
    static std::optional<std::string> sync_with_current_auth_file();
    static AccountStore load_store();
    // Failures of the write are reported on the console, not thrown.
    static void save_store(const AccountStore& store);
    // The active entry, the pseudo-account "local" for an empty store, or nothing.
    static std::optional<OfficialAccount> get_active_account();
    // The halves of a swap; the whole, with the switch to "official" and the
    // restart of the agent's app, is swap_account of the operations layer.
    // check_swappable throws the refusals of a swap (no such account, no
    // sign-in saved for it, a store the agent does not read).
    static void check_swappable(const std::string& account_id);
    // Writes the account's sign-in into auth.json, recording the one it
    // replaces first, and makes it the active account.
    static void write_account_sign_in(const std::string& account_id);
    // What every writer of auth.json checks before it ends the agent's app:
    // refuses while the agent keeps its sign-in in the system's keyring (a
    // written auth.json would be ignored), and warns in the log where it may
    // (`operation` names the writer there).
    static void check_auth_file_in_use(const char* operation);
    // What every writer of auth.json calls with the bytes it is about to
    // replace: records that sign-in in the store, so it is never lost when it
    // exists nowhere else. A store that cannot be written throws; bytes that
    // are not UTF-8 cannot be a sign-in and are only reported.
    static void record_replaced_sign_in(const std::optional<std::string>& current);
    // Appends a snapshot of auth.json as it is now and makes it active.
    static OfficialAccount save_current_auth(const std::string& custom_name = "");
};

// The store with no accounts: {"active_id": "", "accounts": []}.
AccountStore empty_account_store();

}  // namespace vexaro
