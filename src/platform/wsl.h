#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/seam.h"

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

// One distribution as the registry records it (HKCU\…\Lxss\{GUID}).
struct WslRegistration {
    std::string name;
    bool is_default = false;
    // The user a session starts as; nullopt where the value is absent, in
    // which case WSL starts it as root.
    std::optional<std::uint32_t> default_uid;
};

// The registry's record of every distribution; empty without WSL or when
// the registry cannot be read (logged).
std::vector<WslRegistration> wsl_registrations();

// Where a path inside a distribution is read from: the path itself, or,
// while a test has set wsl_root_seam, the same place under its folder.
// Only the look-up of the default user's home reads through it; everything
// else opens the path as it stands.
std::filesystem::path wsl_mapped(const std::filesystem::path& path);

// A folder standing in for the network root of WSL's shares, laid out as
// Wine lays out dosdevices/unc: "\\wsl.localhost\Ubuntu\etc\passwd" is read
// from FOLDER/wsl.localhost/Ubuntu/etc/passwd, "\\wsl$\…" from FOLDER/wsl$/….
extern Seam<std::optional<std::filesystem::path>>& wsl_root_seam;
// The registry's record in place of the system's.
extern Seam<std::function<std::vector<WslRegistration>()>>& wsl_registry_seam;
// The running distributions in place of what wsl.exe answers (on Windows a
// recording stub wsl.exe in the system folder's stand-in shows that too).
extern Seam<std::function<std::vector<std::string>()>>& wsl_running_seam;

}  // namespace vexaro::platform
