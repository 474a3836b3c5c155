#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ops/linked_homes.h"
#include "profiles/remote_config.h"

namespace vexaro {

// Signs out of the account service (ZentavoSession::logout) and, with
// reset_codex, puts the agent back on `official` with a restart of its app;
// a failed switch is logged and otherwise ignored. Never fails. Returns the
// catalogue snapshot the switch used, fetched once the credentials were
// gone, so the caller's refresh can show the same; nothing without reset.
std::optional<EffectiveProfiles> sign_out(bool reset_codex = true);

// sign_out, with what became of each linked home in the reset (none without
// the reset, or when the main home's switch failed), for the front ends to
// show with linked_home_failure_lines after their own message.
struct SignOutOutcome {
    std::optional<EffectiveProfiles> effective;
    std::vector<LinkedHomeOutcome> linked;
};
SignOutOutcome sign_out_everywhere(bool reset_codex = true);

// Keeps a hand-entered key (already trimmed) and, while a relay is active and
// the key is not empty, writes it into the agent's configuration as well.
// True when the configuration's key was replaced. Makes no catalogue request.
bool save_manual_key(const std::string& key);

// save_manual_key, with what became of each linked home (none for an empty
// key), for the front ends to show as the switch's are.
struct KeySaveOutcome {
    bool replaced = false;  // save_manual_key's answer
    std::vector<LinkedHomeOutcome> linked;
};
KeySaveOutcome save_manual_key_everywhere(const std::string& key);

// Writes the saved account's ChatGPT sign-in into auth.json and switches to
// `official`, both while the agent's app is stopped. A refused swap makes no
// request; otherwise the catalogue is fetched once, while the app still
// runs, and that snapshot is returned for the caller's refresh.
EffectiveProfiles swap_account(const std::string& account_id, bool auto_restart = true);

}  // namespace vexaro
