function pingServer(id) {
  const label = document.getElementById('ping-' + id);
  if (label) label.textContent = 'Ping: ⏳ Đang test...';
  fetch('/api/ping?profile=' + encodeURIComponent(id))
    .then(r => r.json())
    .then(data => { if (label) label.textContent = 'Ping: ' + data.status; })
    .catch(() => { if (label) label.textContent = 'Ping: 🔴 Lỗi kết nối'; });
}
function switchProfile(id) {
  fetch('/api/switch?profile=' + encodeURIComponent(id), { method: 'POST' })
    .then(r => r.json())
    .then(data => {
      // A linked home left behind is a further line under the message.
      alert(data.linked_homes_note ? data.message + '\n\n' + data.linked_homes_note : data.message);
      location.reload();
    })
    .catch(() => {});
}
function saveKey() {
  const key = document.getElementById('manualKey').value;
  fetch('/api/save_key?key=' + encodeURIComponent(key), { method: 'POST' })
    .then(r => r.json())
    .then(data => {
      // A linked home that did not take the key is a further line, as after a switch.
      const saved = 'Đã lưu key thành công!';
      alert(data.linked_homes_note ? saved + '\n\n' + data.linked_homes_note : saved);
      location.reload();
    })
    .catch(() => {});
}
document.addEventListener('DOMContentLoaded', () => {
  document.querySelectorAll('[id^="ping-"]').forEach(el => pingServer(el.id.substring('ping-'.length)));
});
// The linked homes' section: its buttons carry their folder in a data
// attribute, read here, so a path typed by the user is never script.
function editHome(button, action, name, value) {
  button.disabled = true;
  fetch('/api/homes/' + action + '?' + name + '=' + encodeURIComponent(value), { method: 'POST' })
    .then(r => r.json())
    .then(data => { alert(data.message); if (data.success) location.reload(); })
    .catch(() => {})
    .finally(() => { button.disabled = false; });
}
document.addEventListener('DOMContentLoaded', () => {
  document.querySelectorAll('[data-home-remove]').forEach(button => button.addEventListener(
    'click', () => editHome(button, 'remove', 'path', button.dataset.homeRemove)));
  const add = document.getElementById('homeAdd');
  if (add) add.addEventListener(
    'click', () => editHome(add, 'add', 'path', document.getElementById('homePath').value));
  const wsl = document.getElementById('homeWslAdd');
  if (wsl) wsl.addEventListener(
    'click', () => editHome(wsl, 'wsl', 'distribution', document.getElementById('homeWsl').value));
});
