#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace vexaro {

// Where the menu reads its answers: a line at a time, the password without
// echo when the input is a terminal. nullopt means the input has ended.
class LineInput {
  public:
    virtual ~LineInput() = default;
    virtual std::optional<std::string> read_line(bool echo) = 0;
    // A terminal's end of input is one keypress (Ctrl-D): later questions
    // are still read. A pipe or a file that ends stays ended.
    virtual bool is_terminal() const { return false; }
};

// Standard input; hides the password when it is a terminal.
class ConsoleInput final : public LineInput {
  public:
    std::optional<std::string> read_line(bool echo) override;
    bool is_terminal() const override;
};

// The two front ends the menu can hand the thread over to.
struct CliHandOff {
    std::function<void()> desktop;
    std::function<void(int port, bool auto_open)> web;
};

// One screen, one choice, then return.
void interactive_cli(LineInput& in, std::ostream& out, const CliHandOff& hand_off);

}  // namespace vexaro
