#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexaro {

using Json = nlohmann::ordered_json;

// Parses text; nullopt when it is not UTF-8 JSON.
[[nodiscard]] std::optional<Json> parse_json(std::string_view text);

// A file that exists but could not be read whole: a directory, no
// permission, or an I/O error part-way. Never to be taken for an empty or a
// missing file, or its truncated contents would be written back.
class FileReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The whole file as bytes; nullopt when it does not exist. Throws
// FileReadError when it exists but cannot be read to its end.
[[nodiscard]] std::optional<std::string> read_file(const std::filesystem::path& path);
// The file as UTF-8 JSON; nullopt when missing or not JSON. Throws
// FileReadError like read_file.
[[nodiscard]] std::optional<Json> read_json_file(const std::filesystem::path& path);

// Two spaces of indent, ": " after names, non-ASCII as is, no final line break.
std::string dump_pretty(const Json& value);
void write_json_file(const std::filesystem::path& path, const Json& value, bool owner_only);

// One line, ", " and ": " as separators, non-ASCII as \u escapes (surrogate
// pairs beyond the BMP): the form the dashboard's JSON answers take.
std::string dump_ascii_spaced(const Json& value);

// The yes-or-no rule: absent, false, null, 0, "", [] and {} count as false.
[[nodiscard]] bool truthy(const Json& value);
[[nodiscard]] bool truthy_member(const Json& object, std::string_view key);
// Like truthy_member, but an absent member counts as true.
[[nodiscard]] bool truthy_member_default_true(const Json& object, std::string_view key);

// A text member; absent, null and non-text values count as "".
std::string text_member(const Json& object, std::string_view key);
// An integer member; absent and non-integer values give fallback.
long long int_member(const Json& object, std::string_view key, long long fallback);
[[nodiscard]] bool has_member(const Json& object, std::string_view key);

}  // namespace vexaro
