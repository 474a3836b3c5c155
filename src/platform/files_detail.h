#pragma once

// What the two sides of the file writes share; nothing above the platform
// layer uses it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vexaro::platform::detail {

// The file's bytes; nullopt when it does not exist. Other errors throw: an
// unreadable file must never pass for a missing one. Others may write,
// rename or delete the file while it is read. One per system.
[[nodiscard]] std::optional<std::string> read_if_exists(const std::filesystem::path& path);

// How old a temporary file left by an earlier write must be before it is
// tidied away: a younger one may belong to a write going on right now.
inline constexpr auto kStaleTemporaryAge = std::chrono::minutes(10);

// The checked write's last look before its rename: whether target still
// holds `expected` (nullopt: does not exist). The test hook
// (before_replace_seam) runs before the look and, when the file still
// holds it, after the look.
[[nodiscard]] bool still_holds(const std::filesystem::path& target,
                               const std::optional<std::string>& expected);

// The atomic write both public writes share. expected: nothing for a plain
// write; otherwise the content the file must still hold (nullopt: must not
// exist) to be replaced. One per system.
[[nodiscard]] bool write_checked(const std::filesystem::path& path, std::string_view bytes,
                                 bool owner_only,
                                 const std::optional<std::optional<std::string>>& expected);

}  // namespace vexaro::platform::detail
