#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codex/config_parser.h"
#include "profiles/remote_config.h"

namespace vexaro {

// Which profile the agent's configuration belongs to: "official", a catalogue
// profile id of `effective`, or "custom" when it names a provider that
// matches none. content: the configuration's text, else the file is read.
std::string detect_current_profile(const EffectiveProfiles& effective,
                                   std::optional<std::string_view> content = std::nullopt);
std::string detect_current_profile(const EffectiveProfiles& effective, const ParsedConfig& cfg);

// Whether detection gives "official" for this configuration whatever the
// catalogue holds: a catalogue profile never matches it then.
bool uses_official_profile(const ParsedConfig& cfg);

// The authority of a URL: what follows "//" up to the next "/", "?" or "#".
std::string url_authority(std::string_view url);

}  // namespace vexaro
