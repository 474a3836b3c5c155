#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace vexaro {

// The front ends that start-up can hand over to. main() fills them in, so
// start-up itself depends on none of them and tests can record the choice.
struct FrontEnds {
    std::function<void()> desktop;                      // run_desktop_gui
    std::function<void(int port, bool auto_open)> web;  // run_web_server
    std::function<void()> console;                      // interactive_cli
    std::function<void(const std::string& title, const std::string& text)> error_box;
};

// Opens the log, writes the start-up records, prepares the console and runs
// the front end the first argument asks for. Returns the exit status; an
// error that escapes an explicitly chosen front end propagates.
int run_app(int argc, const char* const* argv, const FrontEnds& front_ends);

// run_app as main() calls it: the arguments as the system passed them, and
// an error that escapes a front end reported on standard error, status 1.
int start_program(int argc, char** argv, const FrontEnds& front_ends);

// "Current: {id} ({name})" for the profile the agent's configuration uses.
void print_status_line(std::ostream& out);

}  // namespace vexaro
