#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/json_file.h"

namespace vexaro {

enum class CheckLevel { ok, warning, fault };

// One finding of the health check: a stable id for scripts, a sentence for
// people and, where it helps, what to do about it.
struct DoctorCheck {
    std::string id;
    CheckLevel level = CheckLevel::ok;
    std::string message;
    std::string advice;  // "" when there is nothing to do
};

struct DoctorReport {
    std::vector<DoctorCheck> checks;

    int faults() const;
    int warnings() const;
    // The pointer lives as long as the report; a temporary report answers
    // with a copy instead, so no pointer outlives it.
    const DoctorCheck* find(const std::string& id) const&;
    std::optional<DoctorCheck> find(const std::string& id) const&&;
    // {ok, faults, warnings, checks: [{id, level, message, advice}]}; advice is
    // null when there is none.
    Json to_json() const;
};

struct DoctorOptions {
    // How long `codex --version` may take before it counts as hanging.
    std::chrono::milliseconds agent_time_limit{5000};
};

// Looks at the agent's configuration and sign-in, the agent's command line
// and environment, and Vexaro's own files and tool server. It never writes
// the agent's files (a missing config.toml stays missing); its one catalogue
// request keeps the catalogue cache as every fetch does. It also runs
// `codex --version` once, so it belongs off the window's thread.
DoctorReport run_doctor(const DoctorOptions& options = {});

// The checks of config.toml's content alone, from the file's bytes:
// encoding, syntax, and what the agent refuses in a valid file. Reads no
// file and starts nothing (the part of run_doctor a fuzzer can drive).
std::vector<DoctorCheck> config_content_checks(const std::string& bytes);

// "ok", "warning" or "fault".
const char* check_level_name(CheckLevel level);
// The mark the front ends put before a check's sentence.
const char* check_level_icon(CheckLevel level);
// The report as lines for a terminal, a summary line last.
std::string doctor_report_text(const DoctorReport& report);
// "Không phát hiện vấn đề nào.", or how many faults and warnings there are.
std::string doctor_summary(const DoctorReport& report);

}  // namespace vexaro
