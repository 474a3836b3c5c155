#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "common/seam.h"

// The system itself: which one it is, its environment, its folders, and the
// process's own end.
namespace vexaro::platform {

enum class Os { windows, macos, linux_other };

// The system the program runs on, read once where an operation starts and
// passed down to what picks per-system steps. Tests of a whole operation may
// pretend to be another system (os_seam); a test of the steps themselves
// passes the system it wants.
Os os();
extern Seam<std::optional<Os>>& os_seam;
// The system the program was built for, whatever os_seam says: the line ends
// of the files it writes follow it.
Os running_os();

[[nodiscard]] std::optional<std::string> env(const char* name);
std::string home_directory();
std::filesystem::path temp_directory();
std::filesystem::path executable_path();

// The program's arguments (without its own name) as UTF-8. On Windows the C
// runtime's argv is in the ANSI code page, which turns Vietnamese letters
// into "?", so they come from the wide command line instead.
std::vector<std::string> program_arguments(int argc, const char* const* argv);

// The proxy the user set for the whole system, where the system keeps one
// apart from the environment (Windows: the static proxy of Internet
// Options, which browsers follow and libcurl does not read).
struct SystemProxy {
    std::string proxy;       // for HTTPS: "host:port" or "scheme://host:port"; empty: none
    std::string no_proxy;    // hosts that go direct, as libcurl's NOPROXY list
    bool automatic = false;  // a configuration script (PAC) or auto-detection is on
};
[[nodiscard]] std::optional<SystemProxy> system_proxy();
// Windows' form of the setting ("host:port", or "http=a:1;https=b:2"; the
// bypass list "<local>;*.corp.example") in libcurl's terms. Entries libcurl
// cannot express (a '*' inside a name) are left out.
SystemProxy proxy_from_windows_setting(std::string_view proxy, std::string_view bypass,
                                       bool automatic);

// Root certificates built into the program (PEM), trusted together with
// the system's store; empty where OpenSSL reads the system's own bundle
// (everywhere but Windows).
std::string_view builtin_ca_bundle();

// Ends the whole process now: no handlers, no waiting for other threads.
[[noreturn]] void exit_now(int code);

// Sleeping goes through here so tests need not wait for real.
void sleep_for(std::chrono::milliseconds d);

// The name of a type as people write it (demangled where the compiler mangles).
std::string readable_type_name(const std::type_info& type);

// The wall clock. Tests fix it (clock_seam) to check what depends on the
// date and time: ids and dates of saved sign-ins, ages shown to the user.
std::chrono::system_clock::time_point now();
extern Seam<std::function<std::chrono::system_clock::time_point()>>& clock_seam;

// Called instead of sleeping (sleep_for).
extern Seam<std::function<void(std::chrono::milliseconds)>>& sleep_seam;
// The system's proxy setting in place of the system's (Windows: Internet
// Options).
extern Seam<std::function<std::optional<SystemProxy>()>>& system_proxy_seam;

}  // namespace vexaro::platform
