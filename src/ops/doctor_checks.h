#pragma once
// What the health check's parts share; private to ops/doctor*.cpp. Each
// part adds its findings to one Report in the order the check runs them.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex/credentials_store.h"
#include "codex/toml_document.h"
#include "ops/doctor.h"
#include "profiles/remote_config.h"

namespace vexaro {

namespace doctor_detail {

class Report {
  public:
    void add(std::string id, CheckLevel level, std::string message, std::string advice = "") {
        report_.checks.push_back({std::move(id), level, std::move(message), std::move(advice)});
    }
    DoctorReport take() { return std::move(report_); }

  private:
    DoctorReport report_;
};

inline std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

inline std::string joined(const std::vector<std::string>& items, std::string_view sep = ", ") {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += sep;
        out += item;
    }
    return out;
}

// Local "DD/MM/YYYY HH:MM" of a file time, and how long ago that was.
std::string when_text(std::filesystem::file_time_type t);

bool on_windows();
// The Windows command that leaves a file or folder to the user, SYSTEM and
// Administrators alone (by SID: the groups' names are translated), the
// inherited entries dropped.
std::string icacls_private(const std::filesystem::path& path, bool folder);

// ---- config.toml
struct ConfigState {
    std::optional<std::string> text;   // LF line ends, no byte-order mark; nullopt: unusable
    std::optional<toml::table> table;  // when the text is valid TOML
};

// The content's checks: encoding, syntax, and what the agent refuses in a
// file that is valid TOML.
ConfigState check_config_content(Report& r, const std::string& bytes);
ConfigState check_config_file(Report& r);
// Adds the check and gives the detected id.
std::string check_active_profile(Report& r, const std::string& text,
                                 const EffectiveProfiles& effective);

// ---- files and the sign-in
void check_owner_only(Report& r, const std::string& id, const std::filesystem::path& path,
                      const std::string& shown, const std::string& holds);
void check_auth(Report& r, AuthStoreMode mode, bool official_active);
void check_store_mode(Report& r, AuthStoreMode mode);
void check_tool_server(Report& r, const CatalogueFetch& fetch);
void check_own_files(Report& r);
void check_backups(Report& r);

// ---- the linked homes: a warning for each one on another profile than
// main_text's (the main config.toml's text, when it could be read) or unreadable
void check_linked_homes(Report& r, const EffectiveProfiles& effective,
                        const std::optional<std::string>& main_text);

// ---- the agent and its environment
void check_agent_cli(Report& r, std::chrono::milliseconds limit);
void check_environment(Report& r);

}  // namespace doctor_detail
}  // namespace vexaro
