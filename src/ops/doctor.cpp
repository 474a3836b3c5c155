/*
 * Runs the health check and turns its findings into counts, JSON and terminal text. run_doctor
 * passes one Report through the checks in a fixed order, which is also the order the findings are
 * shown in. Early results steer later checks: the configuration's text and the catalogue give the
 * active profile, which decides how the sign-in is judged, and both are used again for the linked
 * homes.
 */
#include "ops/doctor.h"

#include "ops/doctor_checks.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "codex/backup_history.h"
#include "codex/config_parser.h"
#include "codex/credentials_store.h"
#include "codex/detect.h"
#include "codex/toml_document.h"
#include "common/guarded_write.h"
#include "common/settings.h"
#include "common/text.h"
#include "official/official_auth.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"
#include "profiles/remote_config.h"

namespace vexaro {

namespace fs = std::filesystem;

using namespace doctor_detail;

// Counted anew on each call, so the number always matches the checks held.
int DoctorReport::faults() const {
    return static_cast<int>(std::count_if(checks.begin(), checks.end(), [](const DoctorCheck& c) {
        return c.level == CheckLevel::fault;
    }));
}

int DoctorReport::warnings() const {
    return static_cast<int>(std::count_if(checks.begin(), checks.end(), [](const DoctorCheck& c) {
        return c.level == CheckLevel::warning;
    }));
}

// The first check with the id wins; null means none has it.
const DoctorCheck* DoctorReport::find(const std::string& id) const& {
    for (const auto& c : checks) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

std::optional<DoctorCheck> DoctorReport::find(const std::string& id) const&& {
    // Inside this function the report is a named object, so the call picks the overload for
    // lasting reports and does not call itself. The finding is then copied out before the
    // temporary goes away.
    if (const auto* check = find(id)) return *check;
    return std::nullopt;
}

Json DoctorReport::to_json() const {
    Json doc = Json::object();
    // Warnings do not spoil it: no faults and two warnings still give true.
    doc["ok"] = faults() == 0;
    doc["faults"] = faults();
    doc["warnings"] = warnings();
    doc["checks"] = Json::array();
    for (const auto& c : checks) {
        Json item = Json::object();
        item["id"] = c.id;
        item["level"] = check_level_name(c.level);
        item["message"] = c.message;
        item["advice"] = c.advice.empty() ? Json(nullptr) : Json(c.advice);
        doc["checks"].push_back(std::move(item));
    }
    return doc;
}

const char* check_level_name(CheckLevel level) {
    switch (level) {
        case CheckLevel::ok:
            return "ok";
        case CheckLevel::warning:
            return "warning";
        case CheckLevel::fault:
            return "fault";
    }
    // Reached only by a value outside the enum, since each level returns above.
    return "";
}

const char* check_level_icon(CheckLevel level) {
    switch (level) {
        case CheckLevel::ok:
            return "✅";
        case CheckLevel::warning:
            return "⚠️";
        case CheckLevel::fault:
            return "❌";
    }
    return "";
}

std::string doctor_summary(const DoctorReport& report) {
    const int faults = report.faults();
    const int warnings = report.warnings();
    // Both counts must be zero for this sentence; no faults and two warnings read "0 lỗi, 2 cảnh
    // báo."
    if (faults == 0 && warnings == 0) return "Không phát hiện vấn đề nào.";
    return std::to_string(faults) + " lỗi, " + std::to_string(warnings) + " cảnh báo.";
}

std::string doctor_report_text(const DoctorReport& report) {
    std::string out;
    for (const auto& c : report.checks) {
        out += std::string(check_level_icon(c.level)) + " " + c.message + "\n";
        if (!c.advice.empty()) out += "   → " + c.advice + "\n";
    }
    out += "\n" + doctor_summary(report) + "\n";
    return out;
}

std::vector<DoctorCheck> config_content_checks(const std::string& bytes) {
    Report r;
    (void)check_config_content(r, bytes);
    return r.take().checks;
}

DoctorReport run_doctor(const DoctorOptions& options) {
    Report r;
    // The text is empty when the file could not be used, and the steps that need it are then
    // skipped.
    const auto config = check_config_file(r);
    // A relay's key sits in config.toml as a bearer header.
    if (config.text && contains(*config.text, "Bearer "))
        check_owner_only(r, "config.permissions", locations().CONFIG_PATH, "config.toml",
                         "API key");

    // The run's one catalogue request: it judges the tool server and feeds
    // the detection below.
    CatalogueFetch fetch;
    // Stays empty when loading the session or building the catalogue throws. Detection is then
    // skipped and the linked homes are compared against an empty catalogue.
    std::optional<EffectiveProfiles> effective;
    try {
        // Loading the session would make a missing folder, which the
        // environment check below must still see missing.
        std::error_code ec;
        // With the error code, a folder that cannot be queried counts as missing instead of
        // throwing, and the default session is used.
        const auto session = fs::is_directory(locations().CONFIG_DIR, ec)
                                 ? ZentavoSession::load()
                                 : ZentavoSession::default_record();
        fetch = RemoteConfigManager::fetch_server_config_traced(session);
        effective = effective_profiles(fetch.catalogue, session);
    } catch (const std::exception& e) {
        // The failure travels inside fetch, so check_tool_server can report it in its own place in
        // the order.
        fetch.server_failure = std::string("không đọc được phiên đăng nhập: ") + e.what();
    }
    // The fallback when detection cannot run: the sign-in is then judged as if the official
    // profile were active.
    std::string active = "official";
    if (config.text && effective) active = check_active_profile(r, *config.text, *effective);

    // Read once, so both checks below judge the same mode.
    const auto mode = read_auth_store_mode();
    check_auth(r, mode, active == "official");
    check_store_mode(r, mode);

    check_agent_cli(r, options.agent_time_limit);
    check_environment(r);

    check_tool_server(r, fetch);
    check_own_files(r);
    check_backups(r);
    check_linked_homes(r, effective ? *effective : EffectiveProfiles{}, config.text);
    // Moves the findings out, so r must not be used after this.
    return r.take();
}

}  // namespace vexaro
