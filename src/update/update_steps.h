#pragma once
// The self-update's steps, private to update/: the download with its
// signature, and the hand-over to the script that puts the release in place.

#include <filesystem>
#include <string>

#include "update/auto_update.h"
#include "update/update_scripts.h"

namespace vexaro::update_detail {

// Raised for every refusal: the message is what the user reads.
[[noreturn]] void fail(const std::string& message);
std::string errno_text(int err);
std::string user_agent();
// Whether a folder takes new files (a test answers for the system).
bool is_writable_directory(const std::filesystem::path& dir);

// ---- the download
// Streams the release into temp_exe; returns the number of bytes written.
long long download_release(const std::string& url, const std::filesystem::path& temp_exe,
                           const AutoUpdateManager::ProgressCallback& on_progress);
// Keeps the download only when its signature is the release key's; otherwise
// deletes it and refuses with a message for the user.
void check_authenticity(const std::string& download_url, const std::filesystem::path& temp_exe);

// ---- the hand-over
// Step one of an update: every path, from one look at the clock, laid out
// as the system os keeps them.
UpdatePaths current_update_paths(platform::Os os);
// Checked before anything is downloaded: a script that cannot replace the
// program would report nothing and leave the download behind.
void require_replaceable_program(const UpdatePaths& p);
// Starts the script that puts the checked download in place (the system
// os's way) and ends this process; returns only by throwing.
[[noreturn]] void install_release(platform::Os os, const UpdatePaths& p,
                                  const std::string& download_url);

}  // namespace vexaro::update_detail
