#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/seam.h"
#include "platform/system.h"

namespace vexaro {

// The tool server's answer to "is there a newer release?".
struct UpdateInfo {
    bool has_update = false;
    std::string current_version;
    std::string latest_version;
    bool force_update = false;
    std::string download_url;
    std::string changelog;
};

// Self-update: asking for a newer release, and downloading, checking and
// putting it in place. No state is kept between calls.
namespace AutoUpdateManager {

using ProgressCallback = std::function<void(int percent, long long downloaded, long long total)>;

// Three or four non-negative numbers; parts too large for long long
// saturate at its maximum. An empty or absent text gives 0, 0, 0.
std::vector<long long> parse_version(std::optional<std::string_view> text);
// Element by element; when one is a prefix of the other, the longer wins.
bool version_greater(const std::vector<long long>& a, const std::vector<long long>& b);

// The tool server's answer, or nullopt when none came or it made no
// sense (the reason is logged). Blocks up to 5 s to connect and 5 s per
// read; never throws. Asked as the system os (macOS, or else Windows);
// without it, as platform::os().
std::optional<UpdateInfo> check_update();
std::optional<UpdateInfo> check_update(platform::Os os);

// Downloads the release, checks its size and its Ed25519 signature,
// starts the replacement script and ends the process with exit code 0.
// Returns only by throwing, with a message for the user. on_progress runs
// on this thread after each block, only when the server announced a size.
// The program is replaced as the system os does it; without it, as
// platform::os() does.
void perform_download_and_update(const std::string& download_url,
                                 const ProgressCallback& on_progress = {});
void perform_download_and_update(platform::Os os, const std::string& download_url,
                                 const ProgressCallback& on_progress = {});
}  // namespace AutoUpdateManager

// The executable an update replaces, in place of the running program.
extern Seam<std::optional<std::filesystem::path>>& update_executable_seam;
// Whether a folder takes new files (the root user passes every permission
// check, so tests answer for the system).
extern Seam<std::function<bool(const std::filesystem::path&)>>& update_writable_check_seam;

}  // namespace vexaro
