// Windows side of the platform layer. Strings cross this boundary as UTF-8 and
// become UTF-16 just before each wide Win32 call, so names and paths outside
// the ANSI code page survive.
#include "common/platform.h"
#include "common/test_hooks.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include <aclapi.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace vexaro::platform {

namespace {

// ---- text ------------------------------------------------------------------

std::wstring to_wide(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("text too long");
    const int in_len = static_cast<int>(text.size());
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
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), in_len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), in_len, out.data(), n, nullptr, nullptr);
    return out;
}

bool equals_ignoring_case(std::wstring_view a, std::wstring_view b) {
    if (a.size() > static_cast<std::size_t>(INT_MAX) ||
        b.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// ---- errors ----------------------------------------------------------------

// Messages come from the system in the user's language and reach the log as
// UTF-8; the library's own category does not promise either on every toolchain.
class WindowsCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int code) const override {
        wchar_t* buffer = nullptr;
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
                return {code, *this};
        }
    }
};

const std::error_category& windows_category() {
    static const WindowsCategory category;
    return category;
}

[[noreturn]] void throw_error(DWORD err, const std::string& what) {
    throw std::system_error(static_cast<int>(err), windows_category(), what);
}

[[noreturn]] void throw_last_error(const std::string& what) { throw_error(::GetLastError(), what); }

std::string describe(const std::filesystem::path& p) { return to_utf8(p.native()); }

// ---- handles ---------------------------------------------------------------

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Win32 reports failure as null or as INVALID_HANDLE_VALUE depending on the
// call; both become an empty Handle.
Handle adopt(HANDLE h) { return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

struct LocalFreer {
    void operator()(void* p) const {
        if (p) ::LocalFree(p);
    }
};

struct AttributeListDeleter {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
        if (list) ::DeleteProcThreadAttributeList(list);
    }
};

std::optional<std::wstring> env_wide(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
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

std::wstring unique_suffix() {
    static std::atomic<unsigned long> counter{0};
    return std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) +
           L"-" + std::to_wstring(++counter);
}

// Creates a file that did not exist before under prefix + a fresh suffix.
// Returns the handle and fills out_path; an empty handle leaves GetLastError set.
Handle create_unique_file(const std::wstring& prefix, DWORD access, DWORD flags_and_attributes,
                          std::wstring& out_path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        out_path = prefix + unique_suffix();
        Handle h = adopt(::CreateFileW(out_path.c_str(), access, 0, nullptr, CREATE_NEW,
                                       flags_and_attributes, nullptr));
        if (h) return h;
        const DWORD err = ::GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return Handle();
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return Handle();
}

// ---- processes -------------------------------------------------------------

// The C runtime's argument rules (shared by CommandLineToArgvW): backslashes
// are literal except before a quote, so those doubled, and quotes escaped.
void append_quoted_argument(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            // They precede the closing quote.
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

// The program name is read up to the next blank or between plain quotes, with
// no escapes at all.
void append_program_name(std::wstring& line, const std::wstring& program, const std::string& what) {
    if (program.find(L'"') != std::wstring::npos) throw_error(ERROR_INVALID_NAME, what);
    if (program.empty() || program.find_first_of(L" \t") != std::wstring::npos) {
        line += L'"' + program + L'"';
    } else {
        line += program;
    }
}

bool is_command_interpreter(const std::wstring& program) {
    const auto cut = program.find_last_of(L"\\/:");
    const std::wstring_view base =
        std::wstring_view(program).substr(cut == std::wstring::npos ? 0 : cut + 1);
    return equals_ignoring_case(base, L"cmd") || equals_ignoring_case(base, L"cmd.exe");
}

bool is_run_switch(const std::wstring& arg) {
    return equals_ignoring_case(arg, L"/c") || equals_ignoring_case(arg, L"/k");
}

std::wstring build_command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    const std::wstring program = to_wide(argv[0]);
    append_program_name(line, program, argv[0]);

    if (argv.size() >= 3 && is_command_interpreter(program) && is_run_switch(to_wide(argv[1]))) {
        // cmd.exe ignores the C runtime's rules: it takes the rest after /c as
        // one command and drops its outermost pair of quotes. Quoting each item
        // plainly and wrapping the lot in one more pair keeps blanks, & ( ) ^ |
        // inside a path (a user folder such as "C:\Users\A & B") intact. It has
        // no escape for a quote inside quotes, and still expands %NAME%.
        line += L' ';
        line += to_wide(argv[1]);
        line += L" \"";
        for (std::size_t i = 2; i < argv.size(); ++i) {
            const std::wstring arg = to_wide(argv[i]);
            if (arg.find(L'"') != std::wstring::npos)
                throw_error(ERROR_INVALID_PARAMETER, argv[0] + " " + argv[i]);
            if (i > 2) line += L' ';
            if (arg.empty() || arg.find_first_of(L" \t&()[]{}^=;!'+,`~<>|") != std::wstring::npos) {
                line += L'"' + arg + L'"';
            } else {
                line += arg;
            }
        }
        line += L'"';
        return line;
    }

    for (std::size_t i = 1; i < argv.size(); ++i) {
        line += L' ';
        append_quoted_argument(line, to_wide(argv[i]));
    }
    return line;
}

