/*
 * Turns environment variables and build-time defaults into the paths and addresses the program
 * runs with. locations() and deployment() build a fresh struct on each call, so the only state
 * kept between calls is the set of warnings already logged. An unusable address or domain list is
 * skipped with a warning and its default stands.
 */
#include "common/settings.h"

#include <mutex>
#include <set>

#include "common/build_config.h"
#include "common/log.h"
#include "common/text.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace vexaro {

namespace {

fs::path home_dir() { return path_from_utf8(platform::home_directory()); }

// A bad override is reported once per value, not on every look-up.
void warn_once(const std::string& message) {
    static std::mutex mu;
    static std::set<std::string> seen;
    std::lock_guard lock(mu);
    if (seen.insert(message).second) log_warning(message);
}

// An unset or empty variable gives the fallback silently; a value that is not https gives it with
// a warning. Trailing slashes are cut, so that a path beginning with a slash can be appended
// directly.
std::string url_setting(const char* env_name, std::string_view fallback) {
    auto value = platform::env(env_name);
    if (!value || value->empty()) return std::string(fallback);
    std::string v = trim(*value);
    if (!starts_with(to_lower_ascii(v), "https://") || v.size() <= 8) {
        warn_once(std::string("Bỏ qua ") + env_name + ": không phải địa chỉ https:// (" + v + ")");
        return std::string(fallback);
    }
    while (v.size() > 8 && v.back() == '/') v.pop_back();
    return v;
}

// Items are trimmed and lower-cased, and empty ones dropped: "A, ,b," gives "a" and "b".
std::vector<std::string> split_domains(std::string_view list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        auto item = to_lower_ascii(trim(list.substr(start, comma - start)));
        if (!item.empty()) out.push_back(item);
        // After the last item comma equals the size, so start passes it and the loop ends.
        start = comma + 1;
    }
    return out;
}

}  // namespace

Locations locations() {
    Locations loc;
    auto codex_home = platform::env("CODEX_HOME");
    loc.CONFIG_DIR =
        (codex_home && !codex_home->empty()) ? path_from_utf8(*codex_home) : home_dir() / ".codex";
    loc.CONFIG_PATH = loc.CONFIG_DIR / "config.toml";
    loc.CONFIG_BACKUP = loc.CONFIG_DIR / "config.toml.bak_vexaro";
    loc.AUTH_PATH = loc.CONFIG_DIR / "auth.json";
    loc.ACCOUNTS_PATH = loc.CONFIG_DIR / "official_accounts.json";
    loc.SESSION_FILE = loc.CONFIG_DIR / "zentavo_session.json";
    loc.REMOTE_CONFIG_CACHE = loc.CONFIG_DIR / "server_config_cache.json";
    loc.SETTINGS_PATH = loc.CONFIG_DIR / "vexaro_settings.json";
    // TEMP set but empty leaves the bare name, so the log lands in the working directory.
    auto temp = platform::env("TEMP");
    loc.LOG_PATH = temp ? path_from_utf8(*temp) / "vexaro.log" : home_dir() / "vexaro.log";
    if (temp && temp->empty()) loc.LOG_PATH = "vexaro.log";
    return loc;
}

void ensure_config_dir() {
    const auto dir = locations().CONFIG_DIR;
    std::error_code ec;
    // With an error code a failed look does not throw; it falls through to the creation below,
    // which reports the trouble.
    if (fs::is_directory(dir, ec)) return;
    fs::create_directories(dir);  // throws filesystem_error, also when a file is in the way
    // Looks again, so returning normally means the directory was there.
    if (!fs::is_directory(dir)) {
        throw fs::filesystem_error("Không thể tạo thư mục cấu hình", dir,
                                   std::make_error_code(std::errc::not_a_directory));
    }
}

Deployment deployment() {
    Deployment d;
    d.ZENTAVO_BASE = url_setting("VEXARO_ZENTAVO_BASE", build_config::ZENTAVO_BASE);
    d.TOOL_SERVER_BASE = url_setting("VEXARO_TOOL_SERVER_BASE", build_config::TOOL_SERVER_BASE);
    // Built from the base just settled, so an override of the tool server moves this address too.
    d.REMOTE_CONFIG_URLS = {d.TOOL_SERVER_BASE + "/api/sync/config"};

    auto domains = split_domains(build_config::MANAGED_DOMAINS);
    if (auto env = platform::env("VEXARO_MANAGED_DOMAINS"); env && !env->empty()) {
        auto parsed = split_domains(*env);
        // Counted after empty items are dropped, so "a,,b" passes as two while "a" alone leaves
        // the defaults in place.
        if (parsed.size() == 2) {
            domains = parsed;
        } else {
            warn_once(
                "Bỏ qua VEXARO_MANAGED_DOMAINS: cần đúng hai tên miền, cách nhau bởi dấu phẩy");
        }
    }
    d.MANAGED_URL_MARKERS = domains;
    // Added after the choice above, so an override cannot remove it.
    d.MANAGED_URL_MARKERS.push_back("morvane");

    d.CHATGPT_URL = url_setting("VEXARO_CHATGPT_URL", build_config::CHATGPT_URL);
    d.IDENTITY_PROVIDER_URL =
        url_setting("VEXARO_IDENTITY_PROVIDER_URL", build_config::IDENTITY_PROVIDER_URL);
    d.UPDATE_PUBLIC_KEY = std::string(build_config::UPDATE_PUBLIC_KEY);
    if (auto env = platform::env("VEXARO_UPDATE_PUBLIC_KEY"); env && !env->empty()) {
        d.UPDATE_PUBLIC_KEY = trim(*env);
    }
    return d;
}

}  // namespace vexaro
