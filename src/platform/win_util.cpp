/*
 * Carries text between UTF-8 and UTF-16, turns Win32 error codes into exceptions, reads
 * environment variables and creates files under fresh names. Error messages and paths pass through
 * to_utf8 on their way out. The throwing helpers tie a code to windows_category, so handlers can
 * compare it with std::errc values. File creation throws nothing for a Win32 failure: the reason
 * stays in the thread's last error, to be read before another call replaces it.
 */
#include "platform/win_util.h"

#include <atomic>
#include <climits>
#include <stdexcept>

namespace vexaro::platform::win {

std::wstring to_wide(std::string_view text) {
    // The API treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("text too long");
    const int in_len = static_cast<int>(text.size());
    // The first call only measures. Because the input length is explicit, n counts no terminator
    // and is the exact size of the result: the two bytes of "é" give n = 1.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), in_len, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), in_len, out.data(), n);
    return out;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("text too long");
    const int in_len = static_cast<int>(text.size());
    // With CP_UTF8 the last two arguments must be null, or the call fails.
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), in_len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), in_len, out.data(), n, nullptr, nullptr);
    return out;
}

// ---- errors ----------------------------------------------------------------

namespace {

// Messages come from the system in the user's language and reach the log as
// UTF-8; the library's own category does not promise either on every toolchain.
class WindowsCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int code) const override {
        wchar_t* buffer = nullptr;
        // The system allocates the text and stores its address through the casted pointer, hence
        // LocalFree below. Inserts such as %1 stay as written, since no arguments are supplied for
        // them.
        const DWORD n = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
        std::string text;
        if (n > 0 && buffer) text = to_utf8(std::wstring_view(buffer, n));
        if (buffer) ::LocalFree(buffer);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        if (text.empty()) text = "Windows error " + std::to_string(code);
        return text;
    }

    std::error_condition default_error_condition(int code) const noexcept override {
        switch (code) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_BAD_PATHNAME:
                return std::errc::no_such_file_or_directory;
            case ERROR_ACCESS_DENIED:
                return std::errc::permission_denied;
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
                return std::errc::device_or_resource_busy;
            case ERROR_FILE_EXISTS:
            case ERROR_ALREADY_EXISTS:
                return std::errc::file_exists;
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_OUTOFMEMORY:
                return std::errc::not_enough_memory;
            case ERROR_INVALID_PARAMETER:
                return std::errc::invalid_argument;
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
                return std::errc::no_space_on_device;
            case ERROR_DIRECTORY:
                return std::errc::not_a_directory;
            case ERROR_FILENAME_EXCED_RANGE:
                return std::errc::filename_too_long;
            default:
                // An unlisted code keeps this category, so it equals no std::errc value.
                return {code, *this};
        }
    }
};

}  // namespace

const std::error_category& windows_category() {
    // Categories compare by address, so every error code must refer to this one object.
    static const WindowsCategory category;
    return category;
}

void throw_error(DWORD err, const std::string& what) {
    throw std::system_error(static_cast<int>(err), windows_category(), what);
}

void throw_last_error(const std::string& what) { throw_error(::GetLastError(), what); }

std::string describe(const std::filesystem::path& p) { return to_utf8(p.native()); }

std::optional<std::wstring> env_wide(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        // A value of 300 characters first gives n = 301; the second pass has room, returns 300 and
        // trims the buffer to that. It loops because the value may grow between calls.
        const DWORD n =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            // Zero is also the length of a variable set to the empty text.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // n counts the terminator when the buffer was too small
    }
}

// ---- files ------------------------------------------------------------------

namespace {

// The process id separates processes, the tick count separates later reuse of an id, and the
// atomic counter separates threads and calls within one tick.
std::wstring unique_suffix() {
    static std::atomic<unsigned long> counter{0};
    return std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) +
           L"-" + std::to_wstring(++counter);
}

}  // namespace

// Creates a file that did not exist before under prefix + a fresh suffix.
// Returns the handle and fills out_path; an empty handle leaves GetLastError set.
Handle create_unique_file(const std::wstring& prefix, DWORD access, DWORD flags_and_attributes,
                          std::wstring& out_path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        out_path = prefix + unique_suffix();
        // CREATE_NEW checks and creates in one step, so two callers cannot both get the same name.
        // Share mode 0 keeps others from opening the file while the handle lives.
        Handle h = adopt(::CreateFileW(out_path.c_str(), access, 0, nullptr, CREATE_NEW,
                                       flags_and_attributes, nullptr));
        if (h) return h;
        const DWORD err = ::GetLastError();
        // Only a name collision is worth another suffix; a missing folder, say, would fail again.
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return Handle();
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return Handle();
}

}  // namespace vexaro::platform::win
