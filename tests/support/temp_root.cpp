#include "support/temp_root.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace vexaro::test {

namespace {

// Read before main, while TMPDIR is still the one the process was given.
const std::string g_initial_tmpdir = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp");
}();

fs::path g_root;
pid_t g_owner = 0;

void remove_root() {
    // A child forked from a test must not take the folder from its parent.
    if (::getpid() != g_owner) return;
    std::error_code ec;
    fs::permissions(g_root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(g_root, ec);
}

}  // namespace

const fs::path& process_temp_root() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string pattern = (fs::path(g_initial_tmpdir) / "vexaro-tests-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
        g_root = pattern;
        g_owner = ::getpid();
        std::atexit(remove_root);
    });
    return g_root;
}

}  // namespace vexaro::test
