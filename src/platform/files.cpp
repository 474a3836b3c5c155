// What writing files has in common on every system.
#include "platform/files.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files_detail.h"
#include "platform/system.h"

namespace vexaro::platform {

// Both public writes end in the per-system write_checked, which for a conditional write calls back
// into still_holds once the temporary file is complete, just before the rename. Reads go through
// the same read_if_exists that still_holds compares with.
VEXARO_SEAM(Seam<std::function<void(const std::filesystem::path&, bool)>>, before_replace_seam);
VEXARO_SEAM(
    Seam<std::function<unsigned long(bool, const std::filesystem::path&,
                                     const std::filesystem::path&, const std::filesystem::path&)>>,
    put_in_place_seam);
VEXARO_SEAM(Seam<std::function<void(const std::filesystem::path&)>>, while_reading_seam);

namespace fs = std::filesystem;

// A missing file reads as nullopt and an empty one as "", so the two never match each other. A
// read error throws through here, leaving the caller to remove its temporary file.
bool detail::still_holds(const fs::path& target, const std::optional<std::string>& expected) {
    const auto hook = before_replace_seam.get();
    if (hook) hook(target, false);
    // Content, not time stamps: a rewrite within the clock's resolution
    // keeps the time, and a touch changes nothing.
    if (detail::read_if_exists(target) != expected) return false;
    if (hook) hook(target, true);
    return true;
}

std::optional<std::string> read_file_bytes(const fs::path& path) {
    return detail::read_if_exists(path);
}

std::string_view line_end() { return running_os() == Os::windows ? "\r\n" : "\n"; }

// The outer nullopt skips the content check, so the result carries no news.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes, bool owner_only) {
    (void)detail::write_checked(path, bytes, owner_only, std::nullopt);
}

bool write_file_atomic_if(const std::filesystem::path& path, std::string_view bytes,
                          bool owner_only, const std::optional<std::string>& expected) {
    // An expected of nullopt becomes a filled outer optional holding nullopt: the file must not
    // exist, rather than no check.
    return detail::write_checked(path, bytes, owner_only,
                                 std::optional<std::optional<std::string>>(expected));
}

}  // namespace vexaro::platform
