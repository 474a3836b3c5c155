#include "codex/toml_check.h"

#include <algorithm>
#include <cstddef>

#include "codex/toml_document.h"

namespace vexaro {

namespace {

// Far beyond anything people write, far below what the parser's recursion
// can take on a 1 MiB stack.
constexpr std::size_t kMaxNesting = 128;

// End of a string that starts at i with quote, honouring the escapes of basic
// strings. Single-line strings also end at a line feed: the parser rejects
// them there, and the scan must not run on into the rest of the file.
std::size_t skip_string(std::string_view s, std::size_t i) {
    const char quote = s[i];
    const bool basic = quote == '"';
    const bool multi = s.substr(i, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''");
    i += multi ? 3 : 1;
    while (i < s.size()) {
        const char c = s[i];
        if (basic && c == '\\') {
            i += 2;
            continue;
        }
        if (!multi && c == '\n') return i;
        if (c == quote) {
            if (!multi) return i + 1;
            if (s.substr(i, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''")) {
                // A closing run may hold up to two more quotes that belong to the content.
                std::size_t end = i + 3;
                while (end < s.size() && end < i + 5 && s[end] == quote) ++end;
                return end;
            }
        }
        ++i;
    }
    return i;
}

// One linear pass outside strings and comments: the dotted parts of one key
// (counted from the last "=", ",", line feed) and the open "[" and "{".
// Gives where the bound is first exceeded, or npos when it never is.
std::size_t too_deep_at(std::string_view s) {
    std::size_t dots = 0;
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        switch (c) {
            case '"':
            case '\'':
                i = skip_string(s, i);
                continue;
            case '#':
                while (i < s.size() && s[i] != '\n') ++i;
                continue;
            case '.':
                if (++dots > kMaxNesting) return i;
                break;
            case '=':
            case ',':
            case '\n':
                dots = 0;
                break;
            case '[':
            case '{':
                if (++depth > kMaxNesting) return i;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
        ++i;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<toml::table> parse_toml(std::string_view text, TomlError* error) {
    if (const auto at = too_deep_at(text); at != std::string_view::npos) {
        if (error) {
            error->description = "nested too deeply";
            error->line =
                1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
        }
        return std::nullopt;
    }
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        if (error) {
            error->description = std::string(e.description());
            error->line = e.source().begin.line;
        }
        return std::nullopt;
    }
}

bool is_valid_toml(std::string_view text, std::string* error) {
    TomlError problem;
    if (parse_toml(text, &problem)) return true;
    if (error) *error = problem.description;
    return false;
}

}  // namespace vexaro