// PATH is searched in its own order, as on the other systems; CreateProcessW
// alone would try the current directory and System32 first, so a tool placed
// earlier on PATH could never stand in for taskkill. A bare name without an
// extension gets ".exe", as CreateProcessW would add. Not found: nullopt, and
// CreateProcessW does its own search.
std::optional<std::wstring> find_on_path(const std::wstring& program) {
    if (program.empty() || program.find_first_of(L"\\/:") != std::wstring::npos)
        return std::nullopt;
    const std::wstring file =
        program.find(L'.') == std::wstring::npos ? program + L".exe" : program;
    const auto path = env_wide(L"PATH");
    if (!path) return std::nullopt;
    std::size_t start = 0;
    while (start <= path->size()) {
        auto end = path->find(L';', start);
        if (end == std::wstring::npos) end = path->size();
        std::wstring dir = path->substr(start, end - start);
        start = end + 1;
        dir.erase(std::remove(dir.begin(), dir.end(), L'"'), dir.end());
        if (dir.empty()) continue;
        if (!is_separator(dir.back())) dir += L'\\';
        const std::wstring candidate = dir + file;
        const DWORD attrs = ::GetFileAttributesW(candidate.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
            return candidate;
    }
    return std::nullopt;
}

// Where a child's standard streams go; every handle here must be inheritable.
struct Redirect {
    HANDLE input;
    HANDLE output;  // standard output and standard error together
};

// The current environment with extra variables set over it, as the UTF-16
// block CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::wstring> entries;
    if (wchar_t* strings = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = strings; *p; p += std::wcslen(p) + 1) entries.emplace_back(p);
        ::FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : extra) {
        const std::wstring wide_name = to_wide(name);
        // Names compare without case; "=C:" style entries start with '='.
        std::erase_if(entries, [&](const std::wstring& e) {
            const auto eq = e.find(L'=', 1);
            return eq != std::wstring::npos &&
                   equals_ignoring_case(std::wstring_view(e).substr(0, eq), wide_name);
        });
        entries.push_back(wide_name + L"=" + to_wide(value));
    }
    std::wstring block;
    for (const auto& e : entries) {
        block += e;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// job, when given, holds the child from its first instruction on: it starts
// suspended and runs only once it is in the job, so nothing it starts can
// slip out. A system that refuses the job still gets the child, unheld.
Handle spawn(const std::vector<std::string>& argv, DWORD flags, const Redirect* redirect,
             std::wstring* environment = nullptr, HANDLE job = nullptr) {
    if (argv.empty()) throw std::invalid_argument("empty command");
    std::wstring line = build_command_line(argv);
    const auto application = find_on_path(to_wide(argv[0]));

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = static_cast<DWORD>(sizeof info.StartupInfo);
    std::vector<std::uint64_t> list_storage;  // 8-byte aligned, as the list needs
    std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter> list;
    HANDLE inherited[2] = {nullptr, nullptr};
    BOOL inherit = FALSE;
    if (redirect) {
        // Only these two handles go to the child: a pipe end leaked into a
        // process started at the same time by another thread would keep our
        // read from ever seeing its end.
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        list_storage.resize(size / sizeof(std::uint64_t) + 1);
        auto* raw = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
        if (!::InitializeProcThreadAttributeList(raw, 1, 0, &size)) throw_last_error(argv[0]);
        list.reset(raw);
        inherited[0] = redirect->input;
        inherited[1] = redirect->output;
        if (!::UpdateProcThreadAttribute(raw, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                         sizeof inherited, nullptr, nullptr)) {
            throw_last_error(argv[0]);
        }
        info.lpAttributeList = raw;
        info.StartupInfo.cb = static_cast<DWORD>(sizeof info);
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = redirect->input;
        info.StartupInfo.hStdOutput = redirect->output;
        info.StartupInfo.hStdError = redirect->output;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
        inherit = TRUE;
    }

    PROCESS_INFORMATION pi{};
    if (environment) flags |= CREATE_UNICODE_ENVIRONMENT;
    if (job) flags |= CREATE_SUSPENDED;
    if (!::CreateProcessW(application ? application->c_str() : nullptr, line.data(), nullptr,
                          nullptr, inherit, flags, environment ? environment->data() : nullptr,
                          nullptr, &info.StartupInfo, &pi)) {
        throw_last_error(argv[0]);
    }
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    if (job) {
        ::AssignProcessToJobObject(job, process.get());
        if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
            const DWORD err = ::GetLastError();
            ::TerminateProcess(process.get(), 1);
            throw_error(err, argv[0]);
        }
    }
    return process;
}

