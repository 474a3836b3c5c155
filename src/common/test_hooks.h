#pragma once
// The core's process-wide replacements a test may install for an outside
// effect, in one struct. An empty member means the real behaviour, so the
// program itself never sets any of them and pays one atomic load per look.
// The test sandbox installs its defaults over these and puts back what was
// there when it ends, so no test leaves an override behind for the next.
// The front ends keep theirs beside their code (common/seam.h).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/timeouts.h"
#include "platform/process.h"
#include "platform/system.h"

namespace vexaro {

class HttpTransport;

struct TestHooks {
    // The system to behave as, so per-system command sequences can be checked.
    std::optional<platform::Os> os;
    // Called instead of sleeping.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Runs right before the checked write's last look (checked false) and
    // between that look and the rename (checked true): a test plays another
    // program writing at exactly those moments.
    std::function<void(const std::filesystem::path&, bool checked)> before_replace;
    // Stands in for the system call that puts a written file in place and
    // returns its error code (0: done), so a test can play every documented
    // way it fails, half-done states included. replace false: a rename of
    // replacement over target (Windows: MoveFileExW); true: a swap of the two
    // that leaves the old file under backup (Windows: ReplaceFileW).
    std::function<unsigned long(bool replace, const std::filesystem::path& replacement,
                                const std::filesystem::path& target,
                                const std::filesystem::path& backup)>
        put_in_place;
    // Runs while a file read whole (platform::read_file_bytes) is open, so a
    // test can play another program replacing it at that moment.
    std::function<void(const std::filesystem::path&)> while_reading;
    // The folder the system's own tools (taskkill, powershell, notepad,
    // cmd) are started from, instead of the system's (Windows:
    // GetSystemDirectoryW), so a test's recording stubs stand in for them.
    std::optional<std::filesystem::path> system_directory;
    // The process table the restart looks through to end the agent's app,
    // instead of the system's.
    std::function<std::vector<platform::ProcessEntry>()> process_table;
    // How long the restart waits for the app's start (PowerShell).
    std::optional<std::chrono::milliseconds> app_start_limit;
    // Called instead of ending the process; it throws, so the path can be
    // exercised in-process.
    std::function<void(int code)> end_process;
    // The system's proxy setting in place of the system's (Windows: Internet
    // Options).
    std::function<std::optional<platform::SystemProxy>()> system_proxy;
    // The roots built into the program (PEM) in their place, so a test can
    // tell whether a request trusted them.
    std::optional<std::string> builtin_ca_bundle;
    // Shorter limits, so a stalled exchange is seen to end without waiting.
    std::optional<NetworkTimeouts> network_timeouts;
    // What every HTTPS client sends through (a recording fake).
    std::shared_ptr<HttpTransport> http_transport;
    // The executable an update replaces.
    std::optional<std::filesystem::path> update_executable;
    // Whether a folder takes new files (the root user passes every
    // permission check, so tests answer for the system).
    std::function<bool(const std::filesystem::path&)> update_writable_check;
};

namespace detail {
extern std::atomic<bool> g_test_hooks_set;
std::mutex& test_hooks_mutex();
TestHooks& test_hooks_storage();
}  // namespace detail

// One hook as it stands now (a copy, so it may be called outside any lock).
template <class T>
T test_hook(T TestHooks::*member) {
    if (!detail::g_test_hooks_set.load(std::memory_order_acquire)) return T{};
    std::lock_guard lock(detail::test_hooks_mutex());
    return detail::test_hooks_storage().*member;
}

// Replaces one hook; the others stay as they are. The old one is destroyed
// outside the lock, since whatever it holds may look at a hook as it goes.
template <class T, class V>
void set_test_hook(T TestHooks::*member, V&& value) {
    T replacement(std::forward<V>(value));
    std::lock_guard lock(detail::test_hooks_mutex());
    std::swap(detail::test_hooks_storage().*member, replacement);
    detail::g_test_hooks_set.store(true, std::memory_order_release);
}

// All hooks at once: what a sandbox saves and puts back.
TestHooks test_hooks();
void set_test_hooks(TestHooks hooks);

}  // namespace vexaro
