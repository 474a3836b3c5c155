#include "web/doctor_section.h"

#include "common/json_file.h"
#include "common/test_hooks.h"
#include "ops/doctor.h"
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

std::string doctor_api_body() {
    if (const auto stand_in = test_hook(&TestHooks::dashboard_doctor)) return stand_in();
    return dump_ascii_spaced(run_doctor().to_json());
}

}  // namespace vexaro
