// Windows side of the console: its own read for a line typed without echo,
// the UTF-8 code page, and the Ctrl+C handler.
#include "platform/console.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/win_util.h"

namespace vexaro::platform {

using namespace win;

bool win::is_terminal_pipe_name(std::wstring_view name) {
    const auto slash = name.find_last_of(L"\\/");
    const auto base = slash == std::wstring_view::npos ? name : name.substr(slash + 1);
    const bool msys = base.rfind(L"msys-", 0) == 0 || base.rfind(L"cygwin-", 0) == 0;
    return msys && base.find(L"-pty") != std::wstring_view::npos;
}

namespace {

// What the program changed in a console it shares with the user's shell,
// to be put back on the way out. Read by the console's control handler,
// which runs on a thread of its own.
struct SavedConsole {
    UINT input_cp = 0;  // 0: not changed
    UINT output_cp = 0;
    HANDLE input = nullptr;  // set while a hidden read has echo off
    DWORD input_mode = 0;
};
std::mutex g_saved_mu;
SavedConsole g_saved;

bool is_console(HANDLE h, DWORD* mode = nullptr) {
    DWORD m = 0;
    if (!h || h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &m)) return false;
    if (mode) *mode = m;
    return true;
}

// Puts the input mode back however the read ends; an exit in between
// (Ctrl+C) finds it in g_saved.
class ConsoleModeRestorer {
  public:
    ConsoleModeRestorer(HANDLE handle, DWORD mode) : handle_(handle), mode_(mode) {
        std::lock_guard lock(g_saved_mu);
        g_saved.input = handle;
        g_saved.input_mode = mode;
    }
    ~ConsoleModeRestorer() {
        std::lock_guard lock(g_saved_mu);
        ::SetConsoleMode(handle_, mode_);
        g_saved.input = nullptr;
    }
    ConsoleModeRestorer(const ConsoleModeRestorer&) = delete;
    ConsoleModeRestorer& operator=(const ConsoleModeRestorer&) = delete;

  private:
    HANDLE handle_;
    DWORD mode_;
};

// One character per call: the console keeps the rest of the typed (or pasted)
// text, so nothing is read ahead and lost to whoever reads next.
std::optional<std::string> read_console_line(HANDLE in) {
    std::wstring line;
    bool got_any = false;
    for (;;) {
        wchar_t ch = 0;
        DWORD got = 0;
        if (!::ReadConsoleW(in, &ch, 1, &got, nullptr) || got == 0) break;
        got_any = true;
        if (ch == L'\n') break;
        line += ch;
    }
    if (!got_any) return std::nullopt;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    // Ctrl+Z at the start of a line is how a console user ends input.
    if (!line.empty() && line.front() == L'\x1a') return std::nullopt;
    return to_utf8(line);
}

// Git Bash and other MSYS2/Cygwin terminals (mintty) hand a program a pipe
// named like \\Device\\NamedPipe\\msys-1888ae32e00d56aa-pty0-from-master, not a
// console: the terminal itself echoes what is typed, and nothing this side
// can turn that off.
bool is_mintty_pipe(HANDLE h) {
    if (!h || h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_PIPE) return false;
    std::vector<std::uint64_t> storage(
        (sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)) / sizeof(std::uint64_t) + 1);
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(storage.data());
    if (!::GetFileInformationByHandleEx(h, FileNameInfo, info,
                                        static_cast<DWORD>(storage.size() * sizeof(std::uint64_t))))
        return false;
    return is_terminal_pipe_name(
        std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
}

void restore_saved(const SavedConsole& saved) {
    if (saved.input) ::SetConsoleMode(saved.input, saved.input_mode);
    if (saved.input_cp) ::SetConsoleCP(saved.input_cp);
    if (saved.output_cp) ::SetConsoleOutputCP(saved.output_cp);
}

// The first handler installed, so it runs after any other: it puts the
// console back and lets the default handling (ending the process) go on.
BOOL WINAPI on_console_end(DWORD) {
    restore_console();
    return FALSE;
}

}  // namespace

void restore_console() {
    std::lock_guard lock(g_saved_mu);
    restore_saved(g_saved);
    g_saved.input = nullptr;
}

bool stdin_is_terminal() { return is_console(::GetStdHandle(STD_INPUT_HANDLE)); }

constexpr const char* kEchoWarning =
    "⚠️ Cửa sổ này (Git Bash, mintty) "
    "không cho ẩn chữ đang gõ: "
    "mật khẩu sẽ hiện ra.\n"
    "Để ẩn, chạy qua winpty (winpty vexaro ...) "
    "hoặc dùng Windows Terminal, PowerShell, cmd.";

