#!/usr/bin/env bash
# The Windows build for real under Wine: vexaro.exe and the Windows test
# programs against the project's fake HTTPS services, which run on the Linux
# side of the loopback. Every run gets a throwaway Wine prefix; the real
# taskkill, powershell and browser are never run (recording stubs stand in,
# found first). Wine's limits are listed in README.md ("Windows under Wine").
#
#   tests/windows/wine_tests.sh WIN_BIN_DIR LINUX_BIN_DIR
#     WIN_BIN_DIR    vexaro.exe, platform_win_tests.exe, recording_stub.exe,
#                    update_runner.exe (build/win64/bin)
#     LINUX_BIN_DIR  fake_tool_server and the Linux vexaro (build/test/bin),
#                    whose screens and files are the reference
#   VEXARO_WIN_EXE     the vexaro.exe to test instead of WIN_BIN_DIR's (the zip's)
#   VEXARO_WINE_TESTS  a selection of the test functions below
#   VEXARO_WINE_KEEP=1 keeps the prefix and every output
#
# Run inside a private network namespace when possible (scripts/windows.sh
# does), so the dashboard's fixed port 5055 cannot meet another test's.
set -uo pipefail

win_bin="$(cd "$1" && pwd)"
linux_bin="$(cd "$2" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/vexaro-wine.XXXXXX")"
export LC_ALL=C.UTF-8
export WINEDEBUG=-all WINEARCH=win64 WINEPREFIX="$work/prefix"
# No Mono or Gecko installer dialogs in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

