// Linux and macOS have no WSL to see. A path written like a WSL share is
// only a file name with backslashes here, in no distribution.
#include "platform/wsl.h"

#include "platform/wsl_detail.h"

namespace vexaro::platform {

std::optional<std::string> wsl_distribution_of(const std::filesystem::path&) {
    return std::nullopt;
}

std::vector<WslRegistration> detail::registrations_of_system() { return {}; }

std::vector<std::string> detail::running_of_system() { return {}; }

}  // namespace vexaro::platform