// ---- files -----------------------------------------------------------------

// The file a path finally names, links followed, as an extended-length path.
// A missing file (or a link to one) is written at the full form of the path.
std::wstring final_target(const std::filesystem::path& path) {
    Handle h = adopt(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h) {
        std::wstring buf(MAX_PATH, L'\0');
        for (int attempt = 0; attempt < 3; ++attempt) {
            const DWORD n =
                ::GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n == 0) break;
            if (n < buf.size()) {
                buf.resize(n);
                return buf;
            }
            buf.resize(n);
        }
    }
    const std::wstring given = path.native();
    const DWORD n = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return given;
    std::wstring full(n, L'\0');
    const DWORD m = ::GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    if (m == 0 || m >= n) return given;
    full.resize(m);
    return full;
}

// Best effort throughout: the bytes matter more than the ACL, so a failure
// here leaves the file with the directory's inherited permissions.
void restrict_to_current_user(HANDLE file) {
    HANDLE token_raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token_raw)) return;
    Handle token(token_raw);
    DWORD size = 0;
    ::GetTokenInformation(token_raw, TokenUser, nullptr, 0, &size);
    if (size == 0) return;
    std::vector<std::uint64_t> user_storage(size / sizeof(std::uint64_t) + 1);
    if (!::GetTokenInformation(token_raw, TokenUser, user_storage.data(), size, &size)) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_storage.data())->User.Sid;
    if (!::IsValidSid(sid)) return;

    const DWORD acl_size =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
    std::vector<std::uint64_t> acl_storage(acl_size / sizeof(std::uint64_t) + 1);
    auto* acl = reinterpret_cast<PACL>(acl_storage.data());
    if (!::InitializeAcl(acl, acl_size, ACL_REVISION)) return;
    if (!::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) return;
    // Protected, so nothing is inherited from the directory.
    ::SetSecurityInfo(file, SE_FILE_OBJECT,
                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, acl, nullptr);
}

// The renamed file carries the temporary file's permissions, so an existing
// file's DACL is carried over first (best effort, as above).
void copy_permissions(const std::wstring& from, HANDLE to) {
    Handle source = adopt(::CreateFileW(
        from.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!source) return;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd_raw = nullptr;
    if (::GetSecurityInfo(source.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          &dacl, nullptr, &sd_raw) != ERROR_SUCCESS) {
        return;
    }
    std::unique_ptr<void, LocalFreer> sd(sd_raw);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // A null DACL (everyone may do anything) is not worth copying.
    if (!dacl || !::GetSecurityDescriptorControl(sd_raw, &control, &revision)) return;
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    ::SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
}

// ---- shell -----------------------------------------------------------------

// The old SE_ERR_* codes, for when ShellExecuteExW leaves no last error.
DWORD shell_error(INT_PTR code) {
    switch (code) {
        case SE_ERR_FNF:
        case SE_ERR_PNF:
        case SE_ERR_ACCESSDENIED:
        case SE_ERR_OOM:
            return static_cast<DWORD>(code);  // the same numbers as the Win32 errors
        case SE_ERR_SHARE:
            return ERROR_SHARING_VIOLATION;
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY:
            return ERROR_DDE_FAIL;
        case SE_ERR_DLLNOTFOUND:
            return ERROR_DLL_NOT_FOUND;
        default:
            return ERROR_NO_ASSOCIATION;
    }
}

// ---- console ---------------------------------------------------------------

bool is_console(HANDLE h, DWORD* mode = nullptr) {
    DWORD m = 0;
    if (!h || h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &m)) return false;
    if (mode) *mode = m;
    return true;
}

