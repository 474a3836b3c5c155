#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/codex_home.h"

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
// The largest file the history copies, and so the largest file of the agent
// Vexaro replaces: no copy means no write. A real configuration or sign-in
// is a few kilobytes; this only keeps a runaway file from filling the disk
// twenty times over and every listing from reading it.
inline constexpr std::uintmax_t kBackupMaxBytes = 16 * 1024 * 1024;
// kBackupMaxBytes in words, for messages.
inline constexpr std::string_view kBackupMaxText = "16 MiB";

struct BackupEntry {
    std::filesystem::path path;
    BackupKind kind = BackupKind::config;
    std::chrono::system_clock::time_point time;  // when the copy was taken
    std::uintmax_t size = 0;
};

// A copy's time as ISO 8601 UTC to the millisecond: "2026-12-15T14:25:01.123Z".
std::string backup_time_utc(std::chrono::system_clock::time_point t);

// CONFIG_DIR/vexaro_backups. Every function without a home works on the
// main one; a linked home keeps its copies in its own vexaro_backups, under
// its own lock.
std::filesystem::path backup_directory();
std::filesystem::path backup_directory(const CodexHome& home);
// "config.toml" or "auth.json": the file a copy of that kind came from.
std::string_view backup_kind_name(BackupKind kind);
// Where a copy of that kind goes back to.
std::filesystem::path backup_target(BackupKind kind);
std::filesystem::path backup_target(const CodexHome& home, BackupKind kind);
// The owner-only flag the agent's file of that kind is written with.
bool backup_target_owner_only(BackupKind kind);

// Keeps `bytes` as the newest copy of that kind: owner-only, written
// atomically, under a name later than every name in the history (the time
// to the millisecond, or just after the newest name when the clock is behind
// it), so name order is write order. When the newest copy of that kind holds
// these very bytes already, no copy is made and that copy's path is returned
// instead: failed writes retried over and over must not push older, different
// copies out of the history. Never prunes: see prune_backups. Throws
// BackupError with a Vietnamese message when the copy cannot be kept (bytes
// over kBackupMaxBytes, a folder that is a link, belongs to another user or
// cannot be read or written).
std::filesystem::path save_backup(BackupKind kind, std::string_view bytes);
std::filesystem::path save_backup(const CodexHome& home, BackupKind kind, std::string_view bytes);

// Removes the oldest copies of that kind beyond kBackupsKeptPerKind, never
// one named in `keep` (they hold places of their own). Called only once the
// write the newest copy was made for has replaced the file: a write that
// fails must leave the history as it was. Never fails.
void prune_backups(BackupKind kind, const std::vector<std::filesystem::path>& keep) noexcept;
void prune_backups(const CodexHome& home, BackupKind kind,
                   const std::vector<std::filesystem::path>& keep) noexcept;

// What every writer of the agent's files calls right before replacing one:
// keeps `current` (the bytes about to be replaced) unless there is no file or
// the write would not change it. The path of the copy that holds them, when
// one was needed.
std::optional<std::filesystem::path> backup_before_write(BackupKind kind,
                                                         const std::optional<std::string>& current,
                                                         std::string_view next);
std::optional<std::filesystem::path> backup_before_write(const CodexHome& home, BackupKind kind,
                                                         const std::optional<std::string>& current,
                                                         std::string_view next);

// What rewrite_with_backup did.
struct BackedUpWrite {
    bool replaced = false;                      // the new bytes are in place
    std::optional<std::filesystem::path> copy;  // the copy of what they replaced
};

// rewrite_file_guarded over the agent's file of that kind, with its history:
// `rewrite` gets the file's bytes and returns the new ones (nullopt: no
// change), and may throw to refuse; the bytes it replaces are kept first
// (backup_before_write), and the history is pruned only once the new bytes
// are in place, never removing a copy named in `keep` (a restore's source).
BackedUpWrite rewrite_with_backup(
    BackupKind kind,
    const std::function<std::optional<std::string>(const std::optional<std::string>& current)>&
        rewrite,
    const std::vector<std::filesystem::path>& keep = {});
BackedUpWrite rewrite_with_backup(
    const CodexHome& home, BackupKind kind,
    const std::function<std::optional<std::string>(const std::optional<std::string>& current)>&
        rewrite,
    const std::vector<std::filesystem::path>& keep = {});

// Every copy in the history, newest first, both kinds together. Files whose
// names the history did not give (temporaries, strays, names of a year no
// clock should show) are ignored. Throws BackupError when the folder is
// there but cannot be listed, or is one the history refuses to write into.
std::vector<BackupEntry> list_backups();
std::vector<BackupEntry> list_backups(const CodexHome& home);

// The copy's bytes; BackupError when it cannot be read or is larger than
// kBackupMaxBytes (such a copy is never read whole).
std::string read_backup(const BackupEntry& entry);

}  // namespace vexaro
