#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/codex_home.h"
#include "profiles/remote_config.h"

namespace vexaro {

// The two refusals of a switch. Callers show the message as it is and never
// tell the kinds apart, so both are runtime_errors.
class InvalidProfileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class PermissionDeniedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Rewrites the agent's configuration for the profile of `effective` and
// restarts its app. Returns true once the file is rewritten; every failure is
// an exception.
bool switch_profile(const EffectiveProfiles& effective, const std::string& profile_key,
                    bool auto_restart = true);

// The text without its [model_providers] tables, trimmed.
std::string remove_model_providers_section(std::string_view content);

// Replaces the key of every bearer header in the configuration. False when
// the file is missing or holds no bearer header (nothing is written).
// auto_restart: the agent's app is ended before the write and started after
// it (the key entry of the front ends does not ask for it).
bool update_api_key_in_config(const std::string& new_key, bool auto_restart = false);
// The same in another home, under that home's lock, leaving the app alone:
// a missing file is left missing (false).
bool update_api_key_in_config(const CodexHome& home, const std::string& new_key);

// The halves of a switch, for operations that run one inside their own
// end-write-start sequence (the account swap). checked_profile makes the
// checks of a switch against `effective` and throws its refusals;
// write_profile_config rewrites the configuration for that profile, keeping
// the backup, and neither ends nor starts the app.
ProfileView checked_profile(const EffectiveProfiles& effective, const std::string& profile_key);
void write_profile_config(const ProfileView& profile);
// The same in the agent folder `home`: its lock, its backups, its line ends.
void write_profile_config(const ProfileView& profile, const CodexHome& home);

}  // namespace vexaro
