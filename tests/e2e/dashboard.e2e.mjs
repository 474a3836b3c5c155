// The dashboard in a real browser: Debian's headless Chromium, driven by
// playwright-core, against the host program (fake tool server, sandboxed
// CODEX_HOME). Usage: node dashboard.e2e.mjs PATH_TO_e2e_dashboard_host
//
// A missing browser or missing node_modules is a failure, never a skip:
// scripts/setup.sh --test installs both.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const CHROMIUM = process.env.VEXARO_E2E_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

function fail(message) {
  console.error(`dashboard e2e: FAILED: ${message}`);
  process.exitCode = 1;
}

function check(condition, message) {
  if (!condition) throw new Error(message);
  console.log(`ok - ${message}`);
}

// Starts the host and resolves with the dashboard address it prints. No
// timer here: a host that never prints is caught by the run's watchdog.
function startHost(path) {
  const host = spawn(path, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: host.stdout });
  const output = [];
  const address = new Promise((resolve, reject) => {
    lines.on('line', (line) => {
      output.push(line);
      const m = line.match(/đang chạy tại: (http:\/\/localhost:\d+)$/);
      if (m) resolve(m[1]);
    });
    host.on('error', (e) => reject(new Error(`cannot start the host: ${e.message}`)));
    host.on('exit', (code) => reject(new Error(`the host ended early with code ${code}`)));
  });
  const finished = new Promise((resolve) => host.on('exit', (code) => resolve(code)));
  return { host, address, output, finished };
}

// Clicks a button whose handler shows an alert (after `before_alert` other
// dialogs, such as a confirmation) and then reloads the page; returns the
// alert's text once the reloaded page has loaded.
//
// The page reloads only after its alert is accepted, so nothing here may wait
// for the alert before the click returns: every alert is accepted by the
// page's dialog handler (set up before any click), and the click itself does
// not wait for navigations. What follows waits on events only (the reload's
// load event); a page that never reloads is caught by the run's watchdog,
// which prints what the browser did.
async function clickThroughAlert(page, dialogs, button, before_alert = 0) {
  const before = dialogs.length;
  const reloaded = page.waitForEvent('load', { timeout: 0 });
  // Should the click fail, this waiter ends only when the browser closes; its
  // rejection then is no news.
  reloaded.catch(() => {});
  await button.click({ noWaitAfter: true });
  await reloaded;
  if (dialogs.length !== before + before_alert + 1) {
    throw new Error(`expected ${before_alert + 1} dialogs before the reload, saw ${dialogs.length - before}`);
  }
  return dialogs[before + before_alert];
}

// What the browser did and what the host printed, for a failure's report.
const diagnostics = { traffic: [], host: null };
function printDiagnostics() {
  console.error(`what the browser did:\n${diagnostics.traffic.join('\n')}`);
  console.error(`what the host printed:\n${(diagnostics.host?.output ?? []).join('\n')}`);
}

async function waitForProbes(page) {
  const labels = page.locator('span[id^="ping-"]');
  const count = await labels.count();
  await page.waitForFunction(
    () => [...document.querySelectorAll('span[id^="ping-"]')]
      .every((el) => el.textContent !== 'Ping: --' && !el.textContent.includes('Đang test')),
    null, { timeout: 0 });
  return { count, texts: await labels.allTextContents() };
}

