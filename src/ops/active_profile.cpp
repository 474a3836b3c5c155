#include "ops/active_profile.h"

#include "codex/detect.h"

namespace vexaro {

std::string ActiveProfileSummary::model() const {
    if (!config.model.empty() || kind != Kind::catalogue || !profile) return config.model;
    return profile_text(*profile, "model");
}

ActiveProfileSummary summarize_active_profile(const EffectiveProfiles& effective,
                                              const ParsedConfig& cfg, bool with_account) {
    ActiveProfileSummary s;
    s.id = detect_current_profile(effective, cfg);
    s.config = cfg;
    if (const Profile* p = effective.find(s.id)) s.profile = *p;
    if (s.id == "official") {
        s.kind = ActiveProfileSummary::Kind::official;
        if (with_account) s.account = OfficialAuthManager::get_active_account();
    } else if (s.profile) {
        s.kind = ActiveProfileSummary::Kind::catalogue;
    } else if (s.id == "custom") {
        s.kind = ActiveProfileSummary::Kind::custom;
    } else {
        s.kind = ActiveProfileSummary::Kind::other;
    }
    return s;
}

}  // namespace vexaro
