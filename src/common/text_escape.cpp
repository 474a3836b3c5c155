// The escapes of the formats Vexaro writes text into: TOML basic strings,
// HTML and JavaScript string literals.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace vexaro {

std::string toml_basic_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        // Unsigned, because where char is signed a UTF-8 byte above 0x7F would be negative and be
        // taken for a control character below.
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

// Encodes cp as one to four bytes, six bits in each continuation byte. U+1EA1 takes the three-byte
// branch: E0|1, 80|3A, 80|21, giving E1 BA A1. It does not check cp itself; hex_scalar has already
// refused surrogates and values past U+10FFFF.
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
    // Too few characters left means no escape, and keeps the loop below inside s.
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
        // Callers pass at most 8 digits, so the value fits 32 bits without overflow.
        cp = cp * 16 + static_cast<char32_t>(d);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return cp;
}

}  // namespace

// Reads left to right once, so an escaped backslash never joins with the letter after it: the four
// characters \\\\n, two backslashes and an n behind them, are not taken for a line feed escape.
std::string toml_basic_unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has no letter after it and is copied as it is.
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
            // Steps over the backslash; the loop's own increment steps over the letter.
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
        // Copies only the backslash. The character after it is not a backslash, so the next pass
        // copies it plainly and "\q" comes out unchanged.
        out.push_back(s[i]);  // not an escape TOML knows: kept as written
    }
    return out;
}

// Escapes both kinds of quote, so the result fits element text and attribute values quoted either
// way. Call it once per value: a second call would escape the ampersands the first one wrote.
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

// The caller writes the surrounding quotes. Angle brackets become hex escapes, which JavaScript
// reads back as the same characters while the HTML parser sees no tag.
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
                // Covers the remaining control characters, so a tab becomes \x09. Bytes from 0x80
                // up are copied, which keeps UTF-8 text whole.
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

}  // namespace vexaro
