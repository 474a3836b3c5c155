// The configuration rewrites against toml++ as the oracle. The input is a
// configuration text, then (after a byte 0xFF) a key. Three rewrites run on
// it: dropping the provider tables, the key rewrite, and a whole profile
// switch. For each: a file that was TOML stays TOML (or the rewrite refuses
// and leaves the file as it was), and the lines no rule touches are still
// there, in order.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codex/config_parser.h"
#include "codex/switcher.h"
#include "codex/toml_check.h"
#include "common/json_file.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "platform/platform.h"

using namespace vexaro;

namespace {

// toml++ through the same depth bound as the program: a file nested deep
// enough to overflow the parser's recursion counts as not TOML.
bool parses(std::string_view text) { return is_valid_toml(text); }

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Whether every line of `before` that keep(index, line) accepts appears in
// `after`, in order. Blanks at line ends may go: the rewrites trim the text's end.
template <typename Keep>
bool kept_in_order(std::string_view before, std::string_view after, Keep keep) {
    const auto a = lines_of(after);
    std::size_t j = 0;
    std::size_t index = 0;
    for (auto line : lines_of(before)) {
        if (!keep(index++, line)) continue;
        while (j < a.size() && rtrim(a[j]) != rtrim(line)) ++j;
        if (j == a.size()) return false;
        ++j;
    }
    return true;
}

// The three assignments the switch rewrites: model (however spaced before
// its "="), model_provider and service_tier.
bool rewritten_by_switch(std::string_view line) {
    const auto t = trim_view(line);
    if (t.starts_with("model_provider") || t.starts_with("service_tier")) return true;
    if (!t.starts_with("model")) return false;
    std::size_t i = 5;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    return i < t.size() && t[i] == '=';
}

// Indexes of the lines that some bearer header reaches into, from its word
// "Authorization" to its closing quote. The blanks of a header may run over
// line ends (as in the parser), so its key can stand on a line of its own.
std::vector<bool> bearer_lines(std::string_view text) {
    std::vector<std::size_t> breaks;  // positions of the line feeds
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') breaks.push_back(i);
    }
    std::vector<bool> marked(breaks.size() + 1, false);
    auto line_at = [&](std::size_t pos) {
        return static_cast<std::size_t>(std::lower_bound(breaks.begin(), breaks.end(), pos) - breaks.begin());
    };
    std::size_t from = 0;
    while (auto m = find_bearer_header(text, from)) {
        const auto start = text.rfind("Authorization", m->open_quote);
        for (std::size_t l = line_at(start), last = line_at(m->match_end - 1); l <= last; ++l) marked[l] = true;
        from = m->match_end;
    }
    return marked;
}

const std::string kCatalogue = R"({"version": "1", "servers": {
  "relay": {"name": "Relay \"R\"", "endpoint": "https://relay.invalid/v1", "model": "gpt-5.5",
            "service_tier": "fast", "default_api_key": "sk-relay", "allowed_roles": ["public"]},
  "official": {"name": "Official", "model": "gpt-5.6", "service_tier": "default"}}})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto dir = fuzz::codex_dir();
    const auto [text_part, key] = fuzz::split2(std::string_view(reinterpret_cast<const char*>(data), size));
    // The rules see what the reader gives them: UTF-8 with LF line ends.
    if (!is_valid_utf8(text_part)) return 0;
    // A byte-order mark is kept aside by the rewrites and put back; the
    // oracle below compares lines, so it starts without one.
    std::string_view body = text_part;
    while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const std::string text = normalize_newlines(body);
    const bool was_toml = parses(text);

    // 1. Dropping the provider tables: pure text in, text out. It works on
    // lines, so a "[x]" line inside a multi-line value is a header to it; the
    // switch below checks the result as TOML before writing.
    (void)remove_model_providers_section(text);

    // 2. The key rewrite, through the real file.
    platform::write_file_atomic(dir / "config.toml", text, false);
    bool wrote = false;
    try {
        wrote = update_api_key_in_config(std::string(key));
    } catch (const std::runtime_error&) {
        // A refusal: the file must be untouched.
        fuzz::check(read_file(dir / "config.toml") == text, "refused key rewrite changed the file");
    }
    const auto after_key = read_file(dir / "config.toml").value_or("");
    if (!wrote) {
        fuzz::check(after_key == text, "key rewrite said no but changed the file");
    } else {
        if (was_toml) fuzz::check(parses(after_key), "key rewrite broke a TOML file", text);
        // Lines that no bearer header reaches into are left byte for byte.
        const auto touched = bearer_lines(text);
        fuzz::check(kept_in_order(text, after_key,
                                  [&](std::size_t i, std::string_view) { return !touched[i]; }),
                    "key rewrite lost an untouched line", text);
    }

    // 3. A whole switch, catalogue from the cache (the tool server is unreachable).
    platform::write_file_atomic(dir / "server_config_cache.json", kCatalogue, true);
    for (const char* profile : {"relay", "official"}) {
        platform::write_file_atomic(dir / "config.toml", text, false);
        try {
            switch_profile(RemoteConfigManager::fetch_effective_profiles(), profile,
                           /*auto_restart=*/false);
        } catch (const std::runtime_error&) {
            fuzz::check(read_file(dir / "config.toml") == text, "refused switch changed the file");
            continue;
        }
        const auto after = read_file(dir / "config.toml").value_or("");
        if (was_toml) fuzz::check(parses(after), "switch broke a TOML file", text);
        // Outside the provider tables, every line that is not one of the
        // three rewritten assignments is still there, in order.
        const auto outside = remove_model_providers_section(text);
        fuzz::check(kept_in_order(outside, after,
                                  [](std::size_t, std::string_view l) {
                                      // Blank lines before the end may go with the trim.
                                      return !rewritten_by_switch(l) && !trim_view(l).empty();
                                  }),
                    "switch lost an untouched line", text);
    }
    return 0;
}
