#pragma once

#include <optional>
#include <string>
#include <utility>

#include "codex/config_parser.h"

namespace vexaro {

// Outcome of taking an active server profile back to `official`.
struct ResetInfo {
    bool reset = false;
    std::string reason;    // when reset
    std::string error;     // when the switch back failed
    std::string old_name;
};

std::optional<ResetInfo> enforce_active_provider_permission();

// Brings the program's own state into line with the agent's configuration:
// takes back a profile the user may no longer use, adopts the configuration's
// key as the session's active key, and records the current ChatGPT sign-in.
std::pair<ParsedConfig, std::optional<ResetInfo>> sync_with_codex_on_startup(
    bool check_permission = true);

}  // namespace vexaro
