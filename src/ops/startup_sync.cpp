#include "ops/startup_sync.h"

#include <filesystem>

#include "account/session.h"
#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "official/official_auth.h"
#include "ops/linked_homes.h"
#include "profiles/remote_config.h"

namespace vexaro {

namespace {

constexpr std::string_view kDefaultOldName = "Cấu hình Server";

bool is_managed_provider(const ParsedConfig& cfg) {
    if (cfg.model_provider == "morvane") return true;
    const auto url = to_lower_unicode(cfg.base_url);
    for (const auto& marker : deployment().MANAGED_URL_MARKERS) {
        if (!marker.empty() && contains(url, marker)) return true;
    }
    return false;
}

// A key that the catalogue hands to every user of a profile is nobody's own:
// taking it as the session's key would overwrite the user's key from
// sign-in, and a later switch to a profile that needs the user's key would
// then write the shared one.
bool is_shared_catalogue_key(const EffectiveProfiles& effective, const std::string& key) {
    for (const auto& p : effective.profiles) {
        if (p.default_api_key == key) return true;
    }
    return false;
}

}  // namespace

std::optional<ResetInfo> enforce_active_provider_permission(const EffectiveProfiles& effective) {
    const auto cfg = parse_codex_config();
    if (uses_official_profile(cfg)) return std::nullopt;

    const auto active = detect_current_profile(effective, cfg);

    bool needs_reset = false;
    std::string reason;
    std::string old_name = cfg.name.empty() ? std::string(kDefaultOldName) : cfg.name;

    const ProfileView* p = effective.find(active);
    if (p) {
        old_name = p->name.form != EntryText::Form::absent ? p->name.text : active;
        if (!p->enabled) {
            needs_reset = true;
            reason = "Server '" + old_name + "' hiện đang bảo trì hoặc tạm đóng.";
        } else if (!p->allowed) {
            needs_reset = true;
            reason = "Tài khoản của bạn đã bị thu hồi quyền truy cập server '" + old_name +
                     "' (yêu cầu VIP/Admin).";
        }
    }
    // A profile that is found and was not refused above is enabled and allowed.
    if (!needs_reset && !p && is_managed_provider(cfg)) {
        needs_reset = true;
        if (old_name.empty() || old_name == kDefaultOldName) {
            old_name = cfg.name.empty() ? to_lower_unicode(cfg.base_url) : cfg.name;
        }
        reason = "Server '" + old_name +
                 "' hiện đã bị ẩn hoặc không còn trong danh sách được cấp phép cho bạn.";
    }
    if (!needs_reset) return std::nullopt;

    ResetInfo info;
    info.old_name = old_name;
    try {
        info.linked = switch_profile_everywhere(effective, "official", true);
        log_info("Auto-Reset: Đã reset về official do " + reason);
        info.reset = true;
        info.reason = reason;
    } catch (const std::exception& e) {
        log_error(std::string("Lỗi khi reset profile về mặc định: ") + e.what());
        info.reset = false;
        info.error = e.what();
    }
    return info;
}

StartupSync sync_with_codex_on_startup(const EffectiveProfiles& effective, bool check_permission) {
    StartupSync out;
    if (check_permission) out.reset = enforce_active_provider_permission(effective);

    out.cfg = parse_codex_config();
    const auto& cfg = out.cfg;
    if (!cfg.api_key.empty()) {
        auto session = ZentavoSession::load();
        const auto seen = read_session(session);
        if (seen.manual_token_key.empty() && seen.active_token_key != cfg.api_key &&
            !is_shared_catalogue_key(effective, cfg.api_key)) {
            session["active_token_key"] = cfg.api_key;
            ZentavoSession::save(session);
            out.session_changed = true;
        }
    }
    std::error_code ec;
    if (std::filesystem::exists(locations().AUTH_PATH, ec)) {
        try {
            OfficialAuthManager::sync_with_current_auth_file();
        } catch (...) {
            // Recording the sign-in is a convenience; start-up goes on without it.
        }
    }
    return out;
}

}  // namespace vexaro
