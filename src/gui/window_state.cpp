#include "gui/window_state.h"

#include <chrono>
#include <filesystem>

#include "codex/detect.h"
#include "common/settings.h"
#include "ops/active_profile.h"

namespace fs = std::filesystem;

namespace vexaro {

WindowState read_window_state(const EffectiveProfiles& effective) {
    WindowState s;
    auto sync = sync_with_codex_on_startup(effective);
    s.cfg = std::move(sync.cfg);
    s.reset = std::move(sync.reset);
    // The sync took the configuration's key for the session: the list shows
    // the catalogue as that key is answered, not the snapshot fetched before.
    s.effective =
        sync.session_changed ? RemoteConfigManager::fetch_effective_profiles() : effective;
    s.session = read_session(ZentavoSession::load());
    s.key = effective_key(s.session);
    if (s.key.empty()) s.key = s.cfg.api_key;
    s.banner = summarize_active_profile(s.effective, s.cfg);
    s.active = s.banner.id;
    return s;
}

WindowState fetch_window_state() {
    return read_window_state(RemoteConfigManager::fetch_effective_profiles());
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
