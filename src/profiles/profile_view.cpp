/*
 * Turns one catalogue entry into a ProfileView. Display members go through entry_text, which
 * records how the entry held each one, while keys, flags and the provider block go through the
 * shared JSON helpers. The input is copied, so the view doesn't depend on the document afterwards.
 */
#include "profiles/profile_view.h"

namespace vexaro {

namespace {

EntryText entry_text(const Json& entry, const char* key) {
    EntryText t;
    if (!has_member(entry, key)) return t;
    const auto& v = entry.at(key);
    if (v.is_null()) {
        t.form = EntryText::Form::null;
    } else if (v.is_string()) {
        t.form = EntryText::Form::text;
        t.text = v.get<std::string>();
    } else {
        t.form = EntryText::Form::other;
        // Compact JSON. With `replace`, invalid UTF-8 becomes U+FFFD; the default handler would
        // throw here.
        t.json = v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return t;
}

}  // namespace

ProfileView read_profile(const std::string& id, const Json& entry) {
    ProfileView p;
    p.id = id;
    p.name = entry_text(entry, "name");
    p.desc = entry_text(entry, "desc");
    p.badge = entry_text(entry, "badge");
    p.badge_color = entry_text(entry, "badge_color");
    p.endpoint = entry_text(entry, "endpoint");
    p.model = entry_text(entry, "model");
    p.service_tier = entry_text(entry, "service_tier");
    p.default_api_key = text_member(entry, "default_api_key");
    p.enabled = truthy_member_default_true(entry, "enabled");
    p.allowed = truthy_member_default_true(entry, "is_allowed");
    p.has_provider = truthy_member(entry, "has_provider");
    p.api_key = text_member(entry, "api_key");
    p.providers_block = text_member(entry, "providers_block");
    return p;
}

}  // namespace vexaro
