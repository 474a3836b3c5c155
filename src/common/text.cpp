/*
 * Works on UTF-8 text held as plain bytes: decoding, trimming, case mapping, counting, line ends
 * and number layout. Most scanners step through a string with decode_utf8_at, which takes at least
 * one byte per call and so guarantees progress on damaged input. The trimming functions share two
 * helpers that measure the white space starting or ending at a byte offset. The functions keep no
 * state between calls.
 */
#include "common/text.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include <utf8proc.h>

#include "platform/platform.h"

namespace vexaro {

// i must be below s.size(): the failure result reports one byte taken even when none is left.
DecodedChar decode_utf8_at(std::string_view s, std::size_t i) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i);
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) return {U'\uFFFD', 1};
    return {static_cast<char32_t>(cp), static_cast<std::size_t>(n)};
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i);
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
        // Asks the library directly because decode_utf8_at turns errors into U+FFFD; a U+FFFD
        // properly encoded in the text is valid here.
        if (n <= 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

bool is_unicode_space(char32_t cp) {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // U+2000 to U+200A are the fixed-width spaces; U+200B, the zero-width space, lies just
            // outside and is not trimmed.
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::size_t space_len_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return is_unicode_space(c) ? 1 : 0;
    // Only a few lead bytes can start a multi-byte space; skip decoding otherwise.
    if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3) return 0;
    const auto d = decode_utf8_at(s, i);
    return is_unicode_space(d.cp) ? d.len : 0;
}

namespace {
// Length of the white space that ends at byte end (exclusive), at most one char.
std::size_t space_len_before(std::string_view s, std::size_t end) {
    if (end == 0) return 0;
    const auto c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) return is_unicode_space(c) ? 1 : 0;
    // Two and three bytes are enough, as no listed space takes four. The length must equal back,
    // so the character ends exactly at end. For U+3000 (E3 80 80), back 2 lands on a continuation
    // byte and gives 0, then back 3 matches.
    for (std::size_t back = 2; back <= 3 && back <= end; ++back) {
        if (space_len_at(s, end - back) == back) return back;
    }
    return 0;
}
}  // namespace

// The result points into s, so it is valid only as long as the caller's text.
std::string_view trim_view(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        const auto n = space_len_at(s, b);
        if (n == 0) break;
        b += n;
    }
    std::size_t e = s.size();
    // Stopping at b keeps the length from going below zero: for text that is all white space b is
    // already the size, and the result is empty.
    while (e > b) {
        const auto n = space_len_before(s, e);
        if (n == 0) break;
        e -= n;
    }
    return s.substr(b, e - b);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::string rtrim(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0) {
        const auto n = space_len_before(s, e);
        if (n == 0) break;
        e -= n;
    }
    return std::string(s.substr(0, e));
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool contains(std::string_view s, std::string_view needle) {
    return s.find(needle) != std::string_view::npos;
}

namespace {
// Maps one code point to one code point, so a mapping that needs several characters is not
// expanded. The byte length may still change, as the mapped character is encoded afresh.
template <typename Map>
std::string map_codepoints(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(map(c)));
            ++i;
            continue;
        }
        const auto d = decode_utf8_at(s, i);
        // The length tells the two cases apart: a real U+FFFD takes three bytes, a failed decode
        // reports one.
        if (d.cp == U'\uFFFD' && d.len == 1) {  // keep undecodable bytes as they are
            out.push_back(s[i]);
            ++i;
            continue;
        }
        utf8proc_uint8_t buf[4];
        const auto n = utf8proc_encode_char(map(static_cast<utf8proc_int32_t>(d.cp)), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
        i += d.len;
    }
    return out;
}
}  // namespace

std::string to_lower_unicode(std::string_view s) {
    return map_codepoints(s, [](utf8proc_int32_t c) { return utf8proc_tolower(c); });
}
std::string to_upper_unicode(std::string_view s) {
    return map_codepoints(s, [](utf8proc_int32_t c) { return utf8proc_toupper(c); });
}

std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& ch : out) {
        // Bytes of multi-byte characters are outside A to Z, so UTF-8 text passes through intact.
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

std::string utf8_prefix(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // Moves by whole characters, so the cut never splits one. An undecodable byte counts as one,
    // and an n beyond the end returns all of s.
    for (std::size_t k = 0; k < n && i < s.size(); ++k) i += decode_utf8_at(s, i).len;
    return std::string(s.substr(0, i));
}

std::size_t utf8_length(std::string_view s) {
    std::size_t i = 0, k = 0;
    while (i < s.size()) {
        i += decode_utf8_at(s, i).len;
        ++k;
    }
    return k;
}

std::string normalize_newlines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out.push_back('\n');
            // Skips the LF of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc" and not a text with
            // an extra blank line.
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string to_platform_newlines(std::string_view s) {
    return with_line_ends(s, platform::line_end());
}

// Expects LF-only text: a CR already there is copied, so CR LF input with a CR LF eol would come
// out as CR CR LF. Run normalize_newlines first where the input may be mixed.
std::string with_line_ends(std::string_view s, std::string_view eol) {
    if (eol == "\n") return std::string(s);
    std::string out;
    out.reserve(s.size() + s.size() / 32);
    for (char c : s) {
        if (c == '\n') {
            out += eol;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string group_thousands(long long n) {
    const bool neg = n < 0;
    // Negating n + 1 and adding the 1 back as unsigned avoids overflow for the smallest long long,
    // whose positive value does not fit. For -5 this is 4 + 1.
    std::string digits = std::to_string(neg ? -(n + 1) + 1ULL : static_cast<unsigned long long>(n));
    std::string out;
    const auto len = digits.size();
    for (std::size_t i = 0; i < len; ++i) {
        out.push_back(digits[i]);
        // Counts the digits still to come: in 1234567 six are left after the 1 and three after the
        // 4, so commas follow those two; none follows the 7.
        const auto left = len - i - 1;
        if (left > 0 && left % 3 == 0) out.push_back(',');
    }
    return neg ? "-" + out : out;
}

long long round_half_even(double ms) {
    // nearbyint honours the default rounding mode, which is to nearest, ties to even.
    return static_cast<long long>(std::nearbyint(ms));
}

std::string pad_to_width(std::string s, std::size_t width) {
    const auto len = utf8_length(s);
    // Pads by code points, not bytes, so accented letters do not shorten the column. Text already
    // at or over the width is returned uncut.
    if (len < width) s.append(width - len, ' ');
    return s;
}

}  // namespace vexaro
