#pragma once

#include <optional>
#include <string>
#include <utility>

#include "codex/config_parser.h"
#include "profiles/remote_config.h"

namespace vexaro {

// Outcome of taking an active server profile back to `official`.
struct ResetInfo {
    bool reset = false;
    std::string reason;    // when reset
    std::string error;     // when the switch back failed
    std::string old_name;
};

// Takes the agent back to `official` when the active profile is closed,
// forbidden or gone from `effective`; nothing when there was no cause.
std::optional<ResetInfo> enforce_active_provider_permission(const EffectiveProfiles& effective);

// Brings the program's own state into line with the agent's configuration:
// takes back a profile the user may no longer use, adopts the configuration's
// key as the session's active key, and records the current ChatGPT sign-in.
// `effective` is the caller's snapshot of the catalogue; it stays valid after
// a reset, which only changes the configuration.
std::pair<ParsedConfig, std::optional<ResetInfo>> sync_with_codex_on_startup(
    const EffectiveProfiles& effective, bool check_permission = true);

}  // namespace vexaro
