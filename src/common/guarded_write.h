#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vexaro {

// Another program (the agent, most likely) changed the file every time Vexaro
// was about to replace it. The file holds that program's newest content.
class ConcurrentWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How many times a rewrite starts over on newer content before giving up.
inline constexpr int kGuardedWriteAttempts = 5;

// A read-modify-write of a file that other programs write too, which never
// overwrites a write made between the read and the rename. `rewrite` gets
// the file's bytes (nullopt when it does not exist) and returns the new
// bytes, or nullopt to leave the file alone. The new bytes replace the file
// (atomically, as platform::write_file_atomic) only while the file still
// holds exactly the bytes they were made from; otherwise `rewrite` runs again
// on the new content, up to kGuardedWriteAttempts times, and then
// ConcurrentWriteError names `display_name`. Errors of `rewrite` and of the
// write reach the caller. True when the file was replaced.
[[nodiscard]] bool rewrite_file_guarded(
    const std::filesystem::path& path, bool owner_only, std::string_view display_name,
    const std::function<std::optional<std::string>(const std::optional<std::string>& current)>&
        rewrite);

// How many rewrites of this process started over because the file had
// changed: a figure for the stress scripts.
std::uint64_t guarded_write_conflicts();

// The file's bytes; nullopt when it does not exist. A file that exists but
// cannot be read is an error, never "missing".
[[nodiscard]] std::optional<std::string> read_existing_file(const std::filesystem::path& path);

struct CodexHome;

// Keeps Vexaro's own read-modify-write cycles of the agent's files and the
// account store from interleaving: threads of this process queue on a mutex,
// other Vexaro processes on a lock file in CONFIG_DIR (created on demand).
// Re-entrant on one thread, so a swap can hold it across the switch it runs.
// The agent knows nothing of it; rewrite_file_guarded covers the agent.
// Each agent folder has a lock of its own (its .vexaro_config.lock); the
// main home's is the one the constructor without a home takes. A linked
// home's folder is never created for its lock: a missing one throws.
class VexaroWriteLock {
  public:
    VexaroWriteLock();
    explicit VexaroWriteLock(const CodexHome& home);
    ~VexaroWriteLock();
    VexaroWriteLock(const VexaroWriteLock&) = delete;
    VexaroWriteLock& operator=(const VexaroWriteLock&) = delete;

    struct State;

  private:
    State* state_;
};

}  // namespace vexaro
