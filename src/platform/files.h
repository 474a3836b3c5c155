#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/seam.h"

// Files written whole or not at all, and what a file's access allows.
namespace vexaro::platform {

// Writes bytes so that a reader, or the file left after a crash at any
// moment, is either the old file or the new one, whole: a temporary file
// beside the target is written, flushed and renamed over it. A symbolic link
// is written through to its target. owner_only gives read and write to the
// owner alone; otherwise an existing file keeps its mode.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes, bool owner_only);
// The same, only while the file still holds `expected` (nullopt: while it
// does not exist), compared by content: the new bytes never replace what
// another program wrote after the caller read the file. When it changed, the
// file is left as that program wrote it and the result is false; true once
// replaced. Where the system can swap two names atomically (Linux), the
// displaced file is checked once more after the swap and put back when it
// was not the expected one; elsewhere a write landing between the last look
// and the rename is still lost.
[[nodiscard]] bool write_file_atomic_if(const std::filesystem::path& path, std::string_view bytes,
                                        bool owner_only,
                                        const std::optional<std::string>& expected);
// A test hook (before_replace_seam) runs right before that last look
// and between the look and the rename.

// Removes temporary files that earlier writes of `target` left behind when
// they were killed before their rename, once they are old enough not to
// belong to a write still running. Never fails.
void remove_stale_temporaries(const std::filesystem::path& target) noexcept;

// A whole file's bytes; nullopt when it does not exist. Other errors throw
// std::system_error: an unreadable file never passes for a missing one.
// Others may write, rename, replace or delete the file while it is read
// (Windows: it is opened sharing read, write and delete), so the agent's own
// save of a file never fails because Vexaro is reading it.
[[nodiscard]] std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

[[nodiscard]] bool is_writable_directory(const std::filesystem::path& dir);

// Whether only the file's owner may read or write it, and that owner is the
// user this process runs as (a file a sudo run left behind, mode 600 or not,
// is read by someone else); on Windows, whether its ACL lets nobody but the
// user, SYSTEM and Administrators in, and the user owns it. nullopt when the
// file cannot be examined.
[[nodiscard]] std::optional<bool> is_owner_only(const std::filesystem::path& path);
// Whether the file or folder itself (a symbolic link is not followed)
// belongs to the user this process runs as; nullopt where the system does
// not tell or it cannot be examined.
[[nodiscard]] std::optional<bool> is_owned_by_current_user(const std::filesystem::path& path);

// Whether the path itself is a link (not followed): a symbolic link or, on
// Windows, any reparse point, a junction too.
[[nodiscard]] bool is_link(const std::filesystem::path& path);
// Closes a file or folder to everyone but the user: mode 600 or 700, or on
// Windows a protected ACL for the user, SYSTEM and Administrators, which
// what is made inside a folder inherits. The error; empty when done.
std::error_code restrict_to_owner(const std::filesystem::path& path);

// "\r\n" on Windows, "\n" elsewhere.
std::string_view line_end();

// The path made absolute against the current folder, its "." and ".." parts
// resolved, without touching the file system. On Windows this is the
// system's own reading (GetFullPathNameW): a network path ("\\server\share\…",
// WSL's "\\wsl.localhost\NAME\…") keeps both its leading separators, where
// std::filesystem::absolute and lexically_normal of MinGW's library take them
// for one root directory and give "\server\share\…" on the current drive.
// Throws std::system_error when it cannot be made absolute.
[[nodiscard]] std::filesystem::path absolute_path(const std::filesystem::path& path);

// Runs right before the checked write's last look (checked false) and
// between that look and the rename (checked true): a test plays another
// program writing at exactly those moments.
extern Seam<std::function<void(const std::filesystem::path&, bool checked)>>& before_replace_seam;
// Stands in for the system call that puts a written file in place and
// returns its error code (0: done), so a test can play every documented way
// it fails, half-done states included. replace false: a rename of
// replacement over target (Windows: MoveFileExW); true: a swap of the two
// that leaves the old file under backup (Windows: ReplaceFileW).
extern Seam<std::function<unsigned long(bool replace, const std::filesystem::path& replacement,
                                        const std::filesystem::path& target,
                                        const std::filesystem::path& backup)>>& put_in_place_seam;
// Runs while a file read whole (read_file_bytes) is open, so a test can play
// another program replacing it at that moment.
extern Seam<std::function<void(const std::filesystem::path&)>>& while_reading_seam;

}  // namespace vexaro::platform
