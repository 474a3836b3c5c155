/*
 * Maps a configuration to a profile id by ever looser evidence: the whole URL, then its authority,
 * then the display name. Each pass covers the whole catalogue before the next starts, so an exact
 * URL on a later profile beats a shared host on an earlier one. Within a pass the first match in
 * catalogue order wins.
 */
#include "codex/detect.h"

#include "codex/config_parser.h"
#include "common/text.h"
#include "profiles/remote_config.h"

namespace vexaro {

namespace {

std::string strip_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string url_authority(std::string_view url) {
    const auto scheme_end = url.find("//");
    if (scheme_end == std::string_view::npos) return "";
    const auto start = scheme_end + 2;
    const auto end = url.find_first_of("/?#", start);
    return std::string(url.substr(start, end == std::string_view::npos ? url.npos : end - start));
}

bool uses_official_profile(const ParsedConfig& cfg) {
    return cfg.is_official || cfg.model_provider.empty();
}

std::string detect_current_profile(const EffectiveProfiles& effective,
                                   std::optional<std::string_view> content) {
    return detect_current_profile(effective, parse_codex_config(content));
}

std::string detect_current_profile(const EffectiveProfiles& effective, const ParsedConfig& cfg) {
    if (uses_official_profile(cfg)) return "official";

    const auto current_url = to_lower_unicode(strip_trailing_slashes(cfg.base_url));

    // Pass 1: the configured URL is the endpoint, with or without "/v1".
    for (const auto& p : effective.profiles) {
        if (p.id == "official") continue;
        const auto endpoint = to_lower_unicode(strip_trailing_slashes(p.endpoint.text));
        // An empty endpoint would equal an empty base_url and claim a configuration that names no
        // URL.
        if (endpoint.empty()) continue;
        if (current_url == endpoint || current_url == endpoint + "/v1" ||
            current_url + "/v1" == endpoint) {
            return p.id;
        }
    }
    // Pass 2: the same host (and port).
    if (!current_url.empty()) {
        const auto current_authority = url_authority(current_url);
        for (const auto& p : effective.profiles) {
            if (p.id == "official") continue;
            const auto& endpoint = p.endpoint.text;
            if (endpoint.empty()) continue;
            const auto authority = url_authority(to_lower_unicode(endpoint));
            // Two URLs without "//" both yield an empty authority, which must not count as the
            // same host.
            if (!current_authority.empty() && !authority.empty() &&
                current_authority == authority) {
                return p.id;
            }
        }
    }
    // Pass 3: the provider's display name.
    if (!cfg.name.empty()) {
        const auto wanted = to_lower_unicode(cfg.name);
        for (const auto& p : effective.profiles) {
            if (p.id == "official") continue;
            if (to_lower_unicode(p.name.text) == wanted) return p.id;
        }
    }
    return "custom";
}

}  // namespace vexaro
