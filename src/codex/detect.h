#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "profiles/remote_config.h"

namespace vexaro {

// Which profile the agent's configuration belongs to: "official", a catalogue
// profile id, or "custom" when it names a provider that matches none.
std::string detect_current_profile(std::optional<std::string_view> content = std::nullopt);
// The same against profiles the caller already has, without a catalogue request.
std::string detect_current_profile(const EffectiveProfiles& effective,
                                   std::optional<std::string_view> content = std::nullopt);

// The authority of a URL: what follows "//" up to the next "/", "?" or "#".
std::string url_authority(std::string_view url);

}  // namespace vexaro
