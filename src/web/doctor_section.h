#pragma once

#include <functional>
#include <string>

#include "common/json_file.h"
#include "common/seam.h"
#include "ops/doctor.h"

namespace vexaro {

// The health check on the dashboard: a section under the cards whose button
// asks "/api/doctor" for the report, so rendering the page never runs it.
std::string doctor_section_html();
// The section's script, which lays the report out with text nodes only.
std::string doctor_section_script();
// The answer of "/api/doctor": the members of `vexaro doctor --json`, and
// for the section's script each check's "icon" and the report's "summary"
// line, as every front end words them.
Json doctor_api_answer(const DoctorReport& report);
// That answer for a health check run now, as ASCII JSON.
std::string doctor_api_body();
// Stands in for the health check and gives the answer's body, so a test can
// hold the check as long as it needs to.
extern Seam<std::function<std::string()>>& dashboard_doctor_seam;

}  // namespace vexaro
