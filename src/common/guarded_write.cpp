#include "common/guarded_write.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

#include "common/json_file.h"
#include "common/settings.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"

namespace vexaro {

namespace fs = std::filesystem;

namespace {
std::atomic<std::uint64_t> g_conflicts{0};
}  // namespace

std::uint64_t guarded_write_conflicts() { return g_conflicts.load(); }

std::optional<std::string> read_existing_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        if (ec) throw std::system_error(ec, "stat " + utf8_of(path));
        return std::nullopt;
    }
    auto bytes = read_file(path);
    if (!bytes) {
        // Gone between the two looks: as missing as it gets.
        if (!fs::exists(path, ec) && !ec) return std::nullopt;
        throw FileReadError("Không đọc được file: " + utf8_of(path));
    }
    return bytes;
}

bool rewrite_file_guarded(
    const fs::path& path, bool owner_only, std::string_view display_name,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& rewrite) {
    for (int attempt = 0; attempt < kGuardedWriteAttempts; ++attempt) {
        const auto before = read_existing_file(path);
        const auto after = rewrite(before);
        if (!after) return false;
        // The platform compares content just before it renames; see there
        // for the instant that is left between that look and the rename.
        const bool replaced = platform::write_file_atomic_if(path, *after, owner_only, before);
        if (replaced) return true;
        ++g_conflicts;
    }
    throw ConcurrentWriteError(
        "Không ghi được " + std::string(display_name) +
        ": một chương trình khác (có thể là Codex) liên tục sửa file này trong lúc Vexaro ghi. "
        "File được giữ nguyên với nội dung mới nhất của chương trình đó; vui lòng thử lại.");
}

namespace {

std::recursive_mutex g_lock_mu;
int g_lock_depth = 0;                        // guarded by g_lock_mu
std::unique_ptr<platform::FileLock> g_file;  // held while g_lock_depth > 0

}  // namespace

VexaroWriteLock::VexaroWriteLock() {
    g_lock_mu.lock();
    if (g_lock_depth == 0) {
        try {
            ensure_config_dir();
            g_file = std::make_unique<platform::FileLock>(locations().CONFIG_DIR /
                                                          ".vexaro_config.lock");
        } catch (...) {
            g_lock_mu.unlock();
            throw;
        }
    }
    ++g_lock_depth;
}

VexaroWriteLock::~VexaroWriteLock() {
    if (--g_lock_depth == 0) g_file.reset();
    g_lock_mu.unlock();
}

}  // namespace vexaro
