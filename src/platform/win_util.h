#pragma once

// What the Windows side of the platform layer shares between its files.
// Strings cross the layer's boundary as UTF-8 and become UTF-16 just before
// each wide Win32 call, so names and paths outside the ANSI code page survive.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vexaro::platform::win {

// ---- text ------------------------------------------------------------------

std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

inline bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// ---- errors ----------------------------------------------------------------

// Win32 error codes with the system's own messages, as UTF-8.
const std::error_category& windows_category();

[[noreturn]] void throw_error(DWORD err, const std::string& what);
[[noreturn]] void throw_last_error(const std::string& what);

// A path as UTF-8, for messages.
std::string describe(const std::filesystem::path& p);

// ---- handles ---------------------------------------------------------------

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Win32 reports failure as null or as INVALID_HANDLE_VALUE depending on the
// call; both become an empty Handle.
inline Handle adopt(HANDLE h) { return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

struct LocalFreer {
    void operator()(void* p) const {
        if (p) ::LocalFree(p);
    }
};

// ---- files -------------------------------------------------------------------

// Creates a file that did not exist before under prefix + a fresh suffix.
// Returns the handle and fills out_path; an empty handle leaves GetLastError set.
Handle create_unique_file(const std::wstring& prefix, DWORD access, DWORD flags_and_attributes,
                          std::wstring& out_path);

// ---- environment -----------------------------------------------------------

// A variable's value; nullopt when it is not set (set to the empty text is "").
[[nodiscard]] std::optional<std::wstring> env_wide(const wchar_t* name);

// ---- console -----------------------------------------------------------------

// Whether a pipe's name is that of an MSYS2 or Cygwin terminal (Git Bash's
// mintty): \\Device\\NamedPipe\\msys-<id>-pty<n>-from-master and the like.
[[nodiscard]] bool is_terminal_pipe_name(std::wstring_view name);

}  // namespace vexaro::platform::win
