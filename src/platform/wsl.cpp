// What the WSL look-up does the same on every system: reading the texts WSL
// hands over, and finding the default user's home from the registry's
// record and the distribution's own files. Linux and macOS have no record,
// so there the answers are empty unless a test supplies one.
#include "platform/wsl.h"

#include <exception>
#include <string_view>

#include "common/log.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/path_utf8.h"
#include "platform/wsl_detail.h"

namespace vexaro::platform {

VEXARO_SEAM(Seam<std::optional<std::filesystem::path>>, wsl_root_seam);
VEXARO_SEAM(Seam<std::function<std::vector<WslRegistration>()>>, wsl_registry_seam);
VEXARO_SEAM(Seam<std::function<std::vector<std::string>()>>, wsl_running_seam);

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Up to the next separator, which is consumed too.
std::string_view take_component(std::string_view& rest) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const auto component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    return component;
}

// A path into one of WSL's shares, taken apart.
struct SharePath {
    std::string host;       // "wsl.localhost" or "wsl$", lower case
    std::string_view name;  // the distribution, as written
    std::string_view rest;  // what follows inside it, separators as written
};

std::optional<SharePath> share_path_of(std::string_view path) {
    if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return std::nullopt;
    std::string_view rest = path.substr(2);
    // The device forms "\\?\UNC\host\…" and "\\.\UNC\host\…" name the same share.
    if (rest.size() >= 2 && (rest[0] == '?' || rest[0] == '.') && is_separator(rest[1])) {
        rest.remove_prefix(2);
        if (to_lower_ascii(take_component(rest)) != "unc") return std::nullopt;
    }
    const bool host_ended = rest.find_first_of("\\/") != std::string_view::npos;
    SharePath out;
    out.host = to_lower_ascii(take_component(rest));
    if ((out.host != "wsl.localhost" && out.host != "wsl$") || !host_ended) return std::nullopt;
    out.name = take_component(rest);
    // Windows would fold "." and ".." into the host, which names no distribution.
    if (out.name.empty() || out.name == "." || out.name == "..") return std::nullopt;
    out.rest = rest;
    return out;
}

// The characters of a distribution's name: WSL refuses any other.
bool is_distribution_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf8_from_utf16le(std::string_view bytes) {
    std::string out;
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    // An odd last byte is half a character cut off: dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(u));
    }
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

std::vector<std::string_view> split_fields(std::string_view line, char separator) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto end = line.find(separator);
        out.push_back(line.substr(0, end));
        if (end == std::string_view::npos) return out;
        line.remove_prefix(end + 1);
    }
}