// Puts the input mode back however the read ends.
class ConsoleModeRestorer {
  public:
    ConsoleModeRestorer(HANDLE handle, DWORD mode) : handle_(handle), mode_(mode) {}
    ~ConsoleModeRestorer() { ::SetConsoleMode(handle_, mode_); }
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

}  // namespace

Os os() {
    if (const auto pretended = test_hook(&TestHooks::os)) return *pretended;
    return Os::windows;
}

std::optional<std::string> env(const char* name) {
    if (!name || !*name) return std::nullopt;
    const auto value = env_wide(to_wide(name).c_str());
    if (!value) return std::nullopt;
    return to_utf8(*value);
}

std::string home_directory() {
    if (auto profile = env("USERPROFILE"); profile && !profile->empty()) return *profile;
    const auto drive = env("HOMEDRIVE");
    const auto path = env("HOMEPATH");
    if (drive && path && !drive->empty() && !path->empty()) return *drive + *path;
    return ".";
}

std::filesystem::path temp_directory() {
    std::wstring buf(MAX_PATH + 1, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
        if (n == 0) break;
        if (n < buf.size()) {
            buf.resize(n);
            // "C:\Users\me\AppData\Local\Temp\" -> without the final separator,
            // unless that would leave a bare drive.
            while (buf.size() > 3 && is_separator(buf.back())) buf.pop_back();
            return std::filesystem::path(buf);
        }
        buf.resize(n);
    }
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path(L".") : p;
}

bool is_writable_directory(const std::filesystem::path& dir) {
    std::wstring prefix = dir.empty() ? std::wstring(L".") : dir.native();
    const DWORD attrs = ::GetFileAttributesW(prefix.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Access bits say little on Windows (ACLs, read-only media, redirected
    // folders), so try it: create a file and have it deleted on close.
    if (!is_separator(prefix.back())) prefix += L'\\';
    prefix += L".vexaro-write-test-";
    std::wstring probe;
    Handle h = create_unique_file(
        prefix, GENERIC_WRITE | DELETE,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, probe);
    return static_cast<bool>(h);
}

std::filesystem::path executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    while (buf.size() <= 32768 * 2) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);  // truncated
    }
    return {};
}

namespace {

// The ends a captured child gets: output into a pipe the parent alone reads,
// input from NUL (a hidden child must not sit waiting for a keyboard).
struct CapturePipes {
    Handle read_end;   // the parent's
    Handle write_end;  // the child's output, inherited
    Handle null_input;
};

CapturePipes make_capture_pipes() {
    SECURITY_ATTRIBUTES sa{static_cast<DWORD>(sizeof sa), nullptr, TRUE};
    HANDLE read_raw = nullptr;
    HANDLE write_raw = nullptr;
    // Room for a chatty child's output between two of the parent's polls.
    if (!::CreatePipe(&read_raw, &write_raw, &sa, 64 * 1024)) throw_last_error("pipe");
    CapturePipes pipes{Handle(read_raw), Handle(write_raw), Handle()};
    ::SetHandleInformation(read_raw, HANDLE_FLAG_INHERIT, 0);
    pipes.null_input = adopt(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!pipes.null_input) throw_last_error("NUL");
    return pipes;
}

// Reads what the pipe holds now without blocking, keeping at most `cap`
// bytes in `out` and dropping the rest; false once every writer is gone.
bool drain_available(HANDLE pipe, std::string& out, std::size_t cap) {
    char buf[4096];
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    while (available > 0) {
        DWORD got = 0;
        const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(sizeof buf));
        if (!::ReadFile(pipe, buf, want, &got, nullptr) || got == 0) return false;
        if (out.size() < cap) out.append(buf, std::min<std::size_t>(cap - out.size(), got));
        available -= got;
    }
    return true;
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv, bool capture_output) {
    if (argv.empty()) throw std::invalid_argument("empty command");
    CommandResult result;
    // No console window flashes up for taskkill and friends.
    const DWORD flags = CREATE_NO_WINDOW;

    if (!capture_output) {
        Handle process = spawn(argv, flags, nullptr);
        ::WaitForSingleObject(process.get(), INFINITE);
        DWORD code = 0;
        result.exit_code = ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
        return result;
    }

    auto [read_end, write_end, null_input] = make_capture_pipes();

    const Redirect redirect{null_input.get(), write_end.get()};
    Handle process = spawn(argv, flags, &redirect);
    write_end.reset();
    null_input.reset();

    // Read until every writer is gone, or until the child has ended and its
    // output is drained: something it started (PowerShell's Start-Process)
    // may hold the pipe open for as long as it lives.
    auto read_available = [&] {
        return drain_available(read_end.get(), result.output, std::string::npos);
    };
    for (;;) {
        if (!read_available()) break;  // broken pipe: all output is in
        if (::WaitForSingleObject(process.get(), 10) == WAIT_OBJECT_0) {
            read_available();
            break;
        }
    }
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    result.exit_code = ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
    return result;
}

