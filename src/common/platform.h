#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

// The one place where operating systems differ. Everything above it asks
// these functions and never tests the platform itself.
namespace vexaro::platform {

enum class Os { windows, macos, linux_other };

// The system the program runs on. Tests may pretend to be another one (see
// common/test_hooks.h) so the per-system command sequences can be checked
// against recording stubs.
Os os();

std::optional<std::string> env(const char* name);
std::string home_directory();
std::filesystem::path temp_directory();
bool is_writable_directory(const std::filesystem::path& dir);
std::filesystem::path executable_path();

// Runs program (looked up on PATH) with its arguments as separate items, no
// shell in between, and waits for it. Throws std::system_error when the
// program cannot be started; its exit status is returned, never judged.
struct CommandResult {
    int exit_code = 0;
    std::string output;  // standard output and error, when captured
};
CommandResult run_command(const std::vector<std::string>& argv, bool capture_output);
// The same with its output captured, for a program that might never answer:
// once limit has passed it is killed (with what it started, where the system
// allows) and the result is nullopt. Only the first limited_output_cap bytes
// of its output are kept; the rest is read and dropped, so a chatty program
// never stalls on a full pipe.
inline constexpr std::size_t limited_output_cap = 64 * 1024;
std::optional<CommandResult> run_command_limited(const std::vector<std::string>& argv,
                                                 std::chrono::milliseconds limit);

// Starts a process and does not wait for it. new_group: its own process
// group/session and no terminal (elsewhere than Windows its standard streams
// are the null device; on Windows it has no console), so it outlives this
// process and prints nothing over the user's prompt.
void start_detached(const std::vector<std::string>& argv, bool new_group);
// The same, with these variables (UTF-8 names and values) set in the child's
// environment on top of ours: how a script gets paths it should not hold in
// its own text.
void start_detached(const std::vector<std::string>& argv, bool new_group,
                    const std::vector<std::pair<std::string, std::string>>& extra_env);

// Asks the desktop to open a folder, file or URL with its default handler.
// Windows returns at once; elsewhere the opener command is waited for.
void open_with_default_handler(const std::string& target);

// Ends the whole process now: no handlers, no waiting for other threads.
[[noreturn]] void exit_now(int code);

// Sleeping goes through here so tests need not wait for real.
void sleep_for(std::chrono::milliseconds d);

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
bool write_file_atomic_if(const std::filesystem::path& path, std::string_view bytes,
                          bool owner_only, const std::optional<std::string>& expected);
// A test hook (TestHooks::before_replace) runs right before that last look
// and between the look and the rename.

// Removes temporary files that earlier writes of `target` left behind when
// they were killed before their rename, once they are old enough not to
// belong to a write still running. Never fails.
void remove_stale_temporaries(const std::filesystem::path& target) noexcept;

// An advisory lock on a file, held until destruction; blocks until granted.
// Keeps two processes from interleaving their read-modify-write cycles.
class FileLock {
  public:
    explicit FileLock(const std::filesystem::path& lock_path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    std::intptr_t handle_;
};

// A whole file mapped read-only at one address, for one-shot interfaces such
// as Ed25519 verification that cannot take a file in pieces. The pages belong
// to the system's file cache, not to the process's private memory. Throws
// std::system_error when the file cannot be opened or mapped.
class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    // The view is unmapped exactly once, by its owner.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {data_, size_}; }
    // Takes the pages read so far out of this process's resident set; any
    // later access brings them back from the file cache, unchanged. Safe to
    // call from another thread while bytes() is being read.
    void drop_resident_pages() const noexcept;

  private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::intptr_t handle_ = -1;  // the open file, where the system needs it kept
};

// Whether only the file's owner may read or write it, and that owner is the
// user this process runs as (a file a sudo run left behind, mode 600 or not,
// is read by someone else); nullopt where the system keeps access elsewhere
// than in mode bits (Windows: ACLs) or the file cannot be examined.
std::optional<bool> is_owner_only(const std::filesystem::path& path);
// Whether the file or folder itself (a symbolic link is not followed)
// belongs to the user this process runs as; nullopt where the system does
// not tell or it cannot be examined.
std::optional<bool> is_owned_by_current_user(const std::filesystem::path& path);

// "\r\n" on Windows, "\n" elsewhere.
std::string_view line_end();

bool stdin_is_terminal();
// One line from standard input without its line end; nullopt at end of input.
std::optional<std::string> read_line(bool echo);

// The name of a type as people write it (demangled where the compiler mangles).
std::string readable_type_name(const std::type_info& type);

// Switches the Windows console to UTF-8; nothing elsewhere. Never fails.
void prepare_console();

// What an interrupt (Ctrl-C) does from now on: nullopt restores the default;
// otherwise the message (may be empty) goes to standard output and the
// process ends at once with exit code 0. Keeps a console program's exit
// quiet where a question is being asked.
void set_interrupt_exit(const std::optional<std::string>& message);

}  // namespace vexaro::platform
