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

void ZentavoSession::save(const SessionRecord& record) {
    ensure_config_dir();
    try {
        write_json_file(locations().SESSION_FILE, record, /*owner_only=*/true);
    } catch (const std::exception& e) {
        std::cout << "Lỗi lưu session: " << e.what() << std::endl;
    }
}

std::string ZentavoSession::get_effective_key() { return effective_key(load()); }

std::string session_summary(const SessionRecord& record, std::string_view separator) {
    return text_member(record, "username") + " (" + text_member(record, "role_name") + ")" +
           std::string(separator) + "Quota: " + group_thousands(int_member(record, "quota", 0)) +
           " Tokens";
}

std::string effective_key(const SessionRecord& record) {
    const auto manual = text_member(record, "manual_token_key");
    if (!manual.empty()) return trim(manual);
    const auto active = text_member(record, "active_token_key");
    if (!active.empty()) return trim(active);
    return "";
}

void ZentavoSession::set_manual_key(std::string_view key) {
    auto record = load();
    record["manual_token_key"] = trim(key);
    save(record);
}

}  // namespace vexaro
