#include "web/doctor_section.h"

#include "common/json_file.h"
#include "common/test_hooks.h"
#include "ops/doctor.h"

namespace vexaro {

namespace {

constexpr std::string_view kSection = R"HTML(<style>
.doctor-head { display: flex; justify-content: space-between; align-items: center; gap: 12px; }
.doctor-summary { color: var(--muted); font-size: 13px; margin-top: 8px; }
.doctor-row { background: #0f172a; border-radius: 8px; padding: 8px 12px; margin-top: 6px; font-size: 13px; white-space: pre-wrap; }
.doctor-ok { color: #34d399; }
.doctor-warning { color: #f59e0b; }
.doctor-fault { color: #f87171; }
</style>
<div class="box" id="doctor" style="margin-top:18px;">
<div class="doctor-head">
<strong>🩺 Kiểm tra cấu hình, đăng nhập &amp; kết nối</strong>
<button id="doctorRun" onclick="runDoctor()">🩺 Kiểm tra</button>
</div>
<div class="doctor-summary" id="doctorSummary">Bấm "🩺 Kiểm tra" để xem Codex và Vexaro có gặp vấn đề gì không.</div>
<div id="doctorChecks"></div>
</div>
)HTML";

constexpr std::string_view kScript = R"HTML(<script>
function runDoctor() {
  const button = document.getElementById('doctorRun');
  const summary = document.getElementById('doctorSummary');
  const list = document.getElementById('doctorChecks');
  const icons = { ok: '✅', warning: '⚠️', fault: '❌' };
  button.disabled = true;
  summary.className = 'doctor-summary';
  summary.textContent = '● Đang kiểm tra...';
  fetch('/api/doctor', { method: 'POST' })
    .then(r => r.json())
    .then(report => {
      list.replaceChildren();
      report.checks.forEach(check => {
        const row = document.createElement('div');
        row.className = 'doctor-row doctor-' + check.level;
        row.dataset.check = check.id;
        row.textContent = (icons[check.level] || '') + ' ' + check.message + (check.advice ? '\n→ ' + check.advice : '');
        list.appendChild(row);
      });
      const worst = report.faults ? 'fault' : (report.warnings ? 'warning' : 'ok');
      summary.className = 'doctor-summary doctor-' + worst;
      summary.textContent = report.faults || report.warnings
        ? report.faults + ' lỗi, ' + report.warnings + ' cảnh báo.'
        : 'Không phát hiện vấn đề nào.';
    })
    .catch(() => { summary.className = 'doctor-summary doctor-fault'; summary.textContent = '🔴 Lỗi kết nối'; })
    .finally(() => { button.disabled = false; });
}
</script>
)HTML";

}  // namespace

std::string_view doctor_section_html() { return kSection; }

std::string_view doctor_section_script() { return kScript; }

std::string doctor_api_body() {
    if (const auto stand_in = test_hook(&TestHooks::dashboard_doctor)) return stand_in();
    return dump_ascii_spaced(run_doctor().to_json());
}

}  // namespace vexaro
