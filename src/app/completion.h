#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexaro {

// The completion script for a shell ("bash", "zsh", "fish", "powershell"),
// or nothing for a shell it does not know.
std::optional<std::string> completion_script(const std::string& shell);

// Words the scripts complete from local files only, never the network:
// "ids" gives the profile ids of the cached catalogue, "accounts" the ids of
// the account store, "backups" the numbers of the backup history, "wsl" the
// WSL distributions the registry records. Anything unreadable gives what
// could be read.
std::vector<std::string> completion_words(const std::string& kind);

}  // namespace vexaro