fake_pid=""
web_pid=""
cleanup() {
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null
  [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  wait 2>/dev/null
  if [ "${VEXARO_WINE_KEEP:-0}" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

passed=0
failed=0
failures=()
test_failed=0
bad() { echo "    FAILED: $*"; test_failed=1; }
run_test() {
  local name="$1" started=$SECONDS
  test_failed=0
  echo "== $name"
  "$name"
  if [ "$test_failed" = 0 ]; then
    passed=$((passed + 1)); echo "   ok ($((SECONDS - started)) s)"
  else
    failed=$((failed + 1)); failures+=("$name")
  fi
}

# Byte comparison with a readable diff on failure.
same_bytes() {  # what expected_file actual_file
  if ! cmp -s "$2" "$3"; then
    bad "$1 differs"
    diff <(od -c "$2") <(od -c "$3") | head -20
  fi
}
crlf() { sed 's/$/\r/' "$1"; }     # LF file -> CR LF text
strip_cr() { tr -d '\r' <"$1"; }

drive_c="$WINEPREFIX/drive_c"
# A Windows path for a file of the prefix's drive C:.
cpath() { local p="${1#"$drive_c"}"; echo "C:${p//\//\\}"; }
# A Windows path for any Linux file (drive Z: is the Linux root).
zpath() { echo "Z:${1//\//\\}"; }

echo "Wine prefix: $WINEPREFIX"
wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
wineserver -w

# ---- the world of the tests -------------------------------------------------
# User folder, temporary folder, program folder and CODEX_HOME all carry
# Vietnamese letters, blanks, %, ' and &.
user_dir="$drive_c/users/Nguyễn Văn Đức 50% & it's"
temp_dir="$user_dir/Tạm thời"
app_dir="$drive_c/Chương trình 50% & it's"
codex_home="$drive_c/Dữ liệu & 'codex' 50%/.codex"
stub_dir="$drive_c/stubs"
mkdir -p "$user_dir" "$temp_dir" "$app_dir" "$stub_dir"
# The program under test: the packaged one when scripts/windows.sh names it.
cp "${VEXARO_WIN_EXE:-$win_bin/vexaro.exe}" "$app_dir/vexaro.exe"
# The restart's tools: recording stubs over the prefix's own, in the system
# folder they are started from. Copies planted in the program's folder (where
# CreateProcess would look first) and at the head of PATH mark their calls as
# planted: those must never run.
system_dir="$drive_c/windows/system32"
mkdir -p "$system_dir/WindowsPowerShell/v1.0"
for tool in taskkill notepad WindowsPowerShell/v1.0/powershell; do
  cp "$win_bin/recording_stub.exe" "$system_dir/$tool.exe"
done
# Wine would run its built-in programs over files of the same name.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;taskkill.exe,notepad.exe,powershell.exe=n"
browser_dir="$drive_c/browser"
mkdir -p "$browser_dir"
cp "$win_bin/recording_stub.exe" "$browser_dir/browser.exe"
for tool in taskkill powershell notepad; do
  cp "$win_bin/recording_stub.exe" "$stub_dir/$tool.exe"
  cp "$win_bin/recording_stub.exe" "$app_dir/$tool.exe"
done
: >"$stub_dir/PLANTED"; : >"$app_dir/PLANTED"
export WINEPATH="$(cpath "$stub_dir")"
stub_log="$work/stub-calls.txt"
export VEXARO_STUB_LOG="$(zpath "$stub_log")"
# The default browser is the stub, for http and https alike.
for scheme in http https; do
  wine reg add "HKCR\\$scheme\\shell\\open\\command" /ve /t REG_SZ \
    /d "\"$(cpath "$browser_dir")\\browser.exe\" \"%1\"" /f >/dev/null 2>&1
done

# A release for the self-update: the stub program, grown past the
# completeness limit and signed with a key made for this run.
release="$work/release/new.exe"
mkdir -p "$work/release"
cp "$win_bin/recording_stub.exe" "$release"
truncate -s ">300000" "$release"
openssl genpkey -algorithm ed25519 -out "$work/release/key.pem" 2>/dev/null
export VEXARO_UPDATE_PUBLIC_KEY="$(openssl pkey -in "$work/release/key.pem" -pubout -outform DER | tail -c 32 | base64 -w0)"
openssl pkeyutl -sign -inkey "$work/release/key.pem" -rawin -in "$release" | base64 -w0 >"$release.sig"

# The fake tool server and account service on the Linux loopback.
"$linux_bin/fake_tool_server" --log "$work/fake-requests.txt" \
  --file "/download/new.exe=$release" --file "/download/new.exe.sig=$release.sig" \
  >"$work/fake.txt" 2>&1 &
fake_pid=$!
for _ in $(seq 1 300); do grep -q VEXARO_ZENTAVO_BASE "$work/fake.txt" && break; sleep 0.1; done
tool_base="$(sed -n 's/^ *export VEXARO_TOOL_SERVER_BASE=//p' "$work/fake.txt")"
account_base="$(sed -n 's/^ *export VEXARO_ZENTAVO_BASE=//p' "$work/fake.txt")"
ca_file="$(sed -n 's/^ *export SSL_CERT_FILE=//p' "$work/fake.txt")"
if [ -z "$tool_base" ] || [ -z "$ca_file" ]; then
  echo "the fake tool server did not start:"; cat "$work/fake.txt"; exit 1
fi
export VEXARO_TOOL_SERVER_BASE="$tool_base" VEXARO_ZENTAVO_BASE="$account_base"
linux_ca="$ca_file"
win_ca="$(zpath "$ca_file")"
echo "fake services: $tool_base, $account_base"

# Runs a Windows program with the Windows user's folders (Wine sets
# USERPROFILE and TEMP itself, so a helper sets them) and the fake's CA.
win_run() {  # [NAME=VALUE...] -- PROGRAM ARGS...
  local assignments=()
  while [ "$1" != "--" ]; do assignments+=("$1"); shift; done
  shift
  SSL_CERT_FILE="$win_ca" wine "$win_bin/platform_win_tests.exe" --with-env \
    "USERPROFILE=$(cpath "$user_dir")" "TEMP=$(cpath "$temp_dir")" "TMP=$(cpath "$temp_dir")" \
    "${assignments[@]}" -- "$@"
}
# The same program run on Linux, as the reference.
linux_home="$work/linux-home"
linux_run() {  # [NAME=VALUE...] -- PROGRAM ARGS...
  local assignments=()
  while [ "$1" != "--" ]; do assignments+=("$1"); shift; done
  shift
  mkdir -p "$linux_home" "$work/linux-stubs"
  for tool in pkill xdg-open open killall; do
    printf '#!/bin/sh\nexit 0\n' >"$work/linux-stubs/$tool"; chmod +x "$work/linux-stubs/$tool"
  done
  env -u TEMP HOME="$linux_home" SSL_CERT_FILE="$linux_ca" PATH="$work/linux-stubs:$PATH" \
    "${assignments[@]}" "$@"
}
app_exe="$(cpath "$app_dir")\\vexaro.exe"

# ---- tests --------------------------------------------------------------------

test_platform_layer() {
  if ! SSL_CERT_FILE="$win_ca" wine "$win_bin/platform_win_tests.exe" >"$work/platform.txt" 2>&1; then
    bad "platform_win_tests.exe"; tail -40 "$work/platform.txt"
  fi
  grep -E '^\[  (PASSED|FAILED) ' "$work/platform.txt" | sed 's/^/    /'
}

test_status_log_and_home() {
  # No CODEX_HOME: ~/.codex under the user folder; the file is created.
  rm -rf "$user_dir/.codex" "$linux_home/.codex"
  win_run -- "$app_exe" --status >"$work/status.win" 2>"$work/status.win.err" || bad "exit status $?"
  linux_run -- "$linux_bin/vexaro" --status >"$work/status.linux" 2>&1 || bad "Linux exit status"
  strip_cr "$work/status.win" >"$work/status.win.lf"
  same_bytes "status line" "$work/status.linux" "$work/status.win.lf"
  grep -q '^Current: official (' "$work/status.win.lf" || bad "status line: $(cat "$work/status.win.lf")"
  crlf "$linux_home/.codex/config.toml" >"$work/config.expected"
  same_bytes "new config.toml (CR LF)" "$work/config.expected" "$user_dir/.codex/config.toml"
  # The log is in %TEMP%, UTF-8, with the program's Vietnamese path.
  local log="$temp_dir/vexaro.log"
  [ -f "$log" ] || { bad "no vexaro.log in %TEMP%"; return; }
  grep -q '\[INFO\] === Vexaro v2.4.0 Started ===' "$log" || bad "start record missing"
  grep -qF "Executable: $app_exe" "$log" || bad "runtime line lacks the UTF-8 path: $(grep Runtime "$log")"
}

# No argument: the window is not part of this build, so start-up falls back;
# with no console to run the menu in, the error text names the log.
test_no_argument_fallback() {
  : >"$temp_dir/vexaro.log"
  win_run -- "$app_exe" </dev/null >"$work/noarg.out" 2>"$work/noarg.err" || bad "exit status $?"
  grep -q "^Lỗi Vexaro: Lỗi khởi động giao diện:" "$work/noarg.err" || bad "no error text: $(cat "$work/noarg.err")"
  grep -qF "Xem chi tiết tại file log: $(cpath "$temp_dir")\\vexaro.log" "$work/noarg.err" \
    || bad "the text does not name the log: $(cat "$work/noarg.err")"
  grep -q '\[CRITICAL\] Lỗi nghiêm trọng khi khởi động Desktop GUI:' "$temp_dir/vexaro.log" || bad "no CRITICAL record"
}

user_config="# Cấu hình của tôi — giữ nguyên\r\nmodel = \"o3\"\r\nmodel_reasoning_effort = \"high\"\r\n\r\n[projects.'C:\\\\Dự án & 50%']\r\ntrust_level = \"trusted\"\r\n"

prepare_config() {  # Windows and Linux start from the same user file
  rm -rf "$codex_home" "$linux_home/codex"
  mkdir -p "$codex_home" "$linux_home/codex"
  printf '%b' "$user_config" >"$codex_home/config.toml"
  printf '%b' "$user_config" | tr -d '\r' >"$linux_home/codex/config.toml"
  : >"$stub_log"
}

test_console_switch() {
  prepare_config
  local relay_choice=2  # the second profile of the sample catalogue
  printf '%s\n' "$relay_choice" | win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" --cli \
    >"$work/cli.win" 2>"$work/cli.win.err" || bad "exit status $?"
  printf '%s\n' "$relay_choice" | linux_run "CODEX_HOME=$linux_home/codex" -- "$linux_bin/vexaro" --cli \
    >"$work/cli.linux" 2>&1
  # The same Vietnamese screens, byte for byte apart from the line ends.
  strip_cr "$work/cli.win" >"$work/cli.win.lf"
  same_bytes "console screens" "$work/cli.linux" "$work/cli.win.lf"
  grep -q "ĐÃ CHUYỂN SANG: Relay Chung" "$work/cli.win" || bad "no switch message"
  # The file is the Linux result with CR LF: the user's lines byte for byte.
  crlf "$linux_home/codex/config.toml" >"$work/config.expected"
  same_bytes "switched config.toml" "$work/config.expected" "$codex_home/config.toml"
  for line in "# Cấu hình của tôi — giữ nguyên" 'model_reasoning_effort = "high"' \
              "[projects.'C:\\Dự án & 50%']" 'trust_level = "trusted"'; do
    grep -qF "$line"$'\r' "$codex_home/config.toml" || bad "user line lost: $line"
  done
  printf '%b' "$user_config" >"$work/config.before"
  same_bytes "backup" "$work/config.before" "$codex_home/config.toml.bak_vexaro"
  if ls -a "$codex_home" | grep -q '\.tmp-'; then bad "temporary file left: $(ls -a "$codex_home")"; fi
  # The restart: both taskkill calls, then the Store app through PowerShell.
  printf '%s\n' \
    $'taskkill\t/F\t/IM\tChatGPT.exe\t/T' \
    $'taskkill\t/F\t/IM\tcodex.exe\t/T' \
    $'powershell\t-WindowStyle\tHidden\t-Command\tStart-Process \'shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App\' -ErrorAction SilentlyContinue' \
    >"$work/stubs.expected"
  same_bytes "restart commands" "$work/stubs.expected" "$stub_log"
}

# A second process holding the write lock makes the switch wait.
test_switch_waits_for_the_lock() {
  prepare_config
  local go="$work/lock-go"
  rm -f "$go" "$go.held"
  wine "$win_bin/platform_win_tests.exe" --hold-lock "$(cpath "$codex_home")\\.vexaro_config.lock" \
    "$(zpath "$go")" &
  local holder=$!
  for _ in $(seq 1 300); do [ -f "$go.held" ] && break; sleep 0.1; done
  [ -f "$go.held" ] || { bad "the lock holder did not start"; touch "$go"; wait "$holder"; return; }
  printf '2\n' | win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" --cli >"$work/lock.out" 2>&1 &
  local switcher=$!
  sleep 3
  kill -0 "$switcher" 2>/dev/null || bad "the switch did not wait for the lock"
  printf '%b' "$user_config" >"$work/config.before"
  same_bytes "config.toml while locked" "$work/config.before" "$codex_home/config.toml"
  touch "$go"
  wait "$holder"
  wait "$switcher" || bad "switch exit status $?"
  grep -q "ĐÃ CHUYỂN SANG: Relay Chung" "$work/lock.out" || bad "no switch after the lock: $(cat "$work/lock.out")"
  grep -q '^model_provider = "morvane"'$'\r' "$codex_home/config.toml" || bad "config not switched"
}

# The agent's app (or an editor) holds config.toml open without delete
# sharing: the write retries briefly, then fails clearly; the file stays whole.
test_config_held_open() {
  prepare_config
  local go="$work/open-go"
  rm -f "$go" "$go.held"
  wine "$win_bin/platform_win_tests.exe" --hold-open "$(cpath "$codex_home")\\config.toml" "$(zpath "$go")" &
  local holder=$!
  for _ in $(seq 1 300); do [ -f "$go.held" ] && break; sleep 0.1; done
  printf '2\n' | win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" --cli >"$work/held.out" 2>&1
  grep -q "❌ Lỗi: Không thể thay .*config.toml: file đang được chương trình khác mở; file cũ được giữ nguyên" \
    "$work/held.out" || bad "no clear message: $(tail -3 "$work/held.out")"
  printf '%b' "$user_config" >"$work/config.before"
  same_bytes "config.toml held open" "$work/config.before" "$codex_home/config.toml"
  if ls -a "$codex_home" | grep -q '\.tmp-'; then bad "temporary file left"; fi
  # The app is ended before the write and started again although the write
  # failed: the same commands as a switch, in the same order.
  same_bytes "restart around the failed write" "$work/stubs.expected" "$stub_log"
  touch "$go"
  wait "$holder"
  # Once it is let go, the same switch goes through.
  printf '2\n' | win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" --cli >"$work/held2.out" 2>&1
  grep -q "ĐÃ CHUYỂN SANG: Relay Chung" "$work/held2.out" || bad "switch after release failed"
}

wait_for() {  # seconds command...
  local limit=$1; shift
  local end=$((SECONDS + limit))
  while [ $SECONDS -lt $end ]; do "$@" && return 0; sleep 0.5; done
  return 1
}

update_dir="$drive_c/Cập nhật 50% thử & it's"
runner_log="$work/runner-starts.txt"

# A signed release replaces the program through the batch script run by
# Wine's cmd.exe, and the new program is started.
test_self_update() {
  rm -rf "$update_dir"; mkdir -p "$update_dir"
  cp "$win_bin/update_runner.exe" "$update_dir/"
  : >"$stub_log"; : >"$runner_log"
  local exe="$update_dir/update_runner.exe"
  SSL_CERT_FILE="$win_ca" VEXARO_RUNNER_LOG="$(zpath "$runner_log")" \
    wine "$(cpath "$exe")" "$tool_base/download/new.exe" >"$work/update.out" 2>&1
  local rc=$?
  [ "$rc" = 0 ] || { bad "update_runner ended with $rc: $(cat "$work/update.out")"; return; }
  wait_for 60 cmp -s "$release" "$exe" || bad "the program was not replaced"
  # The new program (the stub, now named update_runner) was started.
  wait_for 30 grep -q '^update_runner$' "$stub_log" || bad "the new program was not started"
  same_bytes "backup" "$win_bin/update_runner.exe" "$update_dir/update_runner_backup_v2.4.0.exe"
  local log="$update_dir/codex_update.log"
  # cmd.exe writes the log in the OEM code page: Vietnamese letters become
  # "?" there, on Windows as under Wine.
  for line in "=== CODEX UPDATE BATCH STARTED ===" 'Current EXE: "C:\C' 'update_runner.exe" ' \
              "Thay the file thanh cong" "Update hoan tat."; do
    grep -qF "$line" "$log" 2>/dev/null || bad "codex_update.log lacks: $line"
  done
  wait_for 10 sh -c "! ls -a \"$update_dir\" | grep -q '^\\.apply_update_'" || bad "the script did not delete itself"
  if ls -a "$update_dir" | grep -q '^\.update_runner_new_'; then bad "the download was left behind"; fi
}

# The old program stays locked: the script gives up after its bounded
# retries, removes the download and starts the old program again.
test_self_update_gives_up() {
  rm -rf "$update_dir"; mkdir -p "$update_dir"
  cp "$win_bin/update_runner.exe" "$update_dir/"
  : >"$stub_log"; : >"$runner_log"
  local exe="$update_dir/update_runner.exe" go="$work/update-go"
  rm -f "$go" "$go.held"
  SSL_CERT_FILE="$win_ca" VEXARO_RUNNER_LOG="$(zpath "$runner_log")" \
    wine "$win_bin/platform_win_tests.exe" --hold-open "$(cpath "$exe")" "$(zpath "$go")" &
  local holder=$!
  for _ in $(seq 1 300); do [ -f "$go.held" ] && break; sleep 0.1; done
  SSL_CERT_FILE="$win_ca" VEXARO_RUNNER_LOG="$(zpath "$runner_log")" \
    wine "$(cpath "$exe")" "$tool_base/download/new.exe" >"$work/update2.out" 2>&1 || bad "update_runner failed"
  local log="$update_dir/codex_update.log"
  wait_for 300 grep -qs "Thay the that bai sau 60 lan thu" "$log" || bad "the script did not give up"
  [ "$(grep -c 'Thay the chua thanh cong' "$log")" = 60 ] || bad "not 60 attempts: $(grep -c 'Thay the chua thanh cong' "$log")"
  # The old program again: started with no arguments (its first start had one).
  wait_for 30 grep -q '^started 0' "$runner_log" || bad "the old program was not started again"
  touch "$go"; wait "$holder"
  same_bytes "old program kept" "$win_bin/update_runner.exe" "$exe"
  if ls -a "$update_dir" | grep -q '^\.update_runner_new_'; then bad "the download was left behind"; fi
}

test_dashboard() {
  prepare_config
  win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" --web >"$work/web.out" 2>&1 &
  web_pid=$!
  if ! wait_for 60 curl -sf -o "$work/page.html" http://127.0.0.1:5055/; then
    bad "the dashboard did not answer"; cat "$work/web.out"; return
  fi
  grep -q '<html' "$work/page.html" || bad "no page"
  grep -q 'Relay Chung' "$work/page.html" || bad "the page lacks the catalogue's profiles"
  curl -sf "http://127.0.0.1:5055/api/ping?profile=relay" >"$work/ping.json" || bad "ping call failed"
  grep -q '"ok": *true' "$work/ping.json" || bad "ping: $(cat "$work/ping.json")"
  curl -sf -X POST -H 'Origin: http://localhost:5055' "http://localhost:5055/api/switch?profile=relay" \
    >"$work/switch.json" || bad "switch call failed"
  grep -q '"success": *true' "$work/switch.json" || bad "switch: $(cat "$work/switch.json")"
  grep -q '^model_provider = "morvane"'$'\r' "$codex_home/config.toml" || bad "config not switched"
  grep -q $'^browser\thttp://localhost:5055' "$stub_log" || bad "the browser stub was not asked: $(cat "$stub_log")"
  grep -q $'^taskkill\t/F\t/IM\tChatGPT.exe\t/T$' "$stub_log" || bad "no restart after the switch"
  kill "$web_pid" 2>/dev/null; wait "$web_pid" 2>/dev/null; web_pid=""
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
}

# What Wine does differently from Windows, shown rather than assumed: the
# probe passes either way and prints what this Wine does, so a Wine that
# changes is noticed in the log (docs/BUILDING.md lists the consequences).
probe_wine_limits() {
  local dir="$drive_c/probe"
  mkdir -p "$dir"
  printf '@echo off\r\nsetlocal EnableDelayedExpansion\r\necho [!PROBE_VALUE!]\r\necho [%%PROBE_VALUE%%]\r\n' >"$dir/probe.bat"
  local out
  out="$(PROBE_VALUE='a!b%c%d' wine cmd /c "$(cpath "$dir")\\probe.bat" 2>&1 | tr -d '\r')"
  echo "    cmd.exe reads the value a!b%c%d as !VAR!: $(echo "$out" | sed -n 1p), as %VAR%: $(echo "$out" | sed -n 2p)"
  [ "$(echo "$out" | head -1)" = "[a!b%c%d]" ] \
    && echo "    this Wine keeps '!' inside a !variable!'s value" \
    || echo "    Wine limit shown: '!' inside a !variable!'s value is expanded again, so a '!' in the program's folder breaks the batch updater under Wine only"
}

# Not a test: `scripts/windows.sh bench` prints how long --status takes
# under Wine and on Linux against the same local fake (median of 15 runs,
# Wine's server kept warm). Figures only; nothing is judged.
bench_status() {
  prepare_config
  wineserver -p 60  # keep the Wine server up between runs
  local runs=15 i t0 t1 win=() lin=()
  win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" --status >/dev/null 2>&1  # warm-up
  for i in $(seq 1 $runs); do
    t0=$(date +%s%N)
    win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" --status >/dev/null 2>&1
    t1=$(date +%s%N); win+=($(((t1 - t0) / 1000000)))
    t0=$(date +%s%N)
    linux_run "CODEX_HOME=$linux_home/codex" -- "$linux_bin/vexaro" --status >/dev/null 2>&1
    t1=$(date +%s%N); lin+=($(((t1 - t0) / 1000000)))
  done
  median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
  echo "    vexaro --status, median of $runs runs against the local fake:"
  echo "      Windows build under Wine: $(median "${win[@]}") ms (min $(printf '%s\n' "${win[@]}" | sort -n | head -1) ms)"
  echo "      Linux build:              $(median "${lin[@]}") ms (min $(printf '%s\n' "${lin[@]}" | sort -n | head -1) ms)"
  echo "    (the Wine figure includes starting the helper that sets USERPROFILE and TEMP)"
}

# ---- run ----------------------------------------------------------------------
tests=(test_platform_layer test_status_log_and_home test_no_argument_fallback test_console_switch test_switch_waits_for_the_lock
       test_config_held_open test_self_update test_self_update_gives_up test_dashboard probe_wine_limits)
if [ -n "${VEXARO_WINE_TESTS:-}" ]; then read -r -a tests <<<"$VEXARO_WINE_TESTS"; fi
for t in "${tests[@]}"; do run_test "$t"; done

echo "Wine tests: $passed passed, $failed failed${failures[*]:+ (${failures[*]})}"
[ "$failed" = 0 ]
