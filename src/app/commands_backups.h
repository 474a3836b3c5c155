#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vexaro {

// `backups list [--json]` and `backups restore N`; args start with "backups".
// Returns the command's exit status; messages go to err.
int run_backups_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vexaro