async function run(hostPath) {
  if (!hostPath || !existsSync(hostPath)) throw new Error(`host program not found: ${hostPath}`);
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: run scripts/setup.sh --test`);
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch (e) {
    throw new Error(`playwright-core is not installed (npm ci in tests/e2e, or scripts/setup.sh --test): ${e.message}`);
  }

  const started = startHost(hostPath);
  diagnostics.host = started;
  const traffic = diagnostics.traffic;
  const profileDir = mkdtempSync(join(tmpdir(), 'vexaro-e2e-chromium-'));
  let context;
  try {
    const url = await started.address;
    context = await chromium.launchPersistentContext(profileDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_FLAGS,
      timeout: 0,
    });
    const page = context.pages()[0] || await context.newPage();
    // Waits end on events or page state, never on a clock: the watchdog below
    // is the only timer, and it reports what the browser did.
    page.setDefaultTimeout(0);
    page.setDefaultNavigationTimeout(0);
    const consoleErrors = [];
    page.on('pageerror', (e) => consoleErrors.push(e.message));
    // What the browser did, printed only when a check fails.
    const t0 = Date.now();
    const note = (line) => traffic.push(`${String(Date.now() - t0).padStart(6)} ms ${line}`);
    page.on('request', (r) => note(`-> ${r.method()} ${r.url()}`));
    page.on('response', (r) => note(`<- ${r.status()} ${r.url()}`));
    page.on('requestfailed', (r) => note(`xx ${r.url()}: ${r.failure()?.errorText}`));
    page.on('console', (m) => note(`console ${m.type()}: ${m.text()}`));
    // Every alert is accepted as soon as it opens, so a click never waits on
    // an alert that nobody answers; its text is kept for the checks.
    const dialogs = [];
    page.on('dialog', (d) => {
      note(`dialog: ${d.message()}`);
      dialogs.push(d.message());
      d.accept().catch((e) => note(`dialog accept failed: ${e.message}`));
    });
    page.on('load', () => note('load'));

    await page.goto(url);
    check(await page.title() === 'Vexaro Web', 'the page loads');
    const probes = await waitForProbes(page);
    check(probes.count === 3, `one probe label per usable profile (${probes.count})`);
    check(probes.texts.every((t) => t.startsWith('Ping: 🟢')), `every probe answered: ${probes.texts.join(' / ')}`);
    check(await page.locator('#ping-closed').count() === 0, 'a disabled profile has no card');
    check((await page.locator('.banner').textContent()).includes('⭐ ChatGPT Gốc (OAuth)'), 'official is active');

    const card = (id) => page.locator('.card', { has: page.locator(`#ping-${id}`) });
    check(!(await card('relay').getAttribute('class')).includes('active-card'), 'relay starts inactive');
    const message = await clickThroughAlert(page, dialogs, card('relay').getByRole('button', { name: '⚡ Kích hoạt' }));
    check(message === 'Đã chuyển sang relay và nạp lại app thành công!', `the switch alert: ${message}`);

    check((await card('relay').getAttribute('class')).split(/\s+/).includes('active-card'), 'relay is active after the reload');
    const active = card('relay').getByRole('button', { name: '✓ Đang sử dụng' });
    check(await active.isDisabled(), 'its switch button is disabled');
    const look = await active.evaluate((b) => getComputedStyle(b).backgroundColor);
    check(look === 'rgb(30, 41, 59)', `the disabled look wins over btn-active-state (${look})`);
    check((await page.locator('.banner').textContent()).includes('Relay Chung | Model: gpt-5.5'), 'the banner names relay');
    check(!(await card('official').getAttribute('class')).includes('active-card'), 'official is no longer active');
    await waitForProbes(page);

    const key = 'sk-e2e-Ω+&=';
    await page.locator('#manualKey').fill(key);
    const saved = await clickThroughAlert(page, dialogs, page.getByRole('button', { name: 'Lưu Key' }));
    check(saved === 'Đã lưu key thành công!', `the save alert: ${saved}`);
    check(await page.locator('#manualKey').inputValue() === key, 'the saved key fills the field after the reload');
    check(await page.locator('#manualKey').getAttribute('type') === 'password', 'the key is masked');

    // The health check runs only when asked, and lays its rows out as text.
    check(await page.locator('.doctor-row').count() === 0, 'the page alone runs no health check');
    await page.getByRole('button', { name: '🩺 Kiểm tra' }).click();
    await page.locator('.doctor-row[data-check="config.active_profile"]').waitFor();
    const activeRow = page.locator('.doctor-row[data-check="config.active_profile"]');
    check((await activeRow.getAttribute('class')).includes('doctor-ok'), 'the active profile check is ok');
    check((await activeRow.textContent()).startsWith('✅ '), 'the ok mark the answer carries leads the row');
    check((await activeRow.textContent()).includes('relay (Relay Chung)'), 'it names the active relay');
    check(await page.locator('.doctor-row[data-check="vexaro.tool_server"].doctor-ok').count() === 1,
          'the tool server answered the check');
    const summary = await page.locator('#doctorSummary').textContent();
    check(/^(\d+ lỗi, \d+ cảnh báo\.|Không phát hiện vấn đề nào\.)$/.test(summary), `the summary: ${summary}`);
    check(!(await page.locator('#doctorRun').isDisabled()), 'the button is free again');

    // The backup history under the cards: the copy the switch kept is put back.
    const copies = page.locator('#backups tr').filter({ has: page.locator('button') });
    check(await copies.count() === 2, `two copies: before the switch and before the key (${await copies.count()})`);
    const asked = dialogs.length;
    const restored = await clickThroughAlert(
      page, dialogs, copies.last().getByRole('button', { name: '↩ Khôi phục' }), 1);
    check(dialogs[asked].startsWith('Khôi phục config.toml lúc '), `the restore asks first: ${dialogs[asked]}`);
    check(restored.startsWith('✅ Đã khôi phục config.toml lúc '), `the restore alert: ${restored}`);
    check((await page.locator('.banner').textContent()).includes('⭐ ChatGPT Gốc (OAuth)'), 'official is back');
    check(await copies.count() === 3, 'the file it replaced joined the history');

    // A linked home added by its path and removed by its button: the path
    // reaches the server whole and stays text on the page.
    const homes = page.locator('#homes tr').filter({ has: page.locator('button') });
    check(await homes.count() === 0, 'no linked home yet');
    const folder = '/nonexistent/vexaro e2e/"<b>\'x&y+z';
    await page.locator('#homePath').fill(folder);
    const added = await clickThroughAlert(page, dialogs, page.getByRole('button', { name: '➕ Thêm' }));
    check(added.startsWith(`✅ Đã thêm thư mục Codex liên kết: ${folder}\n`), `the add alert: ${added}`);
    check(await homes.count() === 1, 'the folder is listed after the reload');
    check((await homes.first().locator('code').first().textContent()) === folder, 'its path shows as text');
    const removed = await clickThroughAlert(page, dialogs, homes.first().getByRole('button', { name: '✖ Bỏ liên kết' }));
    check(removed === `✅ Đã bỏ thư mục Codex liên kết: ${folder}`, `the remove alert: ${removed}`);
    check(await homes.count() === 0, 'the list is empty again');
    check(consoleErrors.length === 0, `no script errors (${consoleErrors.join('; ')})`);
  } catch (e) {
    printDiagnostics();
    throw e;
  } finally {
    if (context) await context.close().catch(() => {});
    // The host prints its FINAL line and ends when its input closes.
    started.host.stdin.end();
    await started.finished;
    rmSync(profileDir, { recursive: true, force: true });
  }
  const final = started.output.find((l) => l.startsWith('FINAL '));
  check(final === 'FINAL profile=official manual_key=sk-e2e-Ω+&= config_key= restarts=2',
        `the host saw the switch, the key and the restore: ${final}`);
}

// The one timer of the test: far above a run on a loaded machine (about 5 s),
// below CTest's limit, so a hang is reported with what led to it.
const watchdog = setTimeout(() => {
  fail('no progress within 240 s');
  printDiagnostics();
  diagnostics.host?.host.kill('SIGKILL');
  process.exit(1);
}, 240000);

run(process.argv[2])
  .then(() => console.log('dashboard e2e: all checks passed'))
  .catch((e) => fail(e.stack || e.message))
  .finally(() => clearTimeout(watchdog));
