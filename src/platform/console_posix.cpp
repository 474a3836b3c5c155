// POSIX side of the terminal (Linux and macOS). Only POSIX.1-2008 calls:
// scripts/checks/posix_strict.sh compiles this file without the GNU
// extensions so a Linux-only call cannot slip in.
#include "platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

namespace vexaro::platform {

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

namespace {
// The terminal's settings while a hidden answer is being read, so that an
// interrupt ending the process puts echo back on the user's terminal.
termios g_saved_terminal{};
volatile std::sig_atomic_t g_terminal_saved = 0;

// Puts the terminal back, then lets the signal end the process as it would have.
void end_with_terminal_back(int signal_number) {
    if (g_terminal_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &action, nullptr);
    ::raise(signal_number);
}
}  // namespace

std::optional<std::string> read_line(bool echo) {
    termios old_attr{};
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    const bool hide = !echo && terminal && ::tcgetattr(STDIN_FILENO, &old_attr) == 0;
    // A signal that would end the process as it is (no handler of the
    // program's, as at the login command's password) gets one for the time
    // of the read, so the user's terminal does not stay without echo.
    constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous[std::size(kEnding)]{};
    bool replaced[std::size(kEnding)] = {};
    if (hide) {
        g_saved_terminal = old_attr;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_terminal_saved = 1;
        for (std::size_t i = 0; i < std::size(kEnding); ++i) {
            if (::sigaction(kEnding[i], nullptr, &previous[i]) == 0 &&
                previous[i].sa_handler == SIG_DFL) {
                struct sigaction action {};
                sigemptyset(&action.sa_mask);
                action.sa_handler = &end_with_terminal_back;
                replaced[i] = ::sigaction(kEnding[i], &action, nullptr) == 0;
            }
        }
        termios quiet = old_attr;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (hide) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_attr);
        g_terminal_saved = 0;
        for (std::size_t i = 0; i < std::size(kEnding); ++i) {
            if (replaced[i]) ::sigaction(kEnding[i], &previous[i], nullptr);
        }
    }
    if (!got) {
        // Ctrl-D on a terminal ends one answer, not the terminal: the next
        // question reads afresh. Both the stream and the C stdin beneath it
        // keep an end-of-file mark.
        if (terminal && !std::cin.bad()) {
            std::cin.clear();
            std::clearerr(stdin);
        }
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void prepare_console() {}

void release_own_console() {}

bool show_error_without_console(const std::string&, const std::string&) { return false; }

void restore_console() {}

namespace {
// Written by the handler, so it lives in static storage with a fixed size.
char g_interrupt_message[256];
std::size_t g_interrupt_message_len = 0;

void on_interrupt(int) {
    if (g_terminal_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    if (g_interrupt_message_len > 0) {
        [[maybe_unused]] auto n =
            ::write(STDOUT_FILENO, g_interrupt_message, g_interrupt_message_len);
    }
    ::_exit(0);
}
}  // namespace

void set_interrupt_exit(const std::optional<std::string>& message) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (!message) {
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGINT, &action, nullptr);
        return;
    }
    action.sa_handler = SIG_IGN;  // no handler runs while the message changes
    ::sigaction(SIGINT, &action, nullptr);
    g_interrupt_message_len = std::min(message->size(), sizeof g_interrupt_message);
    std::memcpy(g_interrupt_message, message->data(), g_interrupt_message_len);
    action.sa_handler = &on_interrupt;
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace vexaro::platform
