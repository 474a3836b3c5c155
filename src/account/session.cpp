/*
 * Stores the session as one JSON document and turns it into typed values. Reading goes from load
 * through read_session to effective_key, which picks the key in force. A change loads the whole
 * record, edits one member and saves it all back, so members unknown to SessionView are kept.
 */
#include "account/session.h"

#include <iostream>

#include "common/settings.h"
#include "common/text.h"

namespace vexaro {

SessionRecord ZentavoSession::default_record() {
    SessionRecord r = SessionRecord::object();
    r["logged_in"] = false;
    r["username"] = "";
    r["role"] = 1;
    r["role_name"] = GUEST_ROLE_NAME;
    r["quota"] = 0;
    r["display_name"] = "";
    r["active_token_key"] = "";
    r["manual_token_key"] = "";
    r["session_cookies"] = Json::object();
    return r;
}

// A file that parses to something other than an object, such as an array, also ends in the default
// record, so callers can index the result by member name.
SessionRecord ZentavoSession::load() {
    ensure_config_dir();
    try {
        auto doc = read_json_file(locations().SESSION_FILE);
        if (doc && doc->is_object()) return *doc;
    } catch (const FileReadError&) {
        // A session that cannot be read counts as none, as an unparsable one does.
    }
    return default_record();
}

// A failed write is printed and not thrown: the caller carries on, and later loads give what the
// file then holds.
void ZentavoSession::save(const SessionRecord& record) {
    ensure_config_dir();
    try {
        write_json_file(locations().SESSION_FILE, record, /*owner_only=*/true);
    } catch (const std::exception& e) {
        std::cout << "Lỗi lưu session: " << e.what() << std::endl;
    }
}

std::string ZentavoSession::get_effective_key() { return effective_key(read_session(load())); }

SessionView read_session(const SessionRecord& record) {
    SessionView s;
    s.logged_in = truthy_member(record, "logged_in");
    s.username = text_member(record, "username");
    s.role_name = text_member(record, "role_name");
    // Without an integer here, the view keeps its own default of 1; the string "2" counts as no
    // role.
    if (has_member(record, "role") && record.at("role").is_number_integer()) {
        s.role = record.at("role").get<long long>();
    }
    s.quota = int_member(record, "quota", 0);
    s.auth_token = text_member(record, "auth_token");
    s.active_token_key = text_member(record, "active_token_key");
    s.manual_token_key = text_member(record, "manual_token_key");
    return s;
}

std::string session_summary(const SessionView& session, std::string_view separator) {
    return session.username + " (" + session.role_name + ")" + std::string(separator) +
           "Quota: " + group_thousands(session.quota) + " Tokens";
}

std::string effective_key(const SessionView& session) {
    if (!session.manual_token_key.empty()) return trim(session.manual_token_key);
    if (!session.active_token_key.empty()) return trim(session.active_token_key);
    return "";
}

// An empty key stores "", which makes effective_key turn to the account's key again.
void ZentavoSession::set_manual_key(std::string_view key) {
    auto record = load();
    record["manual_token_key"] = trim(key);
    save(record);
}

}  // namespace vexaro
