#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vexaro {

class LineInput;

// Exit statuses of the script commands, in the manner of git and systemctl.
inline constexpr int kCommandDone = 0;
inline constexpr int kCommandFailed = 1;
inline constexpr int kCommandUsage = 2;

// Whether start-up hands this first argument (already lower case) to the
// commands: any bare word, and the two options that only commands answer.
bool is_command_argument(const std::string& first);

// Runs one command; args are the program's arguments after its name. Results
// go to out, messages and prompts to err; secrets are read from in.
int run_command(const std::vector<std::string>& args, LineInput& in, std::ostream& out,
                std::ostream& err);

// The short usage with the list of commands.
std::string command_usage();

// run_command on the real console: the password without echo on a terminal,
// and the core's own console notes moved to standard error so standard
// output holds the result alone.
int run_command_on_console(const std::vector<std::string>& args);

}  // namespace vexaro
