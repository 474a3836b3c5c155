function restoreBackup(file, question) {
  if (!confirm(question)) return;
  fetch('/api/backups/restore?file=' + encodeURIComponent(file), { method: 'POST' })
    .then(r => r.json())
    .then(data => { alert(data.message); location.reload(); })
    .catch(() => {});
}
