#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexaro {

// One decoded code point and how many bytes it took. Bytes that are not valid
// UTF-8 decode one at a time as U+FFFD, so scanners never stall on bad input.
struct DecodedChar {
    char32_t cp;
    std::size_t len;
};
DecodedChar decode_utf8_at(std::string_view s, std::size_t i);

[[nodiscard]] bool is_valid_utf8(std::string_view s);

// The white space of trimming and of the config rules: ASCII white space,
// the C0 separators and every Unicode space character.
[[nodiscard]] bool is_unicode_space(char32_t cp);

// Length in bytes of the white space starting at i (0 when none).
std::size_t space_len_at(std::string_view s, std::size_t i);

std::string_view trim_view(std::string_view s);
std::string trim(std::string_view s);
std::string rtrim(std::string_view s);

[[nodiscard]] bool starts_with(std::string_view s, std::string_view prefix);
[[nodiscard]] bool ends_with(std::string_view s, std::string_view suffix);
[[nodiscard]] bool contains(std::string_view s, std::string_view needle);

// Unicode lower-casing (names may hold Vietnamese letters).
std::string to_lower_unicode(std::string_view s);
std::string to_lower_ascii(std::string_view s);
std::string to_upper_unicode(std::string_view s);

// The first n code points of s.
std::string utf8_prefix(std::string_view s, std::size_t n);
std::size_t utf8_length(std::string_view s);
// s with blanks after it up to width code points: the columns of a list.
std::string pad_to_width(std::string s, std::size_t width);

// CR LF and lone CR become LF.
std::string normalize_newlines(std::string_view s);
// LF becomes the platform's line end.
std::string to_platform_newlines(std::string_view s);
// The same with `eol` in place of every LF.
std::string with_line_ends(std::string_view s, std::string_view eol);

// Content of a TOML basic string: no value can end its string.
std::string toml_basic_escape(std::string_view s);
// The value that TOML basic-string content stands for. An escape TOML does
// not know is kept as written.
std::string toml_basic_unescape(std::string_view s);

std::string html_escape(std::string_view s);
// Body of a JavaScript string literal in single or double quotes.
std::string js_string_escape(std::string_view s);

// 1234567 -> "1,234,567"
std::string group_thousands(long long n);

// Whole milliseconds, halves to the even neighbour.
long long round_half_even(double ms);

}  // namespace vexaro
