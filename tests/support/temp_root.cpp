#include "support/temp_root.h"

#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/path_utf8.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace vexaro::test {

namespace {

// Read before main, while TMPDIR (Windows: TMP, TEMP) is still the one the
// process was given.
const fs::path g_initial_tmpdir = [] {
    std::error_code ec;
    const auto dir = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : dir;
}();

fs::path g_root;
unsigned long g_owner = 0;

void remove_root() {
    // A child forked from a test must not take the folder from its parent.
    if (platform::current_process_id() != g_owner) return;
    std::error_code ec;
    fs::permissions(g_root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(g_root, ec);
}

}  // namespace

const fs::path& process_temp_root() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A name no other process holds: create_directory makes it only if it
        // is not there yet, and the folder is the owner's alone, as mkdtemp's.
        std::random_device rd;
        for (int attempt = 0; g_root.empty(); ++attempt) {
            const auto candidate =
                g_initial_tmpdir / ("vexaro-tests-" + std::to_string(rd()) + std::to_string(rd()));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) {
                fs::permissions(candidate, fs::perms::owner_all, ec);
                g_root = candidate;
            } else if (attempt > 100) {
                throw std::runtime_error("cannot make a folder in " + utf8_of(g_initial_tmpdir));
            }
        }
        g_owner = platform::current_process_id();
        std::atexit(remove_root);
    });
    return g_root;
}

}  // namespace vexaro::test
