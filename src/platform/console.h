#pragma once

#include <optional>
#include <string>

// The terminal or console the program was started from.
namespace vexaro::platform {

[[nodiscard]] bool stdin_is_terminal();
// One line from standard input without its line end; nullopt at end of input.
[[nodiscard]] std::optional<std::string> read_line(bool echo);

// Switches the Windows console to UTF-8; nothing elsewhere. Never fails.
// The code pages it found are put back when the program ends, however it
// ends (a normal exit, Ctrl+C, the console closing, exit_now), so the
// user's shell is left as it was.
void prepare_console();
// Puts back what prepare_console and a hidden read changed: the console's
// code pages and input mode. Safe to call more than once; nothing elsewhere.
void restore_console();

// What an interrupt (Ctrl-C) does from now on: nullopt restores the default;
// otherwise the message (may be empty) goes to standard output and the
// process ends at once with exit code 0. Keeps a console program's exit
// quiet where a question is being asked.
void set_interrupt_exit(const std::optional<std::string>& message);

}  // namespace vexaro::platform
