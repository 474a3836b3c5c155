#include "platform/wsl.h"

namespace vexaro::platform {

std::optional<std::string> wsl_distribution_of(const std::filesystem::path&) {
    return std::nullopt;
}

std::vector<std::string> running_wsl_distributions() { return {}; }

std::vector<WslDistribution> registered_wsl_distributions() { return {}; }

std::optional<std::filesystem::path> wsl_codex_home(const std::string&) { return std::nullopt; }

}  // namespace vexaro::platform
