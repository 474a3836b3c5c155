#pragma once

#include <optional>
#include <string>

// The terminal or console the program was started from.
namespace vexaro::platform {

bool stdin_is_terminal();
// One line from standard input without its line end; nullopt at end of input.
std::optional<std::string> read_line(bool echo);

// Switches the Windows console to UTF-8; nothing elsewhere. Never fails.
void prepare_console();

// What an interrupt (Ctrl-C) does from now on: nullopt restores the default;
// otherwise the message (may be empty) goes to standard output and the
// process ends at once with exit code 0. Keeps a console program's exit
// quiet where a question is being asked.
void set_interrupt_exit(const std::optional<std::string>& message);

}  // namespace vexaro::platform