std::optional<std::string> read_line(bool echo) {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!is_console(in, &mode)) {
        if (!echo && is_mintty_pipe(in)) {
            static std::once_flag told;
            std::call_once(told, [] { std::cerr << kEchoWarning << std::endl; });
        }
        std::string line;
        if (!std::getline(std::cin, line)) return std::nullopt;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    // The prompt may still sit in a buffer; the console read below bypasses
    // the tie between std::cin and std::cout.
    std::cout.flush();
    std::fflush(stdout);
    if (echo) return read_console_line(in);

    std::optional<std::string> line;
    {
        ConsoleModeRestorer restore(in, mode);
        ::SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        line = read_console_line(in);
    }
    // The Enter key was not echoed either; end the prompt's line.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (is_console(out)) {
        DWORD written = 0;
        ::WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
    }
    return line;
}

void prepare_console() {
    try {
        // chcp changes the code page of the console it runs in, so it shares
        // ours when there is one; without one it gets a hidden console rather
        // than a window flashing up.
        const bool has_console = ::GetConsoleCP() != 0;
        if (has_console) {
            std::lock_guard lock(g_saved_mu);
            // The first call's code pages are the user's; a later call finds ours.
            if (!g_saved.input_cp) {
                g_saved.input_cp = ::GetConsoleCP();
                g_saved.output_cp = ::GetConsoleOutputCP();
                std::atexit([] { restore_console(); });
                ::SetConsoleCtrlHandler(&on_console_end, TRUE);
            }
        }
        std::wstring interpreter(MAX_PATH, L'\0');
        const UINT n =
            ::GetSystemDirectoryW(interpreter.data(), static_cast<UINT>(interpreter.size()));
        std::optional<std::wstring> application;
        if (n > 0 && n < interpreter.size()) {
            interpreter.resize(n);
            application = interpreter + L"\\cmd.exe";
        }
        // /d: no AutoRun command of the user's runs (and prints) first.
        std::wstring line = L"cmd.exe /d /v:off /c chcp 65001 >nul 2>&1";
        STARTUPINFOW info{};
        info.cb = static_cast<DWORD>(sizeof info);
        PROCESS_INFORMATION pi{};
        if (::CreateProcessW(application ? application->c_str() : nullptr, line.data(), nullptr,
                             nullptr, FALSE, has_console ? 0 : CREATE_NO_WINDOW, nullptr, nullptr,
                             &info, &pi)) {
            ::CloseHandle(pi.hThread);
            // Bounded: start-up must not hang on a broken interpreter.
            ::WaitForSingleObject(pi.hProcess, 10000);
            ::CloseHandle(pi.hProcess);
        }
        // What the program itself writes and reads is UTF-8 from here on.
        ::SetConsoleOutputCP(CP_UTF8);
        ::SetConsoleCP(CP_UTF8);
    } catch (...) {
        // Never fails: a console left in its old code page only shows odd letters.
    }
}

namespace {
std::mutex g_interrupt_mu;
std::optional<std::string> g_interrupt_message;

BOOL WINAPI on_console_interrupt(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    std::string message;
    {
        std::lock_guard lock(g_interrupt_mu);
        if (!g_interrupt_message) return FALSE;
        message = *g_interrupt_message;
    }
    if (!message.empty()) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), message.data(),
                  static_cast<DWORD>(message.size()), &written, nullptr);
    }
    // ExitProcess runs no destructor of the read in progress: echo and the
    // code pages are put back here.
    restore_console();
    ExitProcess(0);
}
}  // namespace

void set_interrupt_exit(const std::optional<std::string>& message) {
    std::lock_guard lock(g_interrupt_mu);
    g_interrupt_message = message;
    SetConsoleCtrlHandler(&on_console_interrupt, message ? TRUE : FALSE);
}

void release_own_console() {
    if (::GetConsoleWindow() == nullptr) return;
    // The list holds every process attached to the console; ours alone means
    // no shell is waiting on it. Its code pages go back first, as at exit.
    DWORD ids[2];
    if (::GetConsoleProcessList(ids, 2) != 1) return;
    restore_console();
    std::cout.flush();
    std::cerr.flush();
    ::FreeConsole();
}

bool show_error_without_console(const std::string& title, const std::string& text) {
    // A console, a pipe or a file: someone reads it. A handle of a console
    // let go of, or none at all, has no type.
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE && ::GetFileType(err) != FILE_TYPE_UNKNOWN)
        return false;
    return ::MessageBoxW(nullptr, to_wide(text).c_str(), to_wide(title).c_str(),
                         MB_OK | MB_ICONERROR | MB_SETFOREGROUND) != 0;
}

}  // namespace vexaro::platform
