#include "common/guarded_write.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "common/codex_home.h"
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

// One per folder, made on first use and kept for the run (a run sees a
// handful of folders): the mutex must outlive every lock taken on it.
struct VexaroWriteLock::State {
    std::recursive_mutex mu;
    int depth = 0;                             // guarded by mu
    std::unique_ptr<platform::FileLock> file;  // held while depth > 0
};

namespace {

std::mutex g_states_mu;
std::map<fs::path, std::unique_ptr<VexaroWriteLock::State>> g_states;  // guarded by g_states_mu

// A folder's state under the name the system resolves it to: two spellings
// of one folder must share one lock, or the second hold of the lock file
// within this process would wait on the first forever.
VexaroWriteLock::State& state_of(const fs::path& dir) {
    std::error_code ec;
    auto key = fs::weakly_canonical(dir, ec);
    if (ec) key = fs::absolute(dir, ec).lexically_normal();
    std::lock_guard guard(g_states_mu);
    auto& slot = g_states[key];
    if (!slot) slot = std::make_unique<VexaroWriteLock::State>();
    return *slot;
}

void acquire(VexaroWriteLock::State& state, const fs::path& lock_path) {
    state.mu.lock();
    if (state.depth == 0) {
        try {
            state.file = std::make_unique<platform::FileLock>(lock_path);
        } catch (...) {
            state.mu.unlock();
            throw;
        }
    }
    ++state.depth;
}

}  // namespace

VexaroWriteLock::VexaroWriteLock() : VexaroWriteLock(main_codex_home()) {}

VexaroWriteLock::VexaroWriteLock(const CodexHome& home) {
    // Only the main home is made when missing; a linked one the user named
    // and then removed stays removed.
    if (home.dir == locations().CONFIG_DIR) ensure_config_dir();
    state_ = &state_of(home.dir);
    acquire(*state_, home.lock_path());
}

VexaroWriteLock::~VexaroWriteLock() {
    if (--state_->depth == 0) state_->file.reset();
    state_->mu.unlock();
}

}  // namespace vexaro
