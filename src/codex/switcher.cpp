#include "codex/switcher.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "codex/app_control.h"
#include "codex/backup_history.h"
#include "codex/config_parser.h"
#include "codex/toml_check.h"
#include "common/guarded_write.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "common/text.h"
#include "platform/platform.h"
#include "profiles/remote_config.h"

namespace vexaro {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Two rewrites must never interleave: threads of this process queue on a
// mutex, other Vexaro processes on the lock file beside the configuration.
// Re-entrant, so an account swap can hold it across the switch it runs.
using ConfigWriteLock = VexaroWriteLock;

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto nl = text.find('\n', start);
        lines.emplace_back(
            text.substr(start, nl == std::string_view::npos ? text.npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

// A `model` assignment however it is spaced: "model", blanks, "=".
bool is_model_assignment(std::string_view trimmed) {
    if (!trimmed.starts_with("model")) return false;
    std::size_t i = 5;
    while (i < trimmed.size() && (trimmed[i] == ' ' || trimmed[i] == '\t')) ++i;
    return i < trimmed.size() && trimmed[i] == '=';
}

// Refuses to turn a file the agent reads into one it cannot read. A file that
// was broken already is written as asked.
void check_still_toml(std::string_view old_text, std::string_view new_text) {
    std::string error;
    if (is_valid_toml(old_text) && !is_valid_toml(new_text, &error)) {
        throw std::runtime_error(
            "Không ghi config.toml: nội dung sau khi sửa không còn là TOML hợp lệ (" + error +
            "). File cấu hình được giữ nguyên.");
    }
}

// The bytes to write for text: the home's line ends, and the byte-order
// mark again when the file had one.
std::string config_bytes(const std::string& text, bool had_bom, std::string_view line_end) {
    std::string bytes = had_bom ? std::string(kBom) : std::string();
    bytes += with_line_ends(text, line_end);
    return bytes;
}

// Rewrites config.toml with `edit` (text in, new text out, nullopt for no
// change) without ever writing over what another program wrote meanwhile:
// an edit made from stale content is made again from the new content.
bool rewrite_config(const CodexHome& home,
                    const std::function<std::optional<std::string>(
                        const std::string& text, const std::optional<std::string>& raw)>& edit) {
    return rewrite_with_backup(
               home, BackupKind::config,
               [&](const std::optional<std::string>& raw) -> std::optional<std::string> {
                   const auto text = config_text(raw, home.config_path());
                   auto new_text = edit(text, raw);
                   if (!new_text) return std::nullopt;
                   check_still_toml(text, *new_text);
                   return config_bytes(*new_text, raw && raw->starts_with(kBom), home.line_end);
               })
        .replaced;
}

std::string quoted(const std::string& value) { return "\"" + toml_basic_escape(value) + "\""; }

// The text with the key of every bearer header replaced; nullopt when it
// holds none.
std::optional<std::string> replaced_keys(const std::string& text, const std::string& new_key) {
    // A single-quoted header is a TOML literal string: it reads no escapes, so
    // the key goes in as it is, unless it holds what a literal string cannot
    // carry; then the header becomes a basic string.
    const bool literal_safe = new_key.find('\'') == std::string::npos &&
                              std::none_of(new_key.begin(), new_key.end(), [](char c) {
                                  const auto u = static_cast<unsigned char>(c);
                                  return (u < 0x20 && u != '\t') || u == 0x7F;
                              });
    std::string out;
    std::size_t pos = 0;
    bool found = false;
    while (auto m = find_bearer_header(text, pos)) {
        found = true;
        const std::size_t open_quote = m->open_quote;
        const bool literal = text[open_quote] == '\'' && text[m->key_end] == '\'';
        if (literal && !literal_safe) {
            out.append(text, pos, open_quote - pos);
            out.push_back('"');
            out.append(text, open_quote + 1, m->key_begin - open_quote - 1);
            out += toml_basic_escape(new_key);
            out.push_back('"');
        } else {
            out.append(text, pos, m->key_begin - pos);
            out += literal ? new_key : toml_basic_escape(new_key);
            out.push_back(text[m->key_end]);
        }
        pos = m->match_end;
    }
    if (!found) return std::nullopt;
    out.append(text, pos, std::string::npos);
    return out;
}

// The text of a line without a trailing comment: from the first "#" that
// stands outside quotes. Quotes are paired naively (a basic string's escapes
// honoured); this only has to see through header names such as
// [projects."/home/me/#work"].
std::string_view without_comment(std::string_view line) {
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (quote == '"' && c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            return line.substr(0, i);
        }
    }
    return line;
}

// The name of a table header line ("[" ... "]", then optionally blanks and a
// comment), trimmed; nullopt for any other line.
std::optional<std::string_view> table_header_name(std::string_view line) {
    const auto t = trim_view(without_comment(trim_view(line)));
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
    return trim_view(t.substr(1, t.size() - 2));
}

}  // namespace

std::string remove_model_providers_section(std::string_view content) {
    std::vector<std::string> kept;
    bool inside = false;
    for (auto& line : split_lines(content)) {
        if (const auto header = table_header_name(line)) {
            const auto name = *header;
            if (name == "model_providers" || name.starts_with("model_providers.")) {
                inside = true;
                continue;
            }
            inside = false;
            kept.push_back(std::move(line));
            continue;
        }
        if (!inside) kept.push_back(std::move(line));
    }
    return trim(join_lines(kept));
}

ProfileView checked_profile(const EffectiveProfiles& effective, const std::string& profile_key) {
    const ProfileView* profile = effective.find(profile_key);
    if (!profile) {
        throw InvalidProfileError("Profile không hợp lệ hoặc đã bị tắt trên server: " +
                                  profile_key);
    }
    const auto& name = profile->name.text;
    if (!profile->enabled) {
        throw InvalidProfileError("Server " + name + " hiện đang bảo trì hoặc tạm tắt!");
    }
    if (!profile->allowed) {
        throw PermissionDeniedError("Tài khoản của bạn không có quyền sử dụng server: " + name +
                                    " (yêu cầu VIP/Admin)");
    }
    return *profile;
}

std::string switched_config_text(const ProfileView& profile, const std::string& text) {
    const auto& name = profile.name.text;
    for (const auto& [field, member] :
         {std::pair{"model", &profile.model}, std::pair{"service_tier", &profile.service_tier}}) {
        if (member->form != EntryText::Form::text) {
            throw std::runtime_error("Cấu hình server " + name + " thiếu trường " + field + ".");
        }
    }
    const bool has_provider = profile.has_provider;
    const auto model_line = "model = " + quoted(profile.model.text);
    const auto tier_line = "service_tier = " + quoted(profile.service_tier.text);
    const std::string provider_line = "model_provider = \"morvane\"";

    std::vector<std::string> lines;
    bool model_found = false, provider_found = false, tier_found = false;
    for (auto& line : split_lines(remove_model_providers_section(text))) {
        const auto t = trim_view(line);
        if (is_model_assignment(t)) {
            lines.push_back(model_line);
            model_found = true;
        } else if (t.starts_with("model_provider")) {
            if (has_provider) {
                lines.push_back(provider_line);
                provider_found = true;
            }
        } else if (t.starts_with("service_tier")) {
            lines.push_back(tier_line);
            tier_found = true;
        } else {
            lines.push_back(std::move(line));
        }
    }
    if (!model_found) lines.insert(lines.begin(), model_line);
    if (has_provider && !provider_found) {
        auto it = lines.begin();
        while (it != lines.end() && !it->starts_with("model =")) ++it;
        lines.insert(it == lines.end() ? lines.begin() : it + 1, provider_line);
    }
    if (!tier_found) {
        std::size_t after = 0;
        bool seen = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with("model =") || lines[i].starts_with("model_provider =")) {
                after = i + 1;
                seen = true;
            }
        }
        lines.insert(seen ? lines.begin() + static_cast<std::ptrdiff_t>(after) : lines.begin(),
                     tier_line);
    }

    return rtrim(join_lines(lines)) + "\n\n" + profile.providers_block + "\n";
}

