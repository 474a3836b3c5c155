// POSIX side of the system facts (Linux and macOS). Only POSIX.1-2008 calls,
// plus _NSGetExecutablePath on macOS: scripts/checks/posix_strict.sh compiles
// this file without the GNU extensions so a Linux-only call cannot slip in.
#include "platform/system.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace vexaro::platform {

Os running_os() {
#ifdef __APPLE__
    return Os::macos;
#else
    return Os::linux_other;
#endif
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::string home_directory() {
    if (auto h = env("HOME"); h && !h->empty()) return *h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return ".";
}

std::filesystem::path temp_directory() {
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : p;
}

std::string_view builtin_ca_bundle() { return {}; }

std::optional<SystemProxy> system_proxy() {
    // Proxies here live in the environment, which libcurl reads itself.
    if (const auto hook = system_proxy_seam.get()) return hook();
    return std::nullopt;
}

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
    if (argc < 2 || !argv) return {};
    return {argv + 1, argv + argc};
}

std::filesystem::path executable_path() {
#ifdef __APPLE__
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) == 0) {
        std::error_code ec;
        auto p = std::filesystem::canonical(buf.c_str(), ec);
        if (!ec) return p;
    }
    return {};
#else
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
#endif
}

void exit_now(int code) { std::_Exit(code); }

}  // namespace vexaro::platform
