#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vexaro {

// A copy of the agent's file could not be kept, so the write that would have
// replaced the file is not made: the user never loses a file unsaved.
class BackupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The two files of the agent that Vexaro rewrites.
enum class BackupKind { config, auth };

// How many copies of each kind the history keeps; older ones are removed.
inline constexpr std::size_t kBackupsKeptPerKind = 20;

struct BackupEntry {
    std::filesystem::path path;
    BackupKind kind = BackupKind::config;
    std::chrono::system_clock::time_point time;  // when the copy was taken
    std::uintmax_t size = 0;
};

// A copy's time as ISO 8601 UTC to the millisecond: "2026-12-15T14:25:01.123Z".
std::string backup_time_utc(std::chrono::system_clock::time_point t);

// CONFIG_DIR/vexaro_backups.
std::filesystem::path backup_directory();
// "config.toml" or "auth.json": the file a copy of that kind came from.
std::string_view backup_kind_name(BackupKind kind);
// Where a copy of that kind goes back to.
std::filesystem::path backup_target(BackupKind kind);
// The owner-only flag the agent's file of that kind is written with.
bool backup_target_owner_only(BackupKind kind);

// Keeps `bytes` as the newest copy of that kind: owner-only, written
// atomically, under a name later than every name in the history (the time
// to the millisecond, or just after the newest name when the clock is behind
// it), so name order is write order; then prunes the kind to
// kBackupsKeptPerKind, never the copy just written. Returns that copy's path.
// Throws BackupError with a Vietnamese message when it cannot be written.
std::filesystem::path save_backup(BackupKind kind, std::string_view bytes);

// What every writer of the agent's files calls right before replacing one:
// keeps `current` (the bytes about to be replaced) unless there is no file or
// the write would not change it. The path of the copy, when one was made.
std::optional<std::filesystem::path> backup_before_write(BackupKind kind,
                                                         const std::optional<std::string>& current,
                                                         std::string_view next);

// Every copy in the history, newest first, both kinds together. Files whose
// names the history did not give (temporaries, strays) are ignored.
std::vector<BackupEntry> list_backups();

// The copy's bytes; BackupError when it cannot be read.
std::string read_backup(const BackupEntry& entry);

}  // namespace vexaro
