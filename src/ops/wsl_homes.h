#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ops/linked_homes.h"

// WSL's distributions as the front ends offer them for a linked home: the
// list to choose from, and the agent's folder of the one chosen.
namespace vexaro {

struct WslHomeChoice {
    std::string distribution;
    bool is_default = false;
    bool running = false;
};

// The distributions registered for this user, the default first and then
// by name, each marked running or not. Starts none of them. Empty on Linux
// and macOS, and on a Windows without WSL.
std::vector<WslHomeChoice> wsl_home_choices();

// How every front end names a choice: "Ubuntu (mặc định, đang chạy)".
std::string describe_wsl_home_choice(const WslHomeChoice& choice);

// The agent's folder of the chosen distribution's default user
// (\\wsl.localhost\NAME\home\USER\.codex), or why there is none, in words
// for the user. Starts that distribution.
struct WslHomeLookup {
    std::optional<std::filesystem::path> home;
    std::string error;  // set when home is not
};
WslHomeLookup wsl_home_of(std::string_view distribution);

// What every front end says when there is no distribution to offer.
std::string no_wsl_home_choice_text();

// Adds the chosen distribution's agent folder to the linked homes, as
// add_linked_home_folder does. Starts that distribution. Throws
// std::runtime_error with a Vietnamese message when no distribution is named,
// when wsl_home_of finds no folder, and for add_linked_home_folder's refusals.
struct WslHomeAdded {
    std::string home;  // as listed (linked_home_text)
    LinkedHomeEdit edit = LinkedHomeEdit::added;
};
WslHomeAdded add_wsl_linked_home(std::string_view distribution);

}  // namespace vexaro
