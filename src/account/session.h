#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json_file.h"
#include "profiles/status_result.h"

namespace vexaro {

// The stored session: a JSON object kept in its own member order, read and
// written whole. Accessors treat a member of the wrong type as absent.
using SessionRecord = Json;

struct LoginResult {
    bool success = false;
    std::string message;      // on failure
    SessionRecord data;       // on success: the record just saved
    std::string token_key;    // on success: the key found or created, or ""
};

// The user's standing with the account service, kept in SESSION_FILE. No
// instance state: every operation reads or writes the file anew.
class ZentavoSession {
public:
    static SessionRecord default_record();
    static SessionRecord load();
    static void save(const SessionRecord& record);
    static std::string get_effective_key();
    static void set_manual_key(std::string_view key);

    static LoginResult login(const std::string& username, const std::string& password);
    static void logout(bool reset_codex = true);
    static StatusResult test_api_key(std::string_view key);
};

// Keeps a hand-entered key (already trimmed) and, while a relay is active and
// the key is not empty, writes it into the agent's configuration as well.
// True when the configuration's key was replaced.
bool save_manual_key(const std::string& key);

inline constexpr std::string_view GUEST_ROLE_NAME = "Khách (Chưa đăng nhập)";

}  // namespace vexaro
