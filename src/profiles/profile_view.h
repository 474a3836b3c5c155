#pragma once

#include <string>

#include "common/json_file.h"

namespace vexaro {

// A text member of a catalogue entry. Most readers want its text and take
// anything else for ""; the window also shows a value of another kind and has
// its own word for a missing one, and a switch refuses a member that is not
// text, so how the entry held the member is kept beside the text.
struct EntryText {
    enum class Form { absent, null, text, other };
    Form form = Form::absent;
    std::string text;  // the text; "" unless form is text
    std::string json;  // for Form::other, the value written as JSON
};

// One profile as the program uses it, read once from its entry. A member of
// the wrong type reads as absent; the yes-or-no members follow the truthy
// rule of common/json_file.h.
struct ProfileView {
    std::string id;
    EntryText name;
    EntryText desc;
    EntryText badge;
    EntryText badge_color;
    EntryText endpoint;
    EntryText model;
    EntryText service_tier;
    std::string default_api_key;
    bool enabled = true;  // absent counts as true
    bool allowed = true;  // `is_allowed`; absent counts as true
    // What effective_profiles works out for the holder of the session.
    bool has_provider = false;
    std::string api_key;
    std::string providers_block;
};

// The view of `entry` under the catalogue's key `id` (the entry's own `id`
// member is not read). Never fails; a non-object reads as an empty entry.
ProfileView read_profile(const std::string& id, const Json& entry);

}  // namespace vexaro
