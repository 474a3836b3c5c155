/*
 * Works out which profile the agent's configuration is on and words it as a one-line banner. The
 * summary is built first, from the detected id, the configuration and the catalogue; the banner
 * then reads that summary alone.
 */
#include "ops/active_profile.h"

#include "codex/detect.h"
#include "common/text.h"

namespace vexaro {

// The configured model wins. The profile's own stands in only for the catalogue kind, so
// `official` without a configured model gives "".
std::string ActiveProfileSummary::model() const {
    if (!config.model.empty() || kind != Kind::catalogue || !profile) return config.model;
    return profile->model.text;
}

ActiveProfileSummary summarize_active_profile(const EffectiveProfiles& effective,
                                              const ParsedConfig& cfg, bool with_account) {
    ActiveProfileSummary s;
    s.id = detect_current_profile(effective, cfg);
    s.config = cfg;
    if (const ProfileView* p = effective.find(s.id)) s.profile = *p;
    // Tested before the catalogue match, so an `official` entry found there still gets its own
    // kind.
    if (s.id == "official") {
        s.kind = ActiveProfileSummary::Kind::official;
        // Not a plain read: the lookup first records auth.json's sign-in in the account store,
        // which may write that file.
        if (with_account) {
            if (const auto account = OfficialAuthManager::get_active_account())
                s.account = read_account(*account);
        }
    } else if (s.profile) {
        s.kind = ActiveProfileSummary::Kind::catalogue;
    } else if (s.id == "custom") {
        s.kind = ActiveProfileSummary::Kind::custom;
    } else {
        s.kind = ActiveProfileSummary::Kind::other;
    }
    return s;
}

namespace {

std::string or_default(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

}  // namespace

std::string active_banner_text(const ActiveProfileSummary& active, bool with_tier) {
    const ParsedConfig& cfg = active.config;
    const std::string model = or_default(cfg.model, "default");
    using Kind = ActiveProfileSummary::Kind;
    switch (active.kind) {
        case Kind::official: {
            std::string text = "⭐ ChatGPT Gốc (OAuth)";
            if (active.account) text += " (" + active.account->name + ")";
            return text + " | Model: " + model;
        }
        case Kind::catalogue: {
            // Relies on the catalogue kind being set only together with a profile.
            const ProfileView& p = *active.profile;
            std::string text = p.name.text + " | Model: " + or_default(active.model(), "default");
            if (with_tier) {
                // With no tier configured and "fast" in the profile, this shows "Tier: fast".
                text += " | Tier: " +
                        or_default(cfg.service_tier, or_default(p.service_tier.text, "default"));
            }
            return text;
        }
        case Kind::custom:
            return "⚙️ Cấu hình riêng (Custom) | Model: " + model + " | " +
                   utf8_prefix(cfg.base_url, 35);
        case Kind::other:
            break;
    }
    // Without a catalogue entry there is no display name, so the id stands in.
    return to_upper_unicode(active.id) + " | Model: " + model;
}

}  // namespace vexaro
