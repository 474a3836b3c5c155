#include "common/codex_home.h"

#include "common/settings.h"
#include "platform/platform.h"
#include "platform/wsl.h"

namespace vexaro {

CodexHome main_codex_home() { return {locations().CONFIG_DIR, platform::line_end()}; }

std::string_view linked_home_line_end(bool inside_wsl, std::string_view platform_line_end) {
    // The agent inside WSL is a Linux program: it reads LF, whatever wrote it.
    return inside_wsl ? std::string_view("\n") : platform_line_end;
}

CodexHome linked_codex_home(const std::filesystem::path& dir) {
    const bool inside_wsl = platform::wsl_distribution_of(dir).has_value();
    return {dir, linked_home_line_end(inside_wsl, platform::line_end())};
}

}  // namespace vexaro