void write_profile_config(const ProfileView& profile) {
    ensure_config_dir();
    write_profile_config(profile, main_codex_home());
}

void write_profile_config(const ProfileView& profile, const CodexHome& home) {
    ConfigWriteLock lock(home);
    (void)read_config(home);  // creates a missing file, and stops on one that cannot be read
    rewrite_config(home, [&](const std::string& text, const std::optional<std::string>& raw) {
        // The backup holds the file as it was right before this rewrite,
        // so it follows a retry onto the newer content.
        if (raw) {
            try {
                platform::write_file_atomic(home.config_backup_path(), *raw, /*owner_only=*/true);
            } catch (const std::exception&) {
                // The backup is a courtesy; the switch goes on without it.
            }
        }
        return std::optional<std::string>(switched_config_text(profile, text));
    });
}

bool switch_profile(const EffectiveProfiles& effective, const std::string& profile_key,
                    bool auto_restart) {
    const auto profile = checked_profile(effective, profile_key);
    // A file that cannot be read stops the switch before the app is ended.
    ensure_config_dir();
    (void)read_config();
    with_codex_app_stopped(auto_restart, [&] { write_profile_config(profile); });
    return true;
}

bool update_api_key_in_config(const std::string& new_key, bool auto_restart) {
    ensure_config_dir();
    std::error_code ec;
    if (!std::filesystem::exists(locations().CONFIG_PATH, ec)) return false;
    // The app is only ended for a file that has a key to replace.
    if (auto_restart && !find_bearer_header(read_config(), 0)) return false;
    bool replaced = false;
    with_codex_app_stopped(auto_restart, [&] {
        ConfigWriteLock lock;
        if (!std::filesystem::exists(locations().CONFIG_PATH, ec)) return;
        replaced = rewrite_config(main_codex_home(),
                                  [&](const std::string& text, const std::optional<std::string>&) {
                                      return replaced_keys(text, new_key);
                                  });
    });
    return replaced;
}

bool update_api_key_in_config(const CodexHome& home, const std::string& new_key) {
    ConfigWriteLock lock(home);
    std::error_code ec;
    if (!std::filesystem::exists(home.config_path(), ec)) return false;
    return rewrite_config(home, [&](const std::string& text, const std::optional<std::string>&) {
        return replaced_keys(text, new_key);
    });
}

}  // namespace vexaro
