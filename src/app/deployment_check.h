#pragma once

#include <string>
#include <vector>

#include "app/startup.h"
#include "common/settings.h"

namespace vexaro {

// The deployment settings that are still the build's placeholders: a service
// address or managed domain on the reserved .invalid domain, or no release
// key. One line per setting, naming its variable; empty when all are real.
std::vector<std::string> missing_deployment_settings(const Deployment& d);

// For release builds made with VEXARO_REQUIRE_DEPLOYMENT_SETTINGS: true when
// every setting is real. Otherwise tells the user what is missing (on the
// console, in the log, and in an error box when the desktop window was asked
// for) and returns false, so start-up can end with status 1.
bool deployment_settings_ready(int argc, const char* const* argv, const FrontEnds& front_ends);

}  // namespace vexaro
