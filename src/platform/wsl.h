#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The Linux distributions of WSL, seen from Windows. Every function answers
// "none" on Linux and macOS, where there is no WSL to see.
namespace vexaro::platform {

// The distribution a path lies in: "\\wsl.localhost\Ubuntu\home\u\.codex" and
// "\\wsl$\Ubuntu\…" give "Ubuntu". nullopt for any other path.
std::optional<std::string> wsl_distribution_of(const std::filesystem::path& path);

// The distributions running now. Asking never starts one, whereas touching a
// path inside one does: callers skip a home in a distribution not listed.
std::vector<std::string> running_wsl_distributions();

struct WslDistribution {
    std::string name;
    bool is_default = false;
};

// The distributions registered for this user, read from the registry, which
// starts nothing.
std::vector<WslDistribution> registered_wsl_distributions();

// The agent's folder of the distribution's default user, as a path Windows
// can open. Starts the distribution: call it only when the user asked for
// that distribution. nullopt when it cannot be found.
std::optional<std::filesystem::path> wsl_codex_home(const std::string& distribution);

}  // namespace vexaro::platform
