#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vexaro::test {

struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    bool timed_out = false;
};

// Runs the program with arguments, feeding input on its standard input
// (closed afterwards), in the current environment.
ProgramRun run_program(const std::string& path, const std::vector<std::string>& args,
                       const std::string& input = "",
                       std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace vexaro::test
