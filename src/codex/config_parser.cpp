#include "codex/config_parser.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/json_file.h"
#include "common/settings.h"
#include "common/text.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace vexaro {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kFreshConfig = "# Codex Configuration";
constexpr std::string_view kProviderHeader = "[model_providers.morvane]";

// Every scanner below moves forward only, or back over one run of white
// space, so that parsing stays linear however hostile a hand-edited file is.

std::string path_text(const fs::path& p) {
    const auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

bool has_at(std::string_view s, std::size_t i, std::string_view lit) {
    return i <= s.size() && s.substr(i).starts_with(lit);
}

bool is_quote(char c) { return c == '"' || c == '\''; }

std::size_t skip_space(std::string_view s, std::size_t i) {
    while (std::size_t n = space_len_at(s, i)) i += n;
    return i;
}

// Length of the white-space character that ends at byte end, 0 when none.
// Multi-byte spaces start with a lead byte, which no valid sequence holds
// inside it, so looking backwards agrees with decoding forwards.
std::size_t space_len_ending_at(std::string_view s, std::size_t end) {
    if (end == 0) return 0;
    if (static_cast<unsigned char>(s[end - 1]) < 0x80) return space_len_at(s, end - 1);
    for (std::size_t back = 2; back <= 3 && back <= end; ++back) {
        if (space_len_at(s, end - back) == back) return back;
    }
    return 0;
}

// True when only white space stands between a line start and pos. A run of
// blank lines is walked once, by the key that follows it, never per line.
bool at_line_start(std::string_view s, std::size_t pos) {
    while (pos > 0) {
        if (s[pos - 1] == '\n') return true;
        const auto n = space_len_ending_at(s, pos);
        if (n == 0) return false;
        pos -= n;
    }
    return true;
}

// Position of the next byte c at or after a position. Remembers its last
// answer, so a quote that never comes is searched for once, not once per
// candidate, as long as the queries move forward.
class NextByte {
  public:
    NextByte(std::string_view s, char c) : s_(s), c_(c) {}
    std::size_t at_or_after(std::size_t from) {
        if (from >= from_ && from <= pos_) return pos_;
        from_ = from;
        pos_ = npos;
        if (from < s_.size()) {
            const void* hit = std::memchr(s_.data() + from, c_, s_.size() - from);
            if (hit) pos_ = static_cast<std::size_t>(static_cast<const char*>(hit) - s_.data());
        }
        return pos_;
    }

  private:
    std::string_view s_;
    char c_;
    std::size_t from_ = npos;
    std::size_t pos_ = 0;
};

class NextQuote {
  public:
    explicit NextQuote(std::string_view s) : dq_(s, '"'), sq_(s, '\'') {}
    std::size_t at_or_after(std::size_t from) {
        return std::min(dq_.at_or_after(from), sq_.at_or_after(from));
    }

  private:
    NextByte dq_;
    NextByte sq_;
};

struct Assignment {
    std::string_view value;
    std::size_t end;  // just past the closing quote
};

// At pos (right after a key): optional space, "=", optional space, then a
// quote, one or more non-quote characters and a quote of either kind.
std::optional<Assignment> quoted_assignment_at(std::string_view s, std::size_t pos,
                                               NextQuote& quotes) {
    std::size_t i = skip_space(s, pos);
    if (i >= s.size() || s[i] != '=') return std::nullopt;
    i = skip_space(s, i + 1);
    if (i >= s.size() || !is_quote(s[i])) return std::nullopt;
    const std::size_t begin = i + 1;
    const std::size_t close = quotes.at_or_after(begin);
    if (close == npos || close == begin) return std::nullopt;
    return Assignment{s.substr(begin, close - begin), close + 1};
}

// The first assignment of key that starts a line, after optional space.
std::optional<std::string> line_key_value(std::string_view s, std::string_view key) {
    NextQuote quotes(s);
    for (std::size_t k = s.find(key); k != npos; k = s.find(key, k + 1)) {
        if (!at_line_start(s, k)) continue;
        if (auto a = quoted_assignment_at(s, k + key.size(), quotes)) return trim(a->value);
    }
    return std::nullopt;
}

// Every base_url assignment counts, even as the tail of a longer key or in a
// comment; a remote endpoint is preferred over a local one, the later over
// the earlier.
std::string base_url_value(std::string_view s) {
    constexpr std::string_view key = "base_url";
    NextQuote quotes(s);
    std::optional<std::string_view> last;
    std::optional<std::string_view> last_remote;
    std::size_t from = 0;
    while (from <= s.size()) {
        const std::size_t k = s.find(key, from);
        if (k == npos) break;
        auto a = quoted_assignment_at(s, k + key.size(), quotes);
        if (!a) {
            from = k + 1;
            continue;
        }
        const auto value = trim_view(a->value);
        last = value;
        if (!contains(value, "localhost") && !contains(value, "127.0.0.1")) last_remote = value;
        from = a->end;  // matches never overlap
    }
    if (last_remote && !last_remote->empty()) return std::string(*last_remote);
    return last ? std::string(*last) : std::string();
}

// The first name assignment after "[model_providers.morvane]" and before the
// next "[", from the first header that has one.
std::string provider_name_value(std::string_view s) {
    constexpr std::string_view key = "name";
    NextQuote quotes(s);
    NextByte brackets(s, '[');
    std::size_t from = 0;
    while (true) {
        const std::size_t h = s.find(kProviderHeader, from);
        if (h == npos) return {};
        const std::size_t body = h + kProviderHeader.size();
        const std::size_t stop = brackets.at_or_after(body);
        // Only the body is searched, so headers without a name cost their
        // own stretch of text and no more.
        const std::string_view region = s.substr(0, stop == npos ? s.size() : stop);
        for (std::size_t k = region.find(key, body); k != npos; k = region.find(key, k + 1)) {
            if (auto a = quoted_assignment_at(s, k + key.size(), quotes)) return trim(a->value);
        }
        if (stop == npos) return {};
        from = stop;
    }
}

}  // namespace

