#pragma once

#include <optional>
#include <string>

#include "codex/config_parser.h"
#include "official/official_auth.h"
#include "profiles/remote_config.h"

namespace vexaro {

// What the active-profile banners show, decided once: the window, the
// dashboard and the console each put it in their own words.
struct ActiveProfileSummary {
    enum class Kind {
        official,   // the agent's own ChatGPT sign-in
        catalogue,  // a profile of the catalogue
        custom,     // a provider that matches no profile
        other,      // an id that is none of the above (not in the list)
    };
    Kind kind = Kind::official;
    std::string id;       // as detection gives it
    ParsedConfig config;  // the configuration it was read from
    // The catalogue's entry of that id: always for Kind::catalogue, and for
    // Kind::official when the catalogue lists it.
    std::optional<ProfileView> profile;
    // The active saved ChatGPT account, looked up for Kind::official only.
    std::optional<AccountView> account;

    // The configuration's model, else the profile's (catalogue only), else
    // "" for the front end's own word for none.
    std::string model() const;
};

// The summary of the configuration `cfg` against the snapshot `effective`.
// Reads the account store when the profile is `official` and with_account
// asks for it (a banner names the account; a one-line status does not).
// Makes no request.
ActiveProfileSummary summarize_active_profile(const EffectiveProfiles& effective,
                                              const ParsedConfig& cfg, bool with_account = true);

// The banner's words for the profile in force, as the window and the
// dashboard show it: "⭐ ChatGPT Gốc (OAuth) (account) | Model: m", the
// profile's name and model, the custom provider's model and address, or the
// id in capitals. with_tier adds the catalogue profile's " | Tier: t" (the
// window shows it, the dashboard does not). The window puts its
// "● Đang kích hoạt: " in front.
std::string active_banner_text(const ActiveProfileSummary& active, bool with_tier);

}  // namespace vexaro
