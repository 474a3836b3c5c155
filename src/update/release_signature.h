#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vexaro {

// Standard base64 (white space between groups is allowed); nullopt when the
// text is not base64.
std::optional<std::string> decode_base64(std::string_view text);

// The 64 bytes of an Ed25519 signature as the tool server publishes them:
// the raw bytes, or their base64 text with surrounding white space.
std::optional<std::string> decode_release_signature(std::string_view body);

// Whether signature (64 raw bytes) is a valid Ed25519 signature of the file's
// bytes under public_key (32 raw bytes). The file is mapped, not read into
// memory, and the pages already checked are handed back to the file cache as
// the check goes on, so a large release costs no resident memory. Throws
// std::system_error when the file cannot be read.
bool verify_file_signature(const std::filesystem::path& file, std::string_view signature,
                           std::string_view public_key);

}  // namespace vexaro
