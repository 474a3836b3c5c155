#include "ops/account_actions.h"

#include "account/session.h"
#include "codex/app_control.h"
#include "codex/config_parser.h"
#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/guarded_write.h"
#include "common/log.h"
#include "official/official_auth.h"
#include "ops/linked_homes.h"

namespace vexaro {

std::optional<EffectiveProfiles> sign_out(bool reset_codex) {
    return sign_out_everywhere(reset_codex).effective;
}

SignOutOutcome sign_out_everywhere(bool reset_codex) {
    ZentavoSession::logout();
    SignOutOutcome outcome;
    if (!reset_codex) return outcome;
    auto& effective = outcome.effective;
    try {
        // Fetched after the session is cleared: the switch must work on the
        // catalogue as a guest sees it, not as the signed-out user did.
        effective = RemoteConfigManager::fetch_effective_profiles();
        // The linked homes follow; each failure there is logged by itself
        // and reported to the caller.
        outcome.linked = switch_profile_everywhere(*effective, "official", true);
    } catch (const std::exception& e) {
        log_warning(std::string("Zentavo: không chuyển được về official khi đăng xuất: ") +
                    e.what());
    } catch (...) {
        log_warning("Zentavo: không chuyển được về official khi đăng xuất");
    }
    return outcome;
}

bool save_manual_key(const std::string& key) { return save_manual_key_everywhere(key).replaced; }

KeySaveOutcome save_manual_key_everywhere(const std::string& key) {
    KeySaveOutcome outcome;
    // The configuration first: when its rewrite fails, the session must not
    // hold a key that the agent does not use. Only `official` takes no key,
    // and telling it apart needs no catalogue.
    outcome.replaced = !key.empty() && !uses_official_profile(parse_codex_config()) &&
                       update_api_key_in_config(key);
    // Each linked home takes the key by its own configuration, as the main
    // one does: one on `official`, or with no key to replace, is left alone.
    if (!key.empty()) {
        outcome.linked = apply_to_linked_homes([&](const CodexHome& home) {
            if (!uses_official_profile(read_home_config(home))) {
                (void)update_api_key_in_config(home, key);
            }
        });
    }
    ZentavoSession::set_manual_key(key);
    return outcome;
}

EffectiveProfiles swap_account(const std::string& account_id, bool auto_restart) {
    OfficialAuthManager::check_swappable(account_id);
    auto effective = RemoteConfigManager::fetch_effective_profiles();
    const auto official = checked_profile(effective, "official");
    with_codex_app_stopped(auto_restart, [&] {
        // One hold of the lock across both files: no other rewrite comes
        // between the new sign-in and the configuration that uses it.
        VexaroWriteLock lock;
        OfficialAuthManager::write_account_sign_in(account_id);
        write_profile_config(official);
    });
    return effective;
}

}  // namespace vexaro
