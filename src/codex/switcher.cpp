#include "codex/switcher.h"

#include <mutex>
#include <optional>
#include <vector>

#include "codex/app_control.h"
#include "codex/config_parser.h"
#include "codex/toml_check.h"
#include "common/json_file.h"
#include "common/platform.h"
#include "common/settings.h"
#include "common/text.h"
#include "profiles/remote_config.h"

namespace vexaro {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Two rewrites must never interleave: threads of this process queue on the
// mutex, other processes on the lock file beside the configuration.
class ConfigWriteLock {
public:
    ConfigWriteLock() : guard_(mutex()), file_(locations().CONFIG_DIR / ".vexaro_config.lock") {}

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> guard_;
    platform::FileLock file_;
};

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto nl = text.find('\n', start);
        lines.emplace_back(text.substr(start, nl == std::string_view::npos ? text.npos : nl - start));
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

// Raw bytes of the configuration (for the backup, and to keep a byte-order mark).
std::optional<std::string> raw_config_bytes() { return read_file(locations().CONFIG_PATH); }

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

void write_config(const std::string& text, bool had_bom) {
    std::string bytes = had_bom ? std::string(kBom) : std::string();
    bytes += to_platform_newlines(text);
    platform::write_file_atomic(locations().CONFIG_PATH, bytes, /*owner_only=*/false);
}

std::string quoted(const std::string& value) { return "\"" + toml_basic_escape(value) + "\""; }

// The text of a line without a trailing comment: from the first "#" that
// stands outside quotes. Quotes are paired naively (a basic string's escapes
// honoured); this only has to see through header names such as
// [projects."/home/me/#work"].
std::string_view without_comment(std::string_view line) {
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (quote == '"' && c == '\\') ++i;
            else if (c == quote) quote = 0;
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

bool switch_profile(const std::string& profile_key, bool auto_restart) {
    const auto effective = RemoteConfigManager::get_effective_profiles();
    const Profile* profile = effective.find(profile_key);
    if (!profile) {
        throw InvalidProfileError("Profile không hợp lệ hoặc đã bị tắt trên server: " + profile_key);
    }
    const auto name = profile_text(*profile, "name");
    if (!profile_enabled(*profile)) {
        throw InvalidProfileError("Server " + name + " hiện đang bảo trì hoặc tạm tắt!");
    }
    if (!profile_allowed(*profile)) {
        throw PermissionDeniedError("Tài khoản của bạn không có quyền sử dụng server: " + name +
                                    " (yêu cầu VIP/Admin)");
    }

    ensure_config_dir();
    ConfigWriteLock lock;
    const auto text = read_config();
    const auto raw = raw_config_bytes();
    const bool had_bom = raw && raw->starts_with(kBom);
    if (raw) {
        try {
            platform::write_file_atomic(locations().CONFIG_BACKUP, *raw, /*owner_only=*/true);
        } catch (const std::exception&) {
            // The backup is a courtesy; the switch goes on without it.
        }
    }

    for (const char* field : {"model", "service_tier"}) {
        if (!has_member(*profile, field) || !(*profile)[field].is_string()) {
            throw std::runtime_error("Cấu hình server " + name + " thiếu trường " + field + ".");
        }
    }
    const bool has_provider = truthy_member(*profile, "has_provider");
    const auto model_line = "model = " + quoted(profile_text(*profile, "model"));
    const auto tier_line = "service_tier = " + quoted(profile_text(*profile, "service_tier"));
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
        lines.insert(seen ? lines.begin() + static_cast<std::ptrdiff_t>(after) : lines.begin(), tier_line);
    }

    const auto new_text =
        rtrim(join_lines(lines)) + "\n\n" + profile_text(*profile, "providers_block") + "\n";
    check_still_toml(text, new_text);
    write_config(new_text, had_bom);

    if (auto_restart) restart_codex_app();
    return true;
}

bool update_api_key_in_config(const std::string& new_key) {
    ensure_config_dir();
    ConfigWriteLock lock;
    std::error_code ec;
    if (!std::filesystem::exists(locations().CONFIG_PATH, ec)) return false;
    const auto text = read_config();
    const auto raw = raw_config_bytes();
    const bool had_bom = raw && raw->starts_with(kBom);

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
    if (!found) return false;
    out.append(text, pos, std::string::npos);
    check_still_toml(text, out);
    write_config(out, had_bom);
    return true;
}

}  // namespace vexaro