std::optional<std::uint32_t> uid_of(std::string_view field) {
    if (field.empty() || field.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The home as a clean absolute path ("/home/u", "/" for the root), or
// nullopt when Windows could not name it through the share.
std::optional<std::string> clean_home(std::string_view home) {
    if (home.empty() || home.front() != '/' || !is_valid_utf8(home)) return std::nullopt;
    std::string out;
    std::string_view rest = home;
    while (!rest.empty()) {
        const auto end = rest.find('/');
        const auto part = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        for (const char c : part) {
            if (static_cast<unsigned char>(c) < 0x20 ||
                std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos)
                return std::nullopt;
        }
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

template <class Matches>
std::optional<std::string> home_where(std::string_view passwd, Matches matches) {
    for (const auto line : lines_of(passwd)) {
        if (line.empty() || line.front() == '#') continue;
        const auto fields = split_fields(line, ':');
        // name:password:uid:gid:comment:home:shell; a missing shell is forgiven.
        if (fields.size() < 6 || !matches(fields)) continue;
        return clean_home(fields[5]);
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    return to_lower_ascii(a) == to_lower_ascii(b);
}

// A distribution's file through the share (or the test's stand-in folder);
// nullopt when it is missing or cannot be read, which is told in why.
std::optional<std::string> read_inside(const std::string& share, std::string_view posix_path,
                                       std::string& why) {
    const auto path = path_from_utf8(share + std::string(posix_path));
    try {
        auto bytes = read_file_bytes(wsl_mapped(path));
        if (!bytes) why = utf8_of(path) + ": không có file";
        return bytes;
    } catch (const std::exception& e) {
        why = utf8_of(path) + ": " + e.what();
        return std::nullopt;
    }
}

}  // namespace

namespace detail {

std::optional<std::string> wsl_distribution_in(std::string_view path) {
    const auto share = share_path_of(path);
    if (!share) return std::nullopt;
    return std::string(share->name);
}

std::vector<std::string> wsl_names_in_list(std::string_view bytes) {
    // UTF-16 holds a zero byte in every character of a name; UTF-8 text none.
    std::string text =
        bytes.find('\0') == std::string_view::npos ? std::string(bytes) : utf8_from_utf16le(bytes);
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.starts_with(kBom)) text.erase(0, kBom.size());
    std::vector<std::string> names;
    for (const auto line : lines_of(text)) {
        const auto name = trimmed(line);
        if (is_distribution_name(name)) names.emplace_back(name);
    }
    return names;
}

std::optional<std::string> home_in_passwd(std::string_view passwd, std::uint32_t uid) {
    return home_where(passwd, [&](const std::vector<std::string_view>& fields) {
        return uid_of(fields[2]) == uid;
    });
}

std::optional<std::string> home_in_passwd(std::string_view passwd, std::string_view user) {
    return home_where(passwd, [&](const std::vector<std::string_view>& fields) {
        return !user.empty() && fields[0] == user;
    });
}

std::optional<std::string> default_user_in_wsl_conf(std::string_view conf) {
    std::optional<std::string> user;
    bool in_user_section = false;
    for (const auto raw : lines_of(conf)) {
        const auto line = trimmed(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            in_user_section = close != std::string_view::npos &&
                              to_lower_ascii(trimmed(line.substr(1, close - 1))) == "user";
            continue;
        }
        const auto eq = line.find('=');
        if (!in_user_section || eq == std::string_view::npos) continue;
        if (to_lower_ascii(trimmed(line.substr(0, eq))) != "default") continue;
        auto value = line.substr(eq + 1);
        if (const auto comment = value.find('#'); comment != std::string_view::npos)
            value = value.substr(0, comment);
        value = trimmed(value);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // The last setting wins, as in the file WSL reads.
        if (value.empty()) {
            user.reset();
        } else {
            user = std::string(value);
        }
    }
    return user;
}

std::string wsl_share_path(std::string_view host, std::string_view distribution,
                           std::string_view posix_path) {
    std::string out = "\\\\" + std::string(host) + "\\" + std::string(distribution);
    for (const char c : posix_path) out += c == '/' ? '\\' : c;
    return out;
}

}  // namespace detail

std::filesystem::path wsl_mapped(const std::filesystem::path& path) {
    const auto root = wsl_root_seam.get();
    if (!root) return path;
    const std::string text = utf8_of(path);
    const auto share = share_path_of(text);
    if (!share) return path;
    auto mapped = *root / path_from_utf8(share->host) / path_from_utf8(share->name);
    std::string_view rest = share->rest;
    while (!rest.empty()) {
        const auto part = take_component(rest);
        if (!part.empty()) mapped /= path_from_utf8(part);
    }
    return mapped;
}

std::vector<WslRegistration> wsl_registrations() {
    if (const auto replacement = wsl_registry_seam.get()) return replacement();
    return detail::registrations_of_system();
}

std::vector<WslDistribution> registered_wsl_distributions() {
    std::vector<WslDistribution> out;
    for (auto& registration : wsl_registrations())
        out.push_back({std::move(registration.name), registration.is_default});
    return out;
}

std::vector<std::string> running_wsl_distributions() {
    if (const auto replacement = wsl_running_seam.get()) return replacement();
    return detail::running_of_system();
}

std::optional<std::filesystem::path> wsl_codex_home(const std::string& distribution) {
    std::optional<WslRegistration> found;
    for (auto& registration : wsl_registrations()) {
        if (same_name(registration.name, distribution)) {
            found = std::move(registration);
            break;
        }
    }
    // WSL gives no distribution such a name; a damaged record must not lead
    // the reads below to another share.
    if (!found || found->name.find_first_of("\\/:") != std::string::npos || found->name == "." ||
        found->name == "..")
        return std::nullopt;
    // \\wsl.localhost is the name Windows 11 and late Windows 10 give the
    // shares; earlier builds know only \\wsl$, which later ones still answer.
    std::string why;
    for (const std::string_view host : {"wsl.localhost", "wsl$"}) {
        const std::string share = detail::wsl_share_path(host, found->name, "");
        const auto passwd = read_inside(share, "/etc/passwd", why);
        if (!passwd) continue;
        std::string ignored;
        std::optional<std::string> home;
        // WSL starts sessions as the user wsl.conf names, before the registry's.
        if (const auto conf = read_inside(share, "/etc/wsl.conf", ignored)) {
            if (const auto user = detail::default_user_in_wsl_conf(*conf))
                home = detail::home_in_passwd(*passwd, *user);
        }
        if (!home) home = detail::home_in_passwd(*passwd, found->default_uid.value_or(0));
        if (!home) {
            log_warning("WSL " + found->name +
                        ": /etc/passwd không có thư mục nhà của người dùng " + "mặc định (uid " +
                        std::to_string(found->default_uid.value_or(0)) + ")");
            return std::nullopt;
        }
        const std::string codex = *home == "/" ? "/.codex" : *home + "/.codex";
        return path_from_utf8(detail::wsl_share_path(host, found->name, codex));
    }
    log_warning("WSL " + found->name + ": không đọc được /etc/passwd (" + why + ")");
    return std::nullopt;
}

}  // namespace vexaro::platform
