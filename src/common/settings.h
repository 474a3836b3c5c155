#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/build_config.h"

namespace vexaro {

inline constexpr std::string_view CLIENT_VERSION = build_config::VERSION;

// Where every file of the program lives. Worked out from the environment on
// each call: the values never change within a run, and tests can point
// CODEX_HOME and TEMP at a sandbox per test.
// The web dashboard's port on 127.0.0.1, fixed so that a bookmark keeps working.
inline constexpr int kDashboardPort = 5055;

struct Locations {
    std::filesystem::path CONFIG_DIR;
    std::filesystem::path CONFIG_PATH;
    std::filesystem::path CONFIG_BACKUP;
    std::filesystem::path AUTH_PATH;
    std::filesystem::path ACCOUNTS_PATH;
    std::filesystem::path SESSION_FILE;
    std::filesystem::path REMOTE_CONFIG_CACHE;
    std::filesystem::path SETTINGS_PATH;  // Vexaro's own choices (common/preferences.h)
    std::filesystem::path LOG_PATH;
};
Locations locations();

// Creates CONFIG_DIR (and missing parents); errors reach the caller.
void ensure_config_dir();

// The addresses and keys of the maker's deployment: build-time defaults,
// each overridable by an environment variable of the same name.
struct Deployment {
    std::string ZENTAVO_BASE;
    std::string TOOL_SERVER_BASE;
    std::vector<std::string> REMOTE_CONFIG_URLS;
    std::vector<std::string> MANAGED_URL_MARKERS;  // two domains, then "morvane"
    std::string CHATGPT_URL;
    std::string IDENTITY_PROVIDER_URL;
    std::string UPDATE_PUBLIC_KEY;  // base64 of 32 bytes, or empty: no update installs
};
Deployment deployment();

}  // namespace vexaro
