#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codex/config_parser.h"
#include "common/codex_home.h"
#include "profiles/remote_config.h"

namespace vexaro {

// The agent folders listed in Vexaro's settings (linked homes) follow every
// change made to the main one: the switch, the key, the sign-out's reset and
// the start-up's reset. A home that cannot take the change is reported and
// skipped; the main home's change stands whatever happens in the others.

// What became of one linked home.
struct LinkedHomeOutcome {
    std::string home;   // as listed in the settings (UTF-8)
    bool done = false;  // the change is in place, or the home needed none
    std::string error;  // why not, in Vietnamese, when !done
};

// The listed text as a folder (an absolute path stays as it is).
std::filesystem::path linked_home_dir(const std::string& listed);

// Why the folder cannot be written now; nullopt when it can. A folder inside a
// WSL distribution that is not running is refused without touching the path:
// opening it would start the distribution.
std::optional<std::string> linked_home_unavailable(const std::filesystem::path& dir);

// Runs `change` in every linked home that is available, in the order listed,
// each failure caught and logged. Never throws; nothing without linked homes.
std::vector<LinkedHomeOutcome> apply_to_linked_homes(
    const std::function<void(const CodexHome& home)>& change);

// The switch of every front end: the main home as switch_profile does (its
// refusals and failures thrown, the agent's app restarted as asked), then
// each linked home, whose app Vexaro does not restart.
std::vector<LinkedHomeOutcome> switch_profile_everywhere(const EffectiveProfiles& effective,
                                                         const std::string& profile_key,
                                                         bool auto_restart = true);

// One line per linked home that was not changed, for the front ends to show
// after their own message; empty when every one was.
std::vector<std::string> linked_home_failure_lines(const std::vector<LinkedHomeOutcome>& outcomes);
// The same lines joined by line feeds; empty when there are none.
std::string linked_home_failure_text(const std::vector<LinkedHomeOutcome>& outcomes);

// The folder text that goes into the list for what the user typed: trimmed,
// made absolute (a relative folder would mean another place from another
// working folder), without trailing separators. Throws std::runtime_error
// with a Vietnamese message for an empty text.
std::string linked_home_text(const std::string& typed);

enum class LinkedHomeEdit { added, listed_already, removed, not_listed };
// Adds the folder typed (as linked_home_text gives it) to the list; throws
// std::runtime_error with a Vietnamese message for the main home itself, and
// the settings file's errors. The folder need not exist yet.
LinkedHomeEdit add_linked_home_folder(const std::string& typed);
// Removes it, as typed or as linked_home_text gives it.
LinkedHomeEdit remove_linked_home_folder(const std::string& typed);

// How every front end words an edit of the list for the folder `text`: after
// an addition, the lines that say it follows from the next change on (and why
// it cannot be written now, if so); otherwise the one line of the outcome.
std::vector<std::string> linked_home_edit_lines(LinkedHomeEdit edit, const std::string& text);

// A home's configuration as the agent reads it, never created: a missing
// config.toml reads as the fresh file. Throws when it cannot be read.
ParsedConfig read_home_config(const CodexHome& home);

// The profile one linked home is on, or why it could not be read.
struct LinkedHomeProfile {
    std::string home;                    // as listed
    std::optional<std::string> profile;  // as detect_current_profile names it
    std::string error;                   // in Vietnamese, when no profile
};
std::vector<LinkedHomeProfile> linked_home_profiles(const EffectiveProfiles& effective);

}  // namespace vexaro
