#include "web/doctor_section.h"

#include <cstddef>

#include "web/assets/doctor_css.h"
#include "web/assets/doctor_js.h"

namespace vexaro {

namespace {

// After the section's style sheet (web/assets/doctor.css).
constexpr std::string_view kSection = R"HTML(<div class="box" id="doctor" style="margin-top:18px;">
<div class="doctor-head">
<strong>🩺 Kiểm tra cấu hình, đăng nhập &amp; kết nối</strong>
<button id="doctorRun" onclick="runDoctor()">🩺 Kiểm tra</button>
</div>
<div class="doctor-summary" id="doctorSummary">Bấm "🩺 Kiểm tra" để xem Codex và Vexaro có gặp vấn đề gì không.</div>
<div id="doctorChecks"></div>
</div>
)HTML";

}  // namespace

std::string doctor_section_html() {
    return "<style>\n" + std::string(assets::kDoctorCss) + "</style>\n" + std::string(kSection);
}

std::string doctor_section_script() {
    return "<script>\n" + std::string(assets::kDoctorJs) + "</script>\n";
}

Json doctor_api_answer(const DoctorReport& report) {
    auto doc = report.to_json();
    // The marks and the summary are worded once, in the core, for every
    // front end: the script shows these instead of coding its own.
    for (std::size_t i = 0; i < report.checks.size(); ++i)
        doc["checks"][i]["icon"] = check_level_icon(report.checks[i].level);
    doc["summary"] = doctor_summary(report);
    return doc;
}

VEXARO_SEAM(Seam<std::function<std::string()>>, dashboard_doctor_seam);

std::string doctor_api_body() {
    if (const auto stand_in = dashboard_doctor_seam.get()) return stand_in();
    return dump_ascii_spaced(doctor_api_answer(run_doctor()));
}

}  // namespace vexaro
