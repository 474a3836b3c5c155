#pragma once

#include <string>

#include "profiles/status_result.h"

namespace vexaro {

// Whether a profile's relay answers and how fast. Every outcome is a result;
// only a session that cannot be loaded reaches the caller as an error.
StatusResult ping_endpoint(const std::string& profile_id);

}  // namespace vexaro
