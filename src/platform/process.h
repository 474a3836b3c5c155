#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/seam.h"

// Other programs: run and waited for, run with a time limit, or started and
// left to themselves.
namespace vexaro::platform {

// Runs program (looked up on PATH) with its arguments as separate items, no
// shell in between, and waits for it. Throws std::system_error when the
// program cannot be started; its exit status is returned, never judged.
struct ProcessResult {
    int exit_code = 0;
    std::string output;  // standard output and error, when captured
};
ProcessResult run_process(const std::vector<std::string>& argv, bool capture_output);
// The same with its output captured, for a program that might never answer:
// once limit has passed it is killed (with what it started, where the system
// allows) and the result is nullopt. Only the first limited_output_cap bytes
// of its output are kept; the rest is read and dropped, so a chatty program
// never stalls on a full pipe.
inline constexpr std::size_t limited_output_cap = 64 * 1024;
[[nodiscard]] std::optional<ProcessResult> run_process_limited(const std::vector<std::string>& argv,
                                                               std::chrono::milliseconds limit);

// Runs program with its output dropped and waits at most limit for it. One
// still running by then is left to go on by itself (what it starts, an app,
// must outlive it) and the result is nullopt. Throws std::system_error when
// the program cannot be started.
[[nodiscard]] std::optional<int> run_process_waiting_at_most(const std::vector<std::string>& argv,
                                                             std::chrono::milliseconds limit);

// One line of the system's process table.
struct ProcessEntry {
    unsigned long pid = 0;
    unsigned long parent = 0;
    std::string name;  // the program's file name, "codex.exe"
};
// The processes running now (Windows: a snapshot of the system's table).
// Elsewhere the sequences name programs to pkill or killall and never ask,
// so the table is empty there. Tests supply their own (process_table_seam).
std::vector<ProcessEntry> process_table();
unsigned long current_process_id();

// Starts a process and does not wait for it. new_group: its own process
// group/session and no terminal (elsewhere than Windows its standard streams
// are the null device; on Windows a hidden console of its own, shared with
// what it runs), so it outlives this process and prints nothing over the
// user's prompt.
void start_detached(const std::vector<std::string>& argv, bool new_group);
// The same, with these variables (UTF-8 names and values) set in the child's
// environment on top of ours: how a script gets paths it should not hold in
// its own text.
void start_detached(const std::vector<std::string>& argv, bool new_group,
                    const std::vector<std::pair<std::string, std::string>>& extra_env);

// Asks the desktop to open a folder, file or URL with its default handler.
// Windows returns at once; elsewhere the opener command is waited for.
void open_with_default_handler(const std::string& target);

// The folder the system's own tools (taskkill, powershell, notepad, cmd, wsl) are
// started from, instead of the system's (Windows: GetSystemDirectoryW), so a
// test's recording stubs stand in for them.
extern Seam<std::optional<std::filesystem::path>>& system_directory_seam;
// The process table the restart looks through, instead of the system's.
extern Seam<std::function<std::vector<ProcessEntry>()>>& process_table_seam;

}  // namespace vexaro::platform
