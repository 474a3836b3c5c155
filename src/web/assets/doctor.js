function runDoctor() {
  const button = document.getElementById('doctorRun');
  const summary = document.getElementById('doctorSummary');
  const list = document.getElementById('doctorChecks');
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
        row.textContent = check.icon + ' ' + check.message + (check.advice ? '\n→ ' + check.advice : '');
        list.appendChild(row);
      });
      const worst = report.faults ? 'fault' : (report.warnings ? 'warning' : 'ok');
      summary.className = 'doctor-summary doctor-' + worst;
      summary.textContent = report.summary;
    })
    .catch(() => { summary.className = 'doctor-summary doctor-fault'; summary.textContent = '🔴 Lỗi kết nối'; })
    .finally(() => { button.disabled = false; });
}
