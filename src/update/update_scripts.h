#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexaro {

// Every file an update touches, worked out once per download.
struct UpdatePaths {
    std::filesystem::path current_exe;
    std::filesystem::path exe_dir;
    std::string exe_name;  // file name without its extension
    std::string ext;       // with its dot, or the platform's default
    std::filesystem::path work_dir;
    long long timestamp = 0;  // whole Unix seconds
    std::filesystem::path temp_exe;
    std::filesystem::path backup_exe;
    std::filesystem::path batch_script;  // used on Windows
    std::filesystem::path sh_script;     // used everywhere else
    std::filesystem::path update_log_file;
};

// exe_dir_writable picks the program's own folder as work_dir; otherwise the
// temporary-files directory takes the download, the backup and the script.
UpdatePaths make_update_paths(const std::filesystem::path& current_exe, bool windows,
                              bool exe_dir_writable, const std::filesystem::path& temp_dir,
                              long long timestamp);

// An application bundle of macOS that holds the running executable
// (…/Name.app/Contents/MacOS/exe), and where its swap keeps its files.
struct BundlePaths {
    std::filesystem::path bundle;         // …/Name.app
    std::filesystem::path backup_bundle;  // beside it: Name_backup_v{version}.app
    std::filesystem::path staging_dir;    // beside it, hidden: the unpacked archive
};
std::optional<BundlePaths> find_app_bundle(const UpdatePaths& paths);

// UTF-8 text of a path, the same on every system.
std::string path_text(const std::filesystem::path& p);

// A single-quoted shell word; an embedded ' is written '\''.
std::string sh_quote(std::string_view text);

// The batch script run by cmd.exe: CR LF line ends, no byte-order mark,
// ASCII only. It finds its paths in the environment variables that
// batch_script_environment names, which the script's process must be given.
std::string make_batch_script(const UpdatePaths& paths);
std::vector<std::pair<std::string, std::string>> batch_script_environment(const UpdatePaths& paths);
// The shell script run by /bin/bash that puts the new file in place.
std::string make_shell_script(const UpdatePaths& paths);
// The shell script for a ZIP release on macOS: unpacks the archive beside the
// bundle and swaps the whole bundle, keeping the old one as a backup.
std::string make_bundle_shell_script(const UpdatePaths& paths, const BundlePaths& bundle);

}  // namespace vexaro
