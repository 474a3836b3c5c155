#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace vexaro
