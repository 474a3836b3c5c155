#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json_file.h"
#include "common/status_result.h"

namespace vexaro {

// The stored session: a JSON object kept in its own member order, read and
// written whole. Accessors treat a member of the wrong type as absent.
using SessionRecord = Json;

// The members of a session the program reads, read once. A member of the
// wrong type reads as absent.
struct SessionView {
    bool logged_in = false;  // the truthy rule of common/json_file.h
    std::string username;
    std::string role_name;
    long long role = 1;   // an integer, else 1
    long long quota = 0;  // an integer, else 0
    std::string auth_token;
    std::string active_token_key;
    std::string manual_token_key;
};

SessionView read_session(const SessionRecord& record);

struct LoginResult {
    bool success = false;
    std::string message;    // on failure
    SessionRecord data;     // on success: the record just saved
    std::string token_key;  // on success: the key found or created, or ""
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
    // Forgets the sign-in and drops the cached catalogue. Never fails; the
    // agent's configuration is left to the caller.
    static void logout();
    static StatusResult test_api_key(std::string_view key);
};

// The key in force for a session: the hand-entered one, else the account's,
// trimmed; "" when there is neither.
std::string effective_key(const SessionView& session);

// "name (role)<separator>Quota: 1,234 Tokens": how every front end names a
// signed-in account (the window with " | ", the others with " - ").
std::string session_summary(const SessionView& session, std::string_view separator = " - ");

inline constexpr std::string_view GUEST_ROLE_NAME = "Khách (Chưa đăng nhập)";

}  // namespace vexaro
