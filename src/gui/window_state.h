#pragma once

#include <optional>
#include <string>

#include "account/session.h"
#include "codex/config_parser.h"
#include "ops/active_profile.h"
#include "ops/startup_sync.h"
#include "profiles/remote_config.h"

namespace vexaro {

// Everything a refresh of the main window shows, read in one go off the
// window's thread: the synchronisation's outcome, the list, the key in force,
// the banner's own reading and the stored session.
struct WindowState {
    ParsedConfig cfg;
    std::optional<ResetInfo> reset;
    EffectiveProfiles effective;
    std::string active;
    // The key in force, else the configuration's own key.
    std::string key;
    SessionView session;

    ActiveProfileSummary banner;
};

// Reads the state with the core's calls against the action's catalogue
// snapshot; slow (files, the agent's app on a reset). Never call it on the
// window's thread.
WindowState read_window_state(const EffectiveProfiles& effective);
// The same after one catalogue request: a refresh of its own.
WindowState fetch_window_state();

// The modification time of the agent's configuration file in seconds, or
// nothing when it does not exist or cannot be read.
std::optional<double> config_mtime();

}  // namespace vexaro