std::optional<CommandResult> run_command_limited(const std::vector<std::string>& argv,
                                                 std::chrono::milliseconds limit) {
    if (argv.empty()) throw std::invalid_argument("empty command");
    auto [read_end, write_end, null_input] = make_capture_pipes();

    // npm installs command-line tools as "name.cmd", which only the command
    // interpreter runs; a bare name without an .exe tries that form too.
    std::vector<std::string> command = argv;
    const std::wstring wide_name = to_wide(argv[0]);
    if (wide_name.find_first_of(L"\\/:.") == std::wstring::npos && !find_on_path(wide_name)) {
        if (const auto script = find_on_path(wide_name + L".cmd")) {
            command = {"cmd.exe", "/c", to_utf8(*script)};
            command.insert(command.end(), argv.begin() + 1, argv.end());
        }
    }
    // The child goes into a job that ends everything in it once its last
    // handle closes: npm's "codex.cmd" runs under cmd.exe, and ending only
    // cmd.exe would leave node.exe running.
    Handle job = adopt(::CreateJobObjectW(nullptr, nullptr));
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                       static_cast<DWORD>(sizeof limits))) {
            job.reset();
        }
    }
    const Redirect redirect{null_input.get(), write_end.get()};
    Handle process = spawn(command, CREATE_NO_WINDOW, &redirect, nullptr, job.get());
    write_end.reset();
    null_input.reset();

    // Until the child has ended on its own, leaving this scope in any way
    // (the time limit, or a throw on the way) ends it and all it started.
    struct Ender {
        HANDLE job;
        HANDLE process;
        bool done = false;
        void end() {
            if (job) ::TerminateJobObject(job, 1);
            ::TerminateProcess(process, 1);  // in case the job was refused
            ::WaitForSingleObject(process, 5000);
            done = true;
        }
        ~Ender() {
            if (!done) end();
        }
    } ender{job.get(), process.get()};

    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    CommandResult result;
    auto read_available = [&] {
        return drain_available(read_end.get(), result.output, limited_output_cap);
    };
    for (;;) {
        const bool open = read_available();
        if (::WaitForSingleObject(process.get(), open ? 10 : 0) == WAIT_OBJECT_0) {
            ender.done = true;
            read_available();
            break;
        }
        if (::GetTickCount64() >= deadline) {
            ender.end();
            return std::nullopt;
        }
        if (!open) ::Sleep(10);
    }
    DWORD code = 0;
    result.exit_code = ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
    return result;
}

std::optional<bool> is_owner_only(const std::filesystem::path&) {
    // Access lives in the file's ACL, which the mode bits do not describe.
    return std::nullopt;
}

std::optional<bool> is_owned_by_current_user(const std::filesystem::path&) {
    // The owner is a SID in the security descriptor; not compared yet.
    return std::nullopt;
}

void start_detached(const std::vector<std::string>& argv, bool new_group) {
    // DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP (520): no console, so closing
    // ours does not end it, and no Ctrl+C aimed at our group reaches it.
    const DWORD flags = new_group ? (DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP) : 0;
    spawn(argv, flags, nullptr);  // the handle closes here; nobody waits
}

void start_detached(const std::vector<std::string>& argv, bool new_group,
                    const std::vector<std::pair<std::string, std::string>>& extra_env) {
    const DWORD flags = new_group ? (DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP) : 0;
    std::wstring block = environment_block(extra_env);
    spawn(argv, flags, nullptr, &block);
}