std::optional<BearerMatch> find_bearer_header(std::string_view text, std::size_t from) {
    constexpr std::string_view key = "Authorization";
    constexpr std::string_view scheme = "Bearer";
    if (from > text.size()) return std::nullopt;
    for (std::size_t a = text.find(key, from); a != npos; a = text.find(key, a + 1)) {
        std::size_t i = skip_space(text, a + key.size());
        if (i >= text.size() || text[i] != '=') continue;
        i = skip_space(text, i + 1);
        if (i >= text.size() || !is_quote(text[i])) continue;
        if (!has_at(text, i + 1, scheme)) continue;
        const std::size_t after_scheme = i + 1 + scheme.size();
        const std::size_t key_begin = skip_space(text, after_scheme);
        if (key_begin == after_scheme) continue;
        // Stepping by byte is safe: no byte inside a multi-byte character
        // looks like a quote, a brace, a backslash or the start of a space.
        // Inside double quotes the key is TOML basic-string content, so an
        // escape (\" or \\ above all) belongs to it: a key saved with a quote
        // in it must still be found, or no later key could replace it.
        const bool basic = text[i] == '"';
        std::size_t j = key_begin;
        while (j < text.size() && !is_quote(text[j]) && text[j] != '}' &&
               space_len_at(text, j) == 0) {
            if (basic && text[j] == '\\' && j + 1 < text.size() && text[j + 1] != '\n' &&
                space_len_at(text, j + 1) == 0) {
                j += 2;
                continue;
            }
            ++j;
        }
        if (j == key_begin || j >= text.size() || !is_quote(text[j])) continue;
        return BearerMatch{i, key_begin, j, j + 1};
    }
    return std::nullopt;
}

std::string read_config() {
    ensure_config_dir();
    return read_config(main_codex_home());
}

std::string read_config(const CodexHome& home) {
    const auto path = home.config_path();
    if (!fs::exists(path)) {
        std::string fresh(kFreshConfig);
        fresh += home.line_end;
        platform::write_file_atomic(path, fresh, /*owner_only=*/false);
        return std::string(kFreshConfig) + "\n";
    }
    std::optional<std::string> bytes;
    try {
        bytes = read_file(path);
    } catch (const FileReadError& e) {
        throw FileReadError(std::string("Không đọc được file cấu hình (") + e.what() + ")");
    }
    if (!bytes) throw FileReadError("Không đọc được file cấu hình: " + path_text(path));
    return config_text(bytes, path);
}

std::string config_text(const std::optional<std::string>& bytes) {
    return config_text(bytes, locations().CONFIG_PATH);
}

std::string config_text(const std::optional<std::string>& bytes, const fs::path& shown_path) {
    if (!bytes) return std::string(kFreshConfig) + "\n";
    if (!is_valid_utf8(*bytes)) {
        throw std::runtime_error("File cấu hình không phải văn bản UTF-8: " +
                                 path_text(shown_path));
    }
    std::string_view text = *bytes;
    // Editors on Windows like to prepend a byte-order mark; the rules must
    // still see a key on the first line as starting that line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return normalize_newlines(text);
}

ParsedConfig parse_codex_config(std::optional<std::string_view> content) {
    std::string owned;
    if (!content) {
        owned = read_config();
        content = owned;
    }
    const std::string_view s = *content;

    ParsedConfig cfg;
    cfg.model = line_key_value(s, "model").value_or("");
    if (auto provider = line_key_value(s, "model_provider")) {
        cfg.model_provider = std::move(*provider);
        cfg.is_official = false;
    } else {
        cfg.is_official = true;
    }
    cfg.service_tier = line_key_value(s, "service_tier").value_or("");
    cfg.model_reasoning_effort = line_key_value(s, "model_reasoning_effort").value_or("");
    cfg.base_url = base_url_value(s);
    cfg.name = provider_name_value(s);
    if (auto bearer = find_bearer_header(s, 0)) {
        const auto raw = s.substr(bearer->key_begin, bearer->key_end - bearer->key_begin);
        // The key as the agent reads it: a basic string's escapes decoded.
        cfg.api_key = s[bearer->open_quote] == '"' ? toml_basic_unescape(raw) : std::string(raw);
    }
    cfg.raw_content = std::string(s);
    return cfg;
}

}  // namespace vexaro
