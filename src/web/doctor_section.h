#pragma once

#include <string>

namespace vexaro {

// The health check on the dashboard: a section under the cards whose button
// asks "/api/doctor" for the report, so rendering the page never runs it.
std::string doctor_section_html();
// The section's script, which lays the report out with text nodes only.
std::string doctor_section_script();
// The body of "/api/doctor": the report as ASCII JSON (the same members as
// `vexaro doctor --json`).
std::string doctor_api_body();

}  // namespace vexaro
