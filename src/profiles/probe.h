#pragma once

#include <string>

#include "common/status_result.h"
#include "profiles/remote_config.h"

namespace vexaro {

// Whether a profile's relay answers and how fast. Every outcome is a result.
// The profile is looked up in `effective`; no catalogue request is made.
StatusResult ping_endpoint(const EffectiveProfiles& effective, const std::string& profile_id);

}  // namespace vexaro