void open_with_default_handler(const std::string& target) {
    const std::wstring wide = to_wide(target);
    // Shell extensions behind the default action may need COM on this thread.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = static_cast<DWORD>(sizeof info);
    // NOASYNC: the hand-over completes before this returns, even on a thread
    // that ends right after; FLAG_NO_UI: a failure is reported, not shown.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL ok = ::ShellExecuteExW(&info);
    DWORD err = ::GetLastError();
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (ok) return;
    if (err == ERROR_SUCCESS) err = shell_error(reinterpret_cast<INT_PTR>(info.hInstApp));
    throw_error(err, target);
}

void exit_now(int code) {
    // No atexit handlers, no DLL detach code that could wait on a lock held by
    // another thread; the caller has flushed what must reach the disk.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);
}

void sleep_for(std::chrono::milliseconds d) {
    if (const auto fn = test_hook(&TestHooks::sleep)) {
        fn(d);
    } else {
        std::this_thread::sleep_for(d);
    }
}

namespace {

// The file's bytes; nullopt when it does not exist. Other errors throw: an
// unreadable file must never pass for a missing one.
std::optional<std::string> read_if_exists(const std::wstring& path) {
    Handle h = adopt(::CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
        throw_error(err, "open " + describe(std::filesystem::path(path)));
    }
    std::string out;
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(h.get(), buf, sizeof buf, &got, nullptr)) {
            throw_last_error("read " + describe(std::filesystem::path(path)));
        }
        if (got == 0) break;
        out.append(buf, got);
    }
    return out;
}

bool write_checked(const std::filesystem::path& path, std::string_view bytes, bool owner_only,
                   const std::optional<std::optional<std::string>>& expected);

}  // namespace

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes, bool owner_only) {
    (void)write_checked(path, bytes, owner_only, std::nullopt);
}

bool write_file_atomic_if(const std::filesystem::path& path, std::string_view bytes,
                          bool owner_only, const std::optional<std::string>& expected) {
    return write_checked(path, bytes, owner_only,
                         std::optional<std::optional<std::string>>(expected));
}

namespace {

// expected: nothing for a plain write; otherwise the content the file must
// still hold (nullopt: must not exist) to be replaced. The look and the
// rename are two steps here: a write landing between them is lost.
bool write_checked(const std::filesystem::path& path, std::string_view bytes, bool owner_only,
                   const std::optional<std::optional<std::string>>& expected) {
    // Follow a link (a config kept in a dotfiles repository) to the real file.
    const std::wstring target = final_target(path);
    const auto cut = target.find_last_of(L"\\/");
    const std::wstring dir_prefix =
        cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1);
    const std::wstring name = target.substr(cut == std::wstring::npos ? 0 : cut + 1);
    const std::string what = describe(path);

    const DWORD old_attrs = ::GetFileAttributesW(target.c_str());
    const bool existed = old_attrs != INVALID_FILE_ATTRIBUTES;
    const DWORD attrs = existed && (old_attrs & FILE_ATTRIBUTE_HIDDEN) ? FILE_ATTRIBUTE_HIDDEN
                                                                       : FILE_ATTRIBUTE_NORMAL;

    std::wstring temp;
    Handle file = create_unique_file(dir_prefix + L"." + name + L".tmp-", GENERIC_WRITE | WRITE_DAC,
                                     attrs, temp);
    if (!file) throw_last_error("create temporary file for " + what);

    auto fail = [&](const std::string& step) {
        const DWORD err = ::GetLastError();
        file.reset();
        ::DeleteFileW(temp.c_str());
        throw_error(err, step + " " + what);
    };

