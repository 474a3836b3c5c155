#pragma once

#include <filesystem>
#include <string_view>

namespace vexaro {

// One folder of the agent's files, with what writing there depends on. The
// main home is CONFIG_DIR; a linked home is a further folder (the agent inside
// WSL, say) that follows every change Vexaro makes to the main one. Each home
// keeps its own write lock, backup history and line ends.
struct CodexHome {
    std::filesystem::path dir;
    std::string_view line_end = "\n";  // what a rewritten config.toml's lines end with

    std::filesystem::path config_path() const { return dir / "config.toml"; }
    std::filesystem::path config_backup_path() const { return dir / "config.toml.bak_vexaro"; }
    std::filesystem::path lock_path() const { return dir / ".vexaro_config.lock"; }
    std::filesystem::path backup_dir() const { return dir / "vexaro_backups"; }
};

// CONFIG_DIR with the platform's line ends; worked out on each call, as the
// locations are.
CodexHome main_codex_home();

// A linked home: LF inside WSL and on Linux/macOS, the platform's own line
// end otherwise.
CodexHome linked_codex_home(const std::filesystem::path& dir);

// The line-end choice of linked_codex_home, apart from the systems it runs on.
std::string_view linked_home_line_end(bool inside_wsl, std::string_view platform_line_end);

}  // namespace vexaro
