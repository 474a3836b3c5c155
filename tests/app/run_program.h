#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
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

// The program on a pseudo-terminal, as a user at a terminal runs it: what it
// prints is read from the terminal, keys (Ctrl-C is "\x03", Ctrl-D "\x04")
// are typed into it, and its settings can be read after the program ends.
class TerminalRun {
  public:
    TerminalRun(const std::string& path, const std::vector<std::string>& args);
    ~TerminalRun();  // kills the program when it still runs
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // Reads until text has appeared; false after 30 s or when the program is gone.
    bool read_until(const std::string& text);
    void type(std::string_view keys);
    // Waits until the terminal echoes typed keys (on) or hides them (off).
    bool wait_for_echo(bool on);
    termios settings() const;
    // The exit code once the program has ended; -1 when a signal ended it.
    int wait();
    const std::string& seen() const { return seen_; }

  private:
    bool reap(bool block);  // true once the program has ended

    int master_ = -1;
    int slave_ = -1;  // kept open, so the settings outlive the program
    pid_t pid_ = -1;
    int exit_code_ = -1;
    std::string seen_;
};

}  // namespace vexaro::test
