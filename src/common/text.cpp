#include "common/text.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include <utf8proc.h>

#include "platform/platform.h"

namespace vexaro {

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
    for (std::size_t back = 2; back <= 3 && back <= end; ++back) {
        if (space_len_at(s, end - back) == back) return back;
    }
    return 0;
}
}  // namespace

std::string_view trim_view(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        const auto n = space_len_at(s, b);
        if (n == 0) break;
        b += n;
    }
    std::size_t e = s.size();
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
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

std::string utf8_prefix(std::string_view s, std::size_t n) {
    std::size_t i = 0;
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
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string to_platform_newlines(std::string_view s) {
    const auto eol = platform::line_end();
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

std::string toml_basic_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04X", c);
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
    return out;
}

namespace {

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The code point of n hexadecimal digits at s[i], when they are there and
// name a Unicode scalar value.
std::optional<char32_t> hex_scalar(std::string_view s, std::size_t i, std::size_t n) {
    if (i + n > s.size()) return std::nullopt;
    char32_t cp = 0;
    for (std::size_t k = i; k < i + n; ++k) {
        const char c = s[k];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        cp = cp * 16 + static_cast<char32_t>(d);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return cp;
}

}  // namespace

std::string toml_basic_unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out.push_back(s[i]);
            continue;
        }
        const char e = s[i + 1];
        const char* simple = nullptr;
        switch (e) {
            case '\\':
                simple = "\\";
                break;
            case '"':
                simple = "\"";
                break;
            case 'b':
                simple = "\b";
                break;
            case 't':
                simple = "\t";
                break;
            case 'n':
                simple = "\n";
                break;
            case 'f':
                simple = "\f";
                break;
            case 'r':
                simple = "\r";
                break;
            case 'e':
                simple = "\x1B";
                break;
            default:
                break;
        }
        if (simple) {
            out += simple;
            ++i;
            continue;
        }
        if (e == 'u' || e == 'U') {
            const std::size_t n = e == 'u' ? 4 : 8;
            if (const auto cp = hex_scalar(s, i + 2, n)) {
                append_utf8(out, *cp);
                i += 1 + n;
                continue;
            }
        }
        out.push_back(s[i]);  // not an escape TOML knows: kept as written
    }
    return out;
}

std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string js_string_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\'':
                out += "\\'";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '<':
                out += "\\x3C";
                break;  // never "</script>" or "<!--"
            case '>':
                out += "\\x3E";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
    return out;
}

std::string group_thousands(long long n) {
    const bool neg = n < 0;
    std::string digits = std::to_string(neg ? -(n + 1) + 1ULL : static_cast<unsigned long long>(n));
    std::string out;
    const auto len = digits.size();
    for (std::size_t i = 0; i < len; ++i) {
        out.push_back(digits[i]);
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
    if (len < width) s.append(width - len, ' ');
    return s;
}

}  // namespace vexaro
