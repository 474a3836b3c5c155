#pragma once

#include <string>
#include <vector>

#include "account/session.h"
#include "common/json_file.h"
#include "profiles/profile_view.h"

namespace vexaro {

// A catalogue document ({version, notice, servers}) stays JSON in the
// server's own member order: it is cached as it came.
using ServerCatalogue = Json;

// The profiles as they apply to the current user, in catalogue order, and
// the server's notice ("" if none).
struct EffectiveProfiles {
    std::vector<ProfileView> profiles;
    std::string notice;

    const ProfileView* find(const std::string& id) const;
};

// A catalogue and where it came from, for the health check.
struct CatalogueFetch {
    enum class Source { server, cache, built_in };
    ServerCatalogue catalogue;
    Source source = Source::built_in;
    std::string server_failure;  // why the tool server's answer was not used
};

class RemoteConfigManager {
  public:
    // The catalogue from the tool server, else the cache, else the built-in
    // document. Always has `servers`; fails only when the session cannot load.
    // A document from the server is cached only where the agent's folder
    // already exists; the fetch never creates it.
    static ServerCatalogue fetch_server_config(const SessionRecord& session);
    // The same, saying where the catalogue came from (for the health check).
    static CatalogueFetch fetch_server_config_traced(const SessionRecord& session);
    // One catalogue request and the effective profiles of the session as it
    // is now. A user action calls this once and hands the snapshot to every
    // step that needs profiles; nothing keeps it beyond that action.
    static EffectiveProfiles fetch_effective_profiles();
};

// The profiles of a catalogue as they apply to the holder of a session: each
// one's key, access verdict and provider block. Makes no request.
EffectiveProfiles effective_profiles(const ServerCatalogue& catalogue,
                                     const SessionRecord& session);

// The built-in document holding only the `official` profile.
ServerCatalogue default_profiles();

// Provider sections appended to the agent's configuration.
std::string managed_providers_block(const std::string& endpoint, const std::string& name,
                                    const std::string& api_key);
std::string official_providers_block();

}  // namespace vexaro
