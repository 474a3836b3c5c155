// Windows side of the system facts.
#include "platform/system.h"

#include <cstdlib>

#include "platform/win_util.h"
// after <windows.h>, which win_util.h brings
#include <shellapi.h>
#include <winhttp.h>

#include "platform/console.h"

namespace vexaro::platform {

using namespace win;

Os running_os() { return Os::windows; }

std::optional<std::string> env(const char* name) {
    if (!name || !*name) return std::nullopt;
    const auto value = env_wide(to_wide(name).c_str());
    if (!value) return std::nullopt;
    return to_utf8(*value);
}

std::optional<SystemProxy> system_proxy() {
    if (const auto hook = system_proxy_seam.get()) return hook();
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    auto take = [](LPWSTR text) {
        std::string out = text ? to_utf8(text) : std::string();
        if (text) ::GlobalFree(text);
        return out;
    };
    const std::string proxy = take(config.lpszProxy);
    const std::string bypass = take(config.lpszProxyBypass);
    const std::string script = take(config.lpszAutoConfigUrl);
    return proxy_from_windows_setting(proxy, bypass, config.fAutoDetect || !script.empty());
}

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
    // The wide command line splits by the same rules as the C runtime
    // (quotes, backslashes before quotes), so only the encoding changes.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) {
        if (argc < 2 || !argv) return {};
        return {argv + 1, argv + argc};
    }
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(to_utf8(wide[i]));
    ::LocalFree(wide);
    return args;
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

void exit_now(int code) {
    // No atexit handlers, no DLL detach code that could wait on a lock held by
    // another thread; the caller has flushed what must reach the disk. The
    // console the user's shell shares gets its code pages back first.
    restore_console();
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);
}

}  // namespace vexaro::platform
