#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths and UTF-8 text. std::filesystem::path converts plain std::string
// through the ANSI code page on Windows, where Vietnamese letters in a user
// folder are lost or throw; these go through char8_t and are exact everywhere.
namespace vexaro {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace vexaro
