#pragma once

#include <string>
#include <vector>

#include "run_program.h"

namespace vexaro::test {

// Runs the program's start-up in this process, as main() runs it with
// arguments, input on a standard input that is not a terminal and ends after
// it, and what it writes to standard output and standard error collected:
// the same answer as run_program gives for the built program. The window and
// the dashboard are not started here; a test that needs them runs the program.
ProgramRun run_in_process(const std::vector<std::string>& args, const std::string& input = "");

}  // namespace vexaro::test
