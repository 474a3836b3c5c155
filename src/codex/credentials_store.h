#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vexaro {

// Where the agent keeps its sign-in: the setting cli_auth_credentials_store
// of config.toml. Only with "file" (the agent's default) is auth.json the
// sign-in itself; with "keyring" it lives in the system's keyring, and with
// "auto" in the keyring when one is available, else in auth.json.
enum class AuthStoreMode { unset, file, keyring, automatic, other };

// Read from config.toml as the agent reads it (a TOML top-level key). A file
// that is missing, unreadable or not TOML counts as unset: the switch and
// the parser get to report such a file, not this. A value that is not one of
// the agent's words (another word, a number, a table) is `other`.
AuthStoreMode read_auth_store_mode();
// The same from the configuration's bytes as read (nullopt: no file).
AuthStoreMode auth_store_mode_of(const std::optional<std::string>& bytes);

// The store in use, in words, for the account manager window.
std::string auth_store_label(AuthStoreMode mode);

// Why saving and swapping ChatGPT sign-ins are refused with "keyring", and
// how to move the agent to file storage.
std::string keyring_refusal_message();

// With "auto" and no auth.json: the sign-in may sit in the keyring where
// Vexaro cannot see it.
std::string auto_without_auth_file_warning();

// The agent's encrypted sign-in: with "keyring", or with "auto" where the
// system has a credential store (Windows always has one), the agent
// keeps its sign-in encrypted in this file of CONFIG_DIR, with the key in
// the credential store, and deletes auth.json whenever it saves a sign-in.
// The file outlives a sign-out, emptied.
std::filesystem::path secret_auth_store_path();

// Why Vexaro can neither save, swap nor restore the agent's ChatGPT sign-in
// as auth.json under this setting, or nothing while the agent reads
// auth.json. "keyring" never reads it; under "auto" the encrypted store,
// once there, is read first and an auth.json written beside it is ignored.
std::optional<std::string> auth_file_refusal(AuthStoreMode mode);

// The refusal under "auto" with the encrypted store present.
std::string secret_store_refusal_message();

}  // namespace vexaro
