#include "gui/window_state.h"

#include <chrono>
#include <filesystem>

#include "codex/detect.h"
#include "common/settings.h"

namespace fs = std::filesystem;

namespace vexaro {

WindowState read_window_state() {
    WindowState s;
    auto [cfg, reset] = sync_with_codex_on_startup();
    s.cfg = std::move(cfg);
    s.reset = std::move(reset);
    s.effective = RemoteConfigManager::get_effective_profiles();
    s.active = detect_current_profile();
    s.key = ZentavoSession::get_effective_key();
    if (s.key.empty()) s.key = s.cfg.api_key;
    s.session = ZentavoSession::load();

    s.banner_cfg = parse_codex_config();
    s.banner_id = detect_current_profile();
    s.banner_profiles = RemoteConfigManager::get_effective_profiles();
    if (s.banner_id == "official") s.active_account = OfficialAuthManager::get_active_account();
    return s;
}

std::optional<double> config_mtime() {
    const auto path = locations().CONFIG_PATH;
    std::error_code ec;
    if (!fs::exists(path, ec) || ec) return std::nullopt;
    const auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace vexaro
