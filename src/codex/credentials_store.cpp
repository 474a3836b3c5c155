/*
 * Reads the cli_auth_credentials_store setting of config.toml into an AuthStoreMode and decides
 * from it whether auth.json can serve as the sign-in. read_auth_store_mode fetches the file's
 * bytes and auth_store_mode_of classifies them; auth_file_refusal then turns a mode into a
 * Vietnamese message to show, or nullopt. No state is kept between calls, so a changed setting
 * takes effect at the next read.
 */
#include "codex/credentials_store.h"

#include "codex/config_parser.h"
#include "codex/toml_document.h"
#include "common/guarded_write.h"
#include "common/settings.h"
#include "platform/path_utf8.h"

namespace vexaro {

AuthStoreMode auth_store_mode_of(const std::optional<std::string>& bytes) {
    if (!bytes) return AuthStoreMode::unset;
    try {
        // config_text throws on bytes that are not UTF-8, which the catch below turns into unset;
        // parse_toml instead returns nullopt for bad TOML or too deep nesting.
        const auto table = parse_toml(config_text(bytes));
        if (!table) return AuthStoreMode::unset;
        const auto* node = table->get("cli_auth_credentials_store");
        if (!node) return AuthStoreMode::unset;
        // A number or a table there is a value the agent refuses, not an absent one.
        const auto* value = node->as_string();
        if (!value) return AuthStoreMode::other;
        // The match is exact and case-sensitive: "File" or " file" ends as other.
        if (value->get() == "file") return AuthStoreMode::file;
        if (value->get() == "keyring") return AuthStoreMode::keyring;
        if (value->get() == "auto") return AuthStoreMode::automatic;
        return AuthStoreMode::other;
    } catch (const std::exception&) {
        return AuthStoreMode::unset;
    }
}

AuthStoreMode read_auth_store_mode() {
    try {
        // The read runs before auth_store_mode_of is entered, outside that function's try, so its
        // failures need the catch here.
        return auth_store_mode_of(read_existing_file(locations().CONFIG_PATH));
    } catch (const std::exception&) {
        return AuthStoreMode::unset;
    }
}

std::string auth_store_label(AuthStoreMode mode) {
    switch (mode) {
        case AuthStoreMode::unset:
            return "file auth.json (mặc định)";
        case AuthStoreMode::file:
            return "file auth.json (cli_auth_credentials_store = \"file\")";
        case AuthStoreMode::keyring:
            return "kho khóa của hệ thống (cli_auth_credentials_store = \"keyring\")";
        case AuthStoreMode::automatic:
            return "tự động: kho khóa nếu có, không thì auth.json (cli_auth_credentials_store = "
                   "\"auto\")";
        case AuthStoreMode::other:
            return "không rõ (giá trị cli_auth_credentials_store lạ)";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new mode lacks a label.
    return "";
}

std::string keyring_refusal_message() {
    return "Codex đang lưu đăng nhập trong kho khóa của hệ thống (cli_auth_credentials_store = "
           "\"keyring\" trong config.toml), không phải trong auth.json, nên Vexaro không thể lưu "
           "hay "
           "đổi tài khoản ChatGPT: file auth.json ghi ra sẽ bị Codex bỏ qua. Để dùng tính năng "
           "này, "
           "hãy sửa dòng đó thành cli_auth_credentials_store = \"file\" trong config.toml, khởi "
           "động "
           "lại Codex và đăng nhập lại.";
}

std::string auto_without_auth_file_warning() {
    return "Cảnh báo: Codex đang để cli_auth_credentials_store = \"auto\" và không có file "
           "auth.json: "
           "đăng nhập có thể đang nằm trong kho khóa của hệ thống, nơi Vexaro không đọc được. Hãy "
           "đặt "
           "cli_auth_credentials_store = \"file\" trong config.toml rồi đăng nhập lại để lưu và "
           "đổi "
           "tài khoản.";
}

// Both the existence check and the refusal message take the path from here, so the message names
// the very file that was tested.
std::filesystem::path secret_auth_store_path() {
    return locations().CONFIG_DIR / "secrets" / "codex_auth.age";
}

// Only keyring and automatic can refuse; unset, file and other give nullopt. The disk is looked at
// for automatic alone.
std::optional<std::string> auth_file_refusal(AuthStoreMode mode) {
    if (mode == AuthStoreMode::keyring) return keyring_refusal_message();
    // Selects the exists overload that does not throw; a path that cannot be examined counts as
    // absent and gives no refusal.
    std::error_code ec;
    // A store that only holds a sign-out still refuses: whether it holds a
    // sign-in is sealed with a key only the agent reads, and the agent's next
    // sign-in lands there again.
    if (mode == AuthStoreMode::automatic && std::filesystem::exists(secret_auth_store_path(), ec))
        return secret_store_refusal_message();
    return std::nullopt;
}

std::string secret_store_refusal_message() {
    return "Codex đang lưu đăng nhập đã mã hóa trong " + utf8_of(secret_auth_store_path()) +
           " (khóa giải mã nằm trong kho khóa của hệ thống, do cli_auth_credentials_store = "
           "\"auto\" trong config.toml) và đọc nó trước auth.json, nên Vexaro không thể lưu, đổi "
           "hay khôi phục tài khoản ChatGPT: file auth.json ghi ra sẽ bị Codex bỏ qua. Để dùng "
           "tính năng này, hãy sửa dòng đó thành cli_auth_credentials_store = \"file\" trong "
           "config.toml, khởi động lại Codex và đăng nhập lại.";
}

}  // namespace vexaro
