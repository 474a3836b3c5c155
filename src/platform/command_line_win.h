#pragma once

// How a child's command line and environment are put together for
// CreateProcessW, and where its program is found.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexaro::platform::win {

// argv as one command line the child splits back into the same items (the
// C runtime's rules; cmd.exe's own after "cmd /c" or "/k", switches such as
// "/d /v:off" allowed before it). Throws
// std::system_error for an item that no quoting can carry.
std::wstring build_command_line(const std::vector<std::string>& argv);

// PATH is searched in its own order, as on the other systems, and nothing
// else: CreateProcessW alone would try this program's folder and the current
// one first. Entries that are not full paths are skipped for the same reason.
// A bare name without an extension gets ".exe", as CreateProcessW would add.
// Not found: nullopt.
[[nodiscard]] std::optional<std::wstring> find_on_path(const std::wstring& program);

// The current environment with extra variables set over it, as the UTF-16
// block CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace vexaro::platform::win
