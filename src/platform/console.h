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

// Lets go of a console that exists only for this process: the one Windows
// opens for a console program started from Explorer or a shortcut, which
// would otherwise stand empty behind the window. A console shared with the
// shell the user typed in stays. Nothing elsewhere. Never fails.
void release_own_console();

// Shows an error in a box of the system's when standard error reaches no
// one (on Windows: a program started from Explorer, once its console is
// gone) and returns true; false when the text belongs on standard error,
// and always on other systems.
bool show_error_without_console(const std::string& title, const std::string& text);

// What an interrupt (Ctrl-C) does from now on: nullopt restores the default;
// otherwise the message (may be empty) goes to standard output and the
// process ends at once with exit code 0. Keeps a console program's exit
// quiet where a question is being asked.
void set_interrupt_exit(const std::optional<std::string>& message);

}  // namespace vexaro::platform