    // Permissions before the first byte, so a secret is never readable by others.
    if (owner_only) {
        restrict_to_current_user(file.get());
    } else if (existed) {
        copy_permissions(target, file.get());
    }

    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data() + offset, chunk, &written, nullptr))
            fail("write");
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            fail("write");
        }
        offset += written;
    }
    if (!::FlushFileBuffers(file.get())) fail("flush");
    if (!::CloseHandle(file.release())) fail("close");

    // A reader, an editor or a virus scanner holding the old file without
    // delete sharing blocks the rename for a moment (Windows says sharing
    // violation, Wine access denied; ReplaceFile-style failures 1175/1176 too):
    // wait briefly rather than fail at once. Giving up leaves the old file whole.
    constexpr int kAttempts = 40;  // about two seconds
    const bool read_only = existed && (old_attrs & FILE_ATTRIBUTE_READONLY);
    for (int attempt = 1;; ++attempt) {
        // Looked at again before every try: a wait below gives other writers time.
        if (expected) {
            bool current = false;
            try {
                const auto hook = test_hook(&TestHooks::before_replace);
                if (hook) hook(std::filesystem::path(target), false);
                current = read_if_exists(target) == *expected;
                if (current && hook) hook(std::filesystem::path(target), true);
            } catch (...) {
                ::DeleteFileW(temp.c_str());
                throw;
            }
            if (!current) {
                ::DeleteFileW(temp.c_str());
                return false;
            }
        }
        if (::MoveFileExW(temp.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            remove_stale_temporaries(std::filesystem::path(target));
            return true;
        }
        DWORD err = ::GetLastError();
        // A reader that shares delete (as the agent's app does) still blocks a
        // rename over the file without POSIX semantics; ReplaceFileW swaps the
        // contents under the name instead. On failure it leaves both files as
        // they were (no backup file is asked for, so no half-done state).
        if ((err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) &&
            ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                           REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS |
                               REPLACEFILE_IGNORE_ACL_ERRORS,
                           nullptr, nullptr)) {
            // ReplaceFileW carries the old file's ACL over; a secret must not keep it.
            if (owner_only) {
                Handle replaced =
                    adopt(::CreateFileW(target.c_str(), READ_CONTROL | WRITE_DAC,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
                if (replaced) restrict_to_current_user(replaced.get());
            }
            remove_stale_temporaries(std::filesystem::path(target));
            return true;
        }
        if (err == ERROR_ACCESS_DENIED) {
            // The more telling of the two reasons, when ReplaceFileW gave one.
            const DWORD replace_err = ::GetLastError();
            if (replace_err == ERROR_SHARING_VIOLATION ||
                replace_err == ERROR_UNABLE_TO_REMOVE_REPLACED ||
                replace_err == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
                err = replace_err;
            }
        }
        const bool transient = err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
                               err == ERROR_UNABLE_TO_REMOVE_REPLACED ||
                               err == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
                               (err == ERROR_ACCESS_DENIED && !read_only);
        if (!transient || attempt >= kAttempts) {
            ::DeleteFileW(temp.c_str());
            if (transient) {
                throw_error(err,
                            "Không thể thay " + what +
                                ": file đang được chương trình khác mở; file cũ được giữ nguyên");
            }
            throw_error(err, "rename " + what);
        }
        sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& lock_path) : handle_(-1) {
    Handle h = adopt(::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) throw_last_error("open " + describe(lock_path));
    // The whole range, blocking: the handle is synchronous, so LockFileEx
    // returns once the lock is ours.
    OVERLAPPED whole{};
    if (!::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        throw_last_error("lock " + describe(lock_path));
    }
    handle_ = reinterpret_cast<std::intptr_t>(h.release());
}

FileLock::~FileLock() {
    if (handle_ == -1 || handle_ == 0) return;
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole{};
    ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(h);
}

std::string_view line_end() { return os() == Os::windows ? "\r\n" : "\n"; }

bool stdin_is_terminal() { return is_console(::GetStdHandle(STD_INPUT_HANDLE)); }

std::optional<std::string> read_line(bool echo) {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!is_console(in, &mode)) {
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
        std::wstring interpreter(MAX_PATH, L'\0');
        const UINT n =
            ::GetSystemDirectoryW(interpreter.data(), static_cast<UINT>(interpreter.size()));
        std::optional<std::wstring> application;
        if (n > 0 && n < interpreter.size()) {
            interpreter.resize(n);
            application = interpreter + L"\\cmd.exe";
        }
        std::wstring line = L"cmd.exe /c chcp 65001 >nul 2>&1";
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
    ExitProcess(0);
}
}  // namespace

void set_interrupt_exit(const std::optional<std::string>& message) {
    std::lock_guard lock(g_interrupt_mu);
    g_interrupt_message = message;
    SetConsoleCtrlHandler(&on_console_interrupt, message ? TRUE : FALSE);
}

std::string readable_type_name(const std::type_info& type) {
#if defined(__GNUC__)
    // MinGW mangles like every GCC; MSVC's names are readable already.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) return demangled.get();
#endif
    return type.name();
}

}  // namespace vexaro::platform
