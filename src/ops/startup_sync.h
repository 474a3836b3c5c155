#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codex/config_parser.h"
#include "ops/linked_homes.h"
#include "profiles/remote_config.h"

namespace vexaro {

// Outcome of taking an active server profile back to `official`.
struct ResetInfo {
    bool reset = false;
    std::string reason;  // when reset
    std::string error;   // when the switch back failed
    std::string old_name;
    // What became of each linked home when the reset was made (they follow
    // the main one).
    std::vector<LinkedHomeOutcome> linked;
};

// Takes the agent back to `official` when the active profile is closed,
// forbidden or gone from `effective`; nothing when there was no cause.
std::optional<ResetInfo> enforce_active_provider_permission(const EffectiveProfiles& effective);

struct StartupSync {
    ParsedConfig cfg;  // read after the enforcement
    std::optional<ResetInfo> reset;
    // The session's active key was replaced by the configuration's. The
    // catalogue answers per credentials, so a snapshot fetched before the
    // sync no longer describes this user: fetch another for what is shown.
    bool session_changed = false;
};

// Brings the program's own state into line with the agent's configuration:
// takes back a profile the user may no longer use, adopts the configuration's
// key as the session's active key, and records the current ChatGPT sign-in.
// `effective` is the caller's snapshot of the catalogue, fetched before the
// sync: the enforcement judges with the credentials the session had when it
// started, and a reset only changes the configuration.
StartupSync sync_with_codex_on_startup(const EffectiveProfiles& effective,
                                       bool check_permission = true);

}  // namespace vexaro
