// What writing files has in common on every system.
#include "platform/files.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/test_hooks.h"
#include "platform/files_detail.h"
#include "platform/path_utf8.h"
#include "platform/system.h"

namespace vexaro::platform {

namespace fs = std::filesystem;

// A write killed between creating its temporary file and renaming it leaves
// the temporary behind. Only old ones go: a fresh one may belong to another
// process that is writing the same file right now.
void remove_stale_temporaries(const fs::path& target) noexcept {
    constexpr auto kStaleAfter = std::chrono::minutes(10);
    try {
        const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
        const std::string prefix = "." + utf8_of(target.filename()) + ".tmp-";
        const auto now = fs::file_time_type::clock::now();
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = utf8_of(it->path().filename());
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            std::error_code entry_ec;
            if (!it->is_regular_file(entry_ec)) continue;
            const auto written = it->last_write_time(entry_ec);
            if (entry_ec || now - written < kStaleAfter) continue;
            fs::remove(it->path(), entry_ec);
        }
    } catch (...) {
        // Tidying up never gets in the way of the write that asked for it.
    }
}

bool detail::still_holds(const fs::path& target, const std::optional<std::string>& expected) {
    const auto hook = test_hook(&TestHooks::before_replace);
    if (hook) hook(target, false);
    // Content, not time stamps: a rewrite within the clock's resolution
    // keeps the time, and a touch changes nothing.
    if (detail::read_if_exists(target) != expected) return false;
    if (hook) hook(target, true);
    return true;
}

std::optional<std::string> read_file_bytes(const fs::path& path) {
    return detail::read_if_exists(path);
}

std::string_view line_end() { return os() == Os::windows ? "\r\n" : "\n"; }

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes, bool owner_only) {
    (void)detail::write_checked(path, bytes, owner_only, std::nullopt);
}

bool write_file_atomic_if(const std::filesystem::path& path, std::string_view bytes,
                          bool owner_only, const std::optional<std::string>& expected) {
    return detail::write_checked(path, bytes, owner_only,
                                 std::optional<std::optional<std::string>>(expected));
}

}  // namespace vexaro::platform
