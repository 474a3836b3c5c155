#!/usr/bin/env bash
# The Windows build for real under Wine: vexaro.exe and the Windows test
# programs against the project's fake HTTPS services, which run on the Linux
# side of the loopback. Every run gets a throwaway Wine prefix; the real
# taskkill, powershell and browser are never run (recording stubs stand in,
# found first). Wine's limits are listed in README.md ("Windows under Wine").
#
#   tests/windows/wine_tests.sh WIN_BIN_DIR LINUX_BIN_DIR
#     WIN_BIN_DIR    vexaro.exe, platform_win_tests.exe, recording_stub.exe,
#                    update_runner.exe, bcryptprimitives.dll, gui_tests.exe with
#                    Qt's DLLs and plugins (build/win64/bin)
#     LINUX_BIN_DIR  fake_tool_server and the Linux vexaro (build/test/bin),
#                    whose screens and files are the reference
#   VEXARO_WIN_EXE     the vexaro.exe to test instead of WIN_BIN_DIR's (the zip's)
#   VEXARO_WIN_AGENT   the Codex agent's own codex.exe (scripts/windows.sh
#                      fetches the pinned release); the agent tests fail without it
#   VEXARO_WIN_SETUP   the installer, vexaro-VERSION-windows-x64-setup.exe, made
#                      with the zip; the installer test fails without it
#   VEXARO_WINE_TESTS  a selection of the test functions below
#   VEXARO_WINE_KEEP=1 keeps the prefix and every output
#   VEXARO_WINE_SCREENSHOT  a PNG file test_window writes the window into
#   VEXARO_WINE_TEST_LIMIT   seconds after which a test counts as hung and is
#                            stopped (900); VEXARO_WINE_PREFIX_LIMIT the same
#                            for making the prefix (600)
#   VEXARO_FAILED_TESTS      a file to which the names of failed tests are
#                            added (.ci/run lists them at its end)
#
# Run inside a private network namespace when possible (scripts/windows.sh
# does), so the dashboard's fixed port 5055 cannot meet another test's.
#
# With pipefail, `PRODUCER | grep -q` can fail by chance: grep leaves at the
# first match, and a producer still writing is then ended by SIGPIPE, which
# the pipeline reports as its status. So a grep at the end of a pipe reads
# all of it (>/dev/null, not -q).
set -uo pipefail

# Every Windows process maps a page shared with the Wine server at a fixed
# address (0x7ffe0000), just above Wine's loader (0x7d000000). Debian builds
# Wine without the preloader that reserves that range first, and with the
# kernel's address randomisation the loader's heap starts anywhere in the
# gigabyte above the loader: now and then it covers the page and the process
# dies before its first line ("failed to map the shared user data:
# c0000018"; 2 of 6,000 `wine reg add` calls in a loop, 2 of 46 runs of
# these tests under load). That failed tests by chance (a `reg add` that
# wrote nothing, a program that ended at once with status 1 and no output).
# Without randomisation the heap follows the loader and never gets there, so
# the run and everything it starts (the Wine server included) go without.
# Real Windows has no such failure.
read -r personality </proc/self/personality 2>/dev/null || personality=0
if (( (16#$personality & 16#0040000) == 0 )) && command -v setarch >/dev/null 2>&1; then
  exec setarch -R bash "${BASH_SOURCE[0]}" "$@"
fi

win_bin="$(cd "$1" && pwd)"
linux_bin="$(cd "$2" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# The program's own version: project(VERSION) of the top CMakeLists.txt.
version="$(sed -nE 's/^project\(vexaro VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "no project(VERSION) in $root/CMakeLists.txt" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/vexaro-wine.XXXXXX")"
# The programs as they are now: a build that replaces one while the tests
# run (a developer's, in the same tree) must not pull it from under them.
mkdir "$work/bin"
cp "$win_bin"/*.exe "$win_bin"/*.dll "$work/bin/"
# Qt's plugin folders, for gui_tests.exe (the offscreen platform among them).
for plugins in platforms imageformats; do
  [ -d "$win_bin/$plugins" ] && cp -r "$win_bin/$plugins" "$work/bin/"
done
win_bin="$work/bin"
export LC_ALL=C.UTF-8
export WINEDEBUG=-all WINEARCH=win64 WINEPREFIX="$work/prefix"
# No Mono or Gecko installer dialogs in a fresh prefix, and no menu entries
# or desktop files written into the Linux user's folders for the shortcuts
# the installer makes (winemenubuilder).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine takes the Linux fonts from fontconfig's folders when it makes the
# prefix, every file in them (fontconfig's own rejections do not reach it).
# A face without outlines, such as the colour-bitmap Noto Color Emoji that
# the window asks for last, gets no outline metrics from Wine, and Qt's GDI
# font engine (used here only: real Windows draws with DirectWrite) then
# reads metrics it never got and faults now and then. So Wine is shown the
# folders of outline fonts alone; a folder that also holds a face without
# outlines stays out whole.
font_dirs() {  # outline: true or false
  fc-list ":outline=$1" file 2>/dev/null | sed -E 's|/[^/]*: *$||' | sort -u
}
{
  echo '<?xml version="1.0"?>'
  echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
  echo '<fontconfig>'
  comm -23 <(font_dirs true) <(font_dirs false) | sed 's|.*|  <dir>&</dir>|'
  echo "  <cachedir>$work/fontconfig</cachedir>"
  echo '</fontconfig>'
} >"$work/fonts.conf"
export FONTCONFIG_FILE="$work/fonts.conf"
unset DISPLAY WAYLAND_DISPLAY

fake_pid=""
web_pid=""
cleanup() {
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null
  [ -n "${window_xvfb_pid:-}" ] && kill "$window_xvfb_pid" 2>/dev/null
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
# Each test runs in a subshell of its own under a time limit far above what
# its own waits add up to, so a hung Wine program ends the test with its name
# instead of the whole run with CI's limit.
test_limit="${VEXARO_WINE_TEST_LIMIT:-900}"
# Prints the process and all its descendants, parents first.
process_tree() {
  local child
  echo "$1"
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do process_tree "$child"; done
}
run_test() {
  local name="$1" started=$SECONDS pid result="$work/.test-result"
  echo "== $name"
  rm -f "$result"
  ( test_failed=0; "$name"; echo "$test_failed" >"$result" ) &
  pid=$!
  # tail --pid returns when the subshell has ended; timeout bounds the wait.
  if ! timeout "$test_limit" tail --pid="$pid" -f /dev/null; then
    echo "    FAILED: $name hung: still running after $test_limit s (VEXARO_WINE_TEST_LIMIT); stopped"
    kill $(process_tree "$pid") 2>/dev/null
    wineserver -k 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  if [ "$(cat "$result" 2>/dev/null)" = 0 ]; then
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
prefix_limit="${VEXARO_WINE_PREFIX_LIMIT:-600}"
timeout "$prefix_limit" wineboot -i >/dev/null 2>&1 \
  || { echo "wineboot failed or hung (limit $prefix_limit s, VEXARO_WINE_PREFIX_LIMIT)"; exit 1; }
timeout "$prefix_limit" wineserver -w \
  || { echo "the new prefix's wineserver hung (limit $prefix_limit s)"; exit 1; }

# ---- the world of the tests -------------------------------------------------
# User folder, temporary folder, program folder and CODEX_HOME all carry
# Vietnamese letters, blanks, %, ' and &.
user_dir="$drive_c/users/Nguyễn Văn Đức 50% & it's"
temp_dir="$user_dir/Tạm thời"
app_dir="$drive_c/Chương trình 50% & it's"
codex_home="$drive_c/Dữ liệu & 'codex' 50%/.codex"
stub_dir="$drive_c/stubs"
mkdir -p "$user_dir" "$temp_dir" "$app_dir" "$stub_dir"
# The program under test with the DLLs and Qt plugins beside it: the
# package's folder when scripts/windows.sh names its vexaro.exe, else the
# build's.
cp -r "$(dirname "${VEXARO_WIN_EXE:-$1/vexaro.exe}")"/. "$app_dir/"
# The restart's tools: recording stubs over the prefix's own, in the system
# folder they are started from. Copies planted in the program's folder (where
# CreateProcess would look first) and at the head of PATH mark their calls as
# planted: those must never run.
system_dir="$drive_c/windows/system32"
mkdir -p "$system_dir/WindowsPowerShell/v1.0"
for tool in taskkill notepad WindowsPowerShell/v1.0/powershell; do
  cp "$win_bin/recording_stub.exe" "$system_dir/$tool.exe"
done
# Wine would run its built-in programs over files of the same name (wsl.exe
# too, should a later Wine bring one).
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;taskkill.exe,notepad.exe,powershell.exe,wsl.exe=n"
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
powershell_call=$'powershell\t-NoProfile\t-NonInteractive\t-WindowStyle\tHidden\t-Command\tStart-Process \'shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App\' -ErrorAction SilentlyContinue'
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
# USERPROFILE and TEMP itself, so a helper sets them) and the fake's CA,
# ended after WIN_RUN_LIMIT seconds (300 unless set) so that a hang fails
# the run instead of stalling it.
win_run() {  # [NAME=VALUE...] -- PROGRAM ARGS...
  local assignments=()
  while [ "$1" != "--" ]; do assignments+=("$1"); shift; done
  shift
  timeout --foreground -k 10 "${WIN_RUN_LIMIT:-300}" env SSL_CERT_FILE="$win_ca" wine "$win_bin/platform_win_tests.exe" \
    --with-env "USERPROFILE=$(cpath "$user_dir")" "TEMP=$(cpath "$temp_dir")" \
    "TMP=$(cpath "$temp_dir")" "${assignments[@]}" -- "$@"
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

# The whole output of each failed case of a GoogleTest program (its lines from
# RUN to FAILED), wherever in a long run it stands; the end of the output when
# no case failed (the program itself ended badly).
failed_cases() {  # OUTPUT_FILE
  local cases
  cases="$(tr -d '\r' <"$1" | awk '
    /^\[ RUN      \]/ { block = ""; open = 1 }
    open { block = block $0 "\n" }
    /^\[       OK \]|^\[  SKIPPED \]/ { open = 0 }
    /^\[  FAILED  \] .*\([0-9]+ ms\)$/ && open { printf "%s", block; open = 0 }')"
  if [ -n "$cases" ]; then echo "$cases"; else tail -40 "$1"; fi | sed 's/^/      /'
}

test_platform_layer() {
  if ! SSL_CERT_FILE="$win_ca" wine "$win_bin/platform_win_tests.exe" >"$work/platform.txt" 2>&1; then
    bad "platform_win_tests.exe"; failed_cases "$work/platform.txt"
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
  grep -qF "[INFO] === Vexaro v$version Started ===" "$log" || bad "start record missing"
  grep -qF "Executable: $app_exe" "$log" || bad "runtime line lacks the UTF-8 path: $(grep Runtime "$log")"
}

# No argument, and a package whose Qt plugin is missing: start-up falls
# back; with no console to run the menu in, the error text names the log.
test_no_argument_fallback() {
  : >"$temp_dir/vexaro.log"
  local partial="$drive_c/Gói thiếu"
  rm -rf "$partial"; mkdir -p "$partial"
  cp -r "$app_dir"/. "$partial/"
  rm -rf "$partial/platforms"
  win_run -- "$(cpath "$partial")\\vexaro.exe" </dev/null >"$work/noarg.out" 2>"$work/noarg.err" \
    || bad "exit status $?"
  grep -qF "$(cpath "$partial")\\platforms\\qwindows.dll" "$work/noarg.err" \
    || bad "the text does not name the missing plugin: $(cat "$work/noarg.err")"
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
  if ls -a "$codex_home" | grep '\.tmp-' >/dev/null; then bad "temporary file left: $(ls -a "$codex_home")"; fi
  # The restart: nothing of the app runs, so nothing is ended; then the
  # Store app through PowerShell, without the user's profile.
  printf '%s\n' "$powershell_call" >"$work/stubs.expected"
  same_bytes "restart commands" "$work/stubs.expected" "$stub_log"
}

# The app's processes are ended by id with what they started, but never a
# process Vexaro runs inside: here vexaro.exe is started by a program named
# codex.exe, as from a terminal inside the agent.
test_restart_ends_the_app_by_id() {
  prepare_config
  local fakes="$drive_c/fake app" go="$work/app-go" name holders=()
  mkdir -p "$fakes/terminal"
  rm -f "$go"
  for name in ChatGPT codex; do
    cp "$win_bin/platform_win_tests.exe" "$fakes/$name.exe"
    rm -f "$work/$name.held"
    : >"$fakes/$name.txt"
    wine "$fakes/$name.exe" --hold-open "$(cpath "$fakes")\\$name.txt" "$(zpath "$work/$name")" &
    holders+=($!)
  done
  cp "$win_bin/platform_win_tests.exe" "$fakes/terminal/codex.exe"
  wait_for 60 test -f "$work/ChatGPT.held" -a -f "$work/codex.held" || bad "the app's stand-ins did not start"
  timeout --foreground -k 10 300 env SSL_CERT_FILE="$win_ca" wine "$fakes/terminal/codex.exe" \
    --with-env "USERPROFILE=$(cpath "$user_dir")" "TEMP=$(cpath "$temp_dir")" "TMP=$(cpath "$temp_dir")" \
    "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" switch official >"$work/by-id.out" 2>&1 \
    || bad "vexaro switch official ended with $?: $(tr -d '\r' <"$work/by-id.out" | tail -3)"
  touch "$work/ChatGPT" "$work/codex"
  wait "${holders[@]}" 2>/dev/null
  grep -v '^powershell' "$stub_log" >"$work/ended.txt"
  local ended
  ended="$(grep -cE $'^taskkill\t/F\t/PID\t[0-9]+\t/T$' "$work/ended.txt")"
  # Two stand-ins ended; the third codex.exe, Vexaro's parent, kept.
  [ "$ended" = 2 ] && [ "$(wc -l <"$work/ended.txt")" = 2 ] || bad "ended: $(cat "$work/ended.txt")"
  [ "$(cut -f4 "$work/ended.txt" | sort -u | wc -l)" = 2 ] || bad "one process ended twice: $(cat "$work/ended.txt")"
  grep -qxF "$powershell_call" "$stub_log" || bad "the app was not started again: $(cat "$stub_log")"
}

# Vietnamese letters in arguments reach vexaro.exe intact. The C runtime's
# argv is in the ANSI code page, and this prefix's is not UTF-8, so a name
# came back as "?" before the program read the wide command line.
test_vietnamese_arguments() {
  prepare_config
  local acp
  acp="$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null \
    | tr -d '\r' | awk '$1 == "ACP" { print $3 }')"
  echo "    the prefix's ANSI code page: ${acp:-unknown}"
  [ "$acp" = 65001 ] && bad "the prefix's ANSI code page is UTF-8: the test would prove nothing"
  printf '{"OPENAI_API_KEY": "sk-viet-arg-77777"}' >"$codex_home/auth.json"
  local name="Tài khoản chính — Đức"
  vexaro_ok "save" accounts save "$name"
  tr -d '\r' <"$work/vexaro.out" | grep -xF "$name" >/dev/null || bad "save printed: $(tr -d '\r' <"$work/vexaro.out")"
  vexaro accounts list 2>&1 | tr -d '\r' >"$work/accounts.txt"
  grep -qF " $name" "$work/accounts.txt" || bad "accounts list: $(cat "$work/accounts.txt")"
  grep -qF "\"name\": \"$name\"" "$codex_home/official_accounts.json" \
    || bad "stored name: $(grep -o '"name": "[^"]*"' "$codex_home/official_accounts.json")"
}

# The user's static proxy as Internet Options keep it in the prefix
# (DefaultConnectionSettings: a header, then the proxy and the bypass list,
# each after its length), read through WinHTTP as the program reads it.
test_system_proxy() {
  local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections'
  local proxy="127.0.0.1:3128" bypass="<local>;*.corp.example"
  le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
  hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
  # magic 0x46, a counter, flags 3 (direct and a proxy), then the strings.
  local blob
  blob="$(le32 70)$(le32 1)$(le32 3)$(le32 ${#proxy})$(hex "$proxy")$(le32 ${#bypass})$(hex "$bypass")$(le32 0)$(le32 0)$(le32 0)"
  wine reg add "$key" /v DefaultConnectionSettings /t REG_BINARY /d "$blob" /f >/dev/null 2>&1 \
    || bad "the setting could not be written"
  wine "$win_bin/platform_win_tests.exe" --print-proxy >"$work/proxy.txt" 2>&1
  tr -d '\r' <"$work/proxy.txt" >"$work/proxy.lf"
  printf 'proxy=%s\nno_proxy=%s\nautomatic=no\n' "$proxy" "localhost,127.0.0.1,::1,.corp.example" \
    >"$work/proxy.expected"
  same_bytes "the proxy setting as read" "$work/proxy.expected" "$work/proxy.lf"
  wine reg delete "$key" /v DefaultConnectionSettings /f >/dev/null 2>&1
}

# WSL's shares through Wine's own mapping of \\HOST\SHARE to the prefix's
# dosdevices/unc/HOST/SHARE, which every open of such a path goes through,
# so the program runs with no test hook at all. The registry records two
# distributions; Debian answers only under the older name of the shares,
# \\wsl$, as on an early Windows 10. The home is found, and a file written
# there lands in the distribution's folder.
# Ubuntu (the default, user 1000) and Debian as WSL records them. Each write
# is checked and the key read back, so a distribution found missing later was
# lost after its write, not overlooked by the program.
register_wsl_distributions() {  # LXSS_KEY UBUNTU_GUID DEBIAN_GUID
  local lxss="$1" ubuntu="$2" debian="$3"
  wine reg add "$lxss\\$ubuntu" /v DistributionName /t REG_SZ /d Ubuntu /f >/dev/null 2>&1 || bad "reg add Ubuntu: $?"
  wine reg add "$lxss\\$ubuntu" /v DefaultUid /t REG_DWORD /d 1000 /f >/dev/null 2>&1 || bad "reg add DefaultUid: $?"
  wine reg add "$lxss\\$debian" /v DistributionName /t REG_SZ /d Debian /f >/dev/null 2>&1 || bad "reg add Debian: $?"
  wine reg add "$lxss" /v DefaultDistribution /t REG_SZ /d "$ubuntu" /f >/dev/null 2>&1 || bad "reg add default: $?"
  wine reg query "$lxss" /s 2>/dev/null | tr -d '\r' | grep -c 'DistributionName' | grep -x 2 >/dev/null \
    || bad "the two distributions are not both in the registry after writing them"
}

test_wsl_shares() {
  local lxss='HKCU\Software\Microsoft\Windows\CurrentVersion\Lxss'
  local ubuntu='{6C1E9D2A-0001-4000-8000-00000000000A}' debian='{6C1E9D2A-0002-4000-8000-00000000000B}'
  local shares="$work/wsl-shares" unc="$WINEPREFIX/dosdevices/unc" name
  register_wsl_distributions "$lxss" "$ubuntu" "$debian"
  mkdir -p "$shares/localhost/Ubuntu/etc" "$shares/dollar/Debian/etc" "$unc"
  printf 'root:x:0:0:root:/root:/bin/bash\nu:x:1000:1000:Nguyễn Văn Đức,,,:/home/u:/bin/bash\n' \
    | tee "$shares/localhost/Ubuntu/etc/passwd" >"$shares/dollar/Debian/etc/passwd"
  ln -sfn "$shares/localhost" "$unc/wsl.localhost"
  ln -sfn "$shares/dollar" "$unc/wsl\$"
  for name in ubuntu Debian; do
    wine "$win_bin/platform_win_tests.exe" --wsl-home "$name" 2>&1 | tr -d '\r' >"$work/wsl-$name.txt"
  done
  printf '%s\n' 'registered Debian' 'registered Ubuntu (default)' >"$work/wsl-registered.expected"
  grep '^registered ' "$work/wsl-ubuntu.txt" | sort >"$work/wsl-registered.txt"
  same_bytes "the distributions recorded" "$work/wsl-registered.expected" "$work/wsl-registered.txt"
  printf '%s\n' 'home \\wsl.localhost\Ubuntu\home\u\.codex' 'read model = "o3"' >"$work/wsl-ubuntu.expected"
  grep -v '^registered ' "$work/wsl-ubuntu.txt" >"$work/wsl-ubuntu.found"
  same_bytes "Ubuntu's home" "$work/wsl-ubuntu.expected" "$work/wsl-ubuntu.found"
  printf '%s\n' 'home \\wsl$\Debian\root\.codex' 'read model = "o3"' >"$work/wsl-Debian.expected"
  grep -v '^registered ' "$work/wsl-Debian.txt" >"$work/wsl-Debian.found"
  same_bytes "Debian's home" "$work/wsl-Debian.expected" "$work/wsl-Debian.found"
  printf 'model = "o3"\r\n' >"$work/wsl-config.expected"
  same_bytes "config.toml in Ubuntu" "$work/wsl-config.expected" "$shares/localhost/Ubuntu/home/u/.codex/config.toml"
  same_bytes "config.toml in Debian" "$work/wsl-config.expected" "$shares/dollar/Debian/root/.codex/config.toml"
  wine reg delete "$lxss" /f >/dev/null 2>&1
  rm -f "$unc/wsl.localhost" "$unc/wsl\$"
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
  if ls -a "$codex_home" | grep '\.tmp-' >/dev/null; then bad "temporary file left"; fi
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
  same_bytes "backup" "$win_bin/update_runner.exe" "$update_dir/update_runner_backup_v$version.exe"
  local log="$update_dir/codex_update.log"
  # cmd.exe writes the log in the OEM code page: Vietnamese letters become
  # "?" there, on Windows as under Wine.
  for line in "=== CODEX UPDATE BATCH STARTED ===" 'Current EXE: "C:\C' 'update_runner.exe" ' \
              "Thay the file thanh cong" "Update hoan tat."; do
    grep -qF "$line" "$log" 2>/dev/null || bad "codex_update.log lacks: $line"
  done
  wait_for 10 sh -c "! ls -a \"$update_dir\" | grep -q '^\\.apply_update_'" || bad "the script did not delete itself"
  if ls -a "$update_dir" | grep '^\.update_runner_new_' >/dev/null; then bad "the download was left behind"; fi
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
  if ls -a "$update_dir" | grep '^\.update_runner_new_' >/dev/null; then bad "the download was left behind"; fi
}

# For a test whose program never did what it waited for: whether the program
# still runs, what it printed and what it logged from byte LOG_FROM of the log.
program_report() {  # PID OUTPUT_FILE LOG_FROM
  if kill -0 "$1" 2>/dev/null; then echo "    the program is still running"; else echo "    the program has ended"; fi
  echo "    its output:"; sed 's/^/      /' "$2"
  echo "    its log:"; tail -c +$(($3 + 1)) "$temp_dir/vexaro.log" 2>/dev/null | tail -20 | sed 's/^/      /'
}

test_dashboard() {
  prepare_config
  local log_start
  log_start=$(stat -c %s "$temp_dir/vexaro.log" 2>/dev/null || echo 0)
  win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" --web >"$work/web.out" 2>&1 &
  web_pid=$!
  if ! wait_for 60 curl -sf -o "$work/page.html" http://127.0.0.1:5055/; then
    # Enough to tell a program that never started from one that could not
    # listen and from one that listened but did not answer.
    bad "the dashboard did not answer"
    echo "    listening here: $(ss -Hltn 2>/dev/null | awk '{print $4}' | tr '\n' ' ')"
    curl -s -o /dev/null -w '    curl: HTTP %{http_code}, exit %{exitcode}\n' http://127.0.0.1:5055/ || true
    program_report "$web_pid" "$work/web.out" "$log_start"
    kill "$web_pid" 2>/dev/null; wait "$web_pid" 2>/dev/null; web_pid=""
    wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
    return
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
  grep -qxF "$powershell_call" "$stub_log" || bad "no restart after the switch"
  kill "$web_pid" 2>/dev/null; wait "$web_pid" 2>/dev/null; web_pid=""
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
}

# ---- the installer ----------------------------------------------------------------
# The installer as a user runs it: silently (/S), per user, no administrator.
# NSIS knows /S, /D= and _?= only unquoted, so these command lines go to
# Windows as they stand. An uninstaller run in place (_?=) is waited for;
# run plainly, it would copy itself to %TEMP% and return at once.
win_line() {  # COMMAND_LINE
  timeout --foreground -k 10 "${WIN_RUN_LIMIT:-300}" wine "$win_bin/platform_win_tests.exe" \
    --with-env "USERPROFILE=$(cpath "$user_dir")" "TEMP=$(cpath "$temp_dir")" "TMP=$(cpath "$temp_dir")" \
    --line "$1"
}

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexaro'
# A string value as Windows holds it: exported, since reg query prints
# through the console's code page, which has no Vietnamese letters.
reg_value() {  # KEY NAME
  local file="$work/value.reg"
  rm -f "$file"
  wine reg export "$1" "$(zpath "$file")" /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' | sed -n "s/^\"$2\"=\"\(.*\)\"$/\1/p" | sed 's/\\\(.\)/\1/g'
}
# A folder of the prefix's user as the shell gives it to programs (Wine
# takes it from the registry, not from USERPROFILE), as a Linux path.
shell_folder() {  # NAME
  local value
  value="$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' "$1")"
  value="${value#C:\\}"
  echo "$drive_c/${value//\\//}"
}
# Entries of Apps & features that carry the program's name.
vexaro_entries() {
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /v DisplayName 2>/dev/null \
    | tr -d '\r' | grep -c 'DisplayName *REG_SZ *Vexaro$'
}
# Whether a binary file holds TEXT in UTF-16.
holds_utf16() {  # FILE TEXT
  od -An -tx1 -v "$1" | tr -d ' \n' | grep -F "$(printf '%s' "$2" | iconv -t UTF-16LE | od -An -tx1 -v | tr -d ' \n')" >/dev/null
}

test_installer() {
  local setup="${VEXARO_WIN_SETUP:-}"
  if [ -z "$setup" ] || [ ! -f "$setup" ]; then
    bad "no installer (VEXARO_WIN_SETUP; scripts/windows.sh test makes it)"; return
  fi
  local zip_exe="${VEXARO_WIN_EXE:-$win_bin/vexaro.exe}" downloads="$user_dir/Tải về"
  mkdir -p "$downloads"
  cp "$setup" "$downloads/"
  local setup_line default_dir menu status
  setup_line="\"$(cpath "$downloads")\\$(basename "$setup")\" /S"
  default_dir="$(shell_folder 'Local AppData')/Programs/Vexaro"
  menu="$(shell_folder Programs)/Vexaro"

  # A first install goes to %LOCALAPPDATA%\Programs\Vexaro, with what the zip holds.
  win_line "$setup_line" || bad "install: exit status $?"
  local file
  for file in vexaro.exe vexaro.ico DOC_TRUOC.txt Uninstall.exe; do
    [ -f "$default_dir/$file" ] || bad "install: no $file in $default_dir"
  done
  same_bytes "the installed vexaro.exe and the zip's" "$zip_exe" "$default_dir/vexaro.exe"
  [ -f "$menu/Vexaro.lnk" ] || bad "install: no Start-menu shortcut in $menu"
  [ "$(reg_value "$uninstall_key" UninstallString)" = "\"$(cpath "$default_dir")\\Uninstall.exe\"" ] \
    || bad "install: UninstallString is $(reg_value "$uninstall_key" UninstallString)"
  [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] || bad "install: DisplayVersion"
  prepare_config
  win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$(cpath "$default_dir")\\vexaro.exe" --status \
    >"$work/installed.out" 2>&1 || bad "the installed vexaro.exe --status ended with $?"
  grep -q '^Current: official (' "$work/installed.out" || bad "--status printed: $(head -3 "$work/installed.out")"

  # Installed again into a folder of the user's choice: the old folder goes,
  # the entry and the shortcut follow.
  local chosen="$drive_c/Ứng dụng 50% & it's/Vexaro"
  win_line "$setup_line /D=$(cpath "$chosen")" || bad "install elsewhere: exit status $?"
  [ -e "$default_dir" ] && bad "install elsewhere: the old folder stayed: $(ls -A "$default_dir")"
  same_bytes "vexaro.exe in the chosen folder" "$zip_exe" "$chosen/vexaro.exe"
  [ "$(reg_value "$uninstall_key" InstallLocation)" = "$(cpath "$chosen")" ] \
    || bad "install elsewhere: InstallLocation is $(reg_value "$uninstall_key" InstallLocation)"
  # A shortcut keeps its target's folder whole, the rest in pieces.
  holds_utf16 "$menu/Vexaro.lnk" "$(cpath "$chosen")" && holds_utf16 "$menu/Vexaro.lnk" vexaro.exe \
    || bad "the shortcut does not lead to the chosen folder"

  # An upgrade over an older version, without /D: the same folder, the old
  # files gone (the self-update's leftovers too), one entry.
  printf 'the older program' >"$chosen/vexaro.exe"
  : >"$chosen/vexaro_backup_v2.3.0.exe"; : >"$chosen/codex_update.log"
  wine reg add "$uninstall_key" /v DisplayVersion /d 2.3.0 /f >/dev/null 2>&1
  win_line "$setup_line" || bad "upgrade: exit status $?"
  same_bytes "the upgraded vexaro.exe" "$zip_exe" "$chosen/vexaro.exe"
  [ "$(ls -A "$chosen" | sort | tr '\n' ' ')" = "$( (ls -A "$(dirname "$zip_exe")"; echo Uninstall.exe) | sort | tr '\n' ' ')" ] \
    || bad "upgrade: the folder holds $(ls -A "$chosen" | tr '\n' ' ')"
  [ "$(vexaro_entries)" = 1 ] || bad "upgrade: $(vexaro_entries) entries in Apps & features"
  [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] || bad "upgrade: DisplayVersion"
  [ -f "$menu/Vexaro.lnk" ] || bad "upgrade: no Start-menu shortcut"

  # While Vexaro runs from the folder, neither the installer nor the
  # uninstaller touches it; run silently, they end with 2.
  local input="$work/menu-input" running
  mkfifo "$input"
  win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$(cpath "$chosen")\\vexaro.exe" --cli \
    <"$input" >"$work/running.out" 2>&1 &
  running=$!
  exec 7>"$input"
  wait_for 60 grep -q VEXARO "$work/running.out" || bad "the console menu did not start"
  status=0; win_line "$setup_line" || status=$?
  [ "$status" = 2 ] || bad "install while Vexaro runs: exit status $status, not 2"
  status=0; win_line "\"$(cpath "$chosen")\\Uninstall.exe\" /S _?=$(cpath "$chosen")" || status=$?
  [ "$status" = 2 ] || bad "uninstall while Vexaro runs: exit status $status, not 2"
  exec 7>&-
  wait "$running"
  same_bytes "vexaro.exe while it ran" "$zip_exe" "$chosen/vexaro.exe"
  [ "$(vexaro_entries)" = 1 ] && [ -f "$menu/Vexaro.lnk" ] || bad "the install changed while Vexaro ran"

  # The uninstaller Apps & features names: the program, its shortcut and its
  # entries go; the user's Codex folder and the log stay as they were.
  cp "$codex_home/config.toml" "$work/config.kept"
  cp "$temp_dir/vexaro.log" "$work/log.kept"
  win_line "$(reg_value "$uninstall_key" UninstallString) /S _?=$(cpath "$chosen")" || bad "uninstall: exit status $?"
  # Run in place, the uninstaller cannot remove itself.
  [ "$(ls -A "$chosen")" = Uninstall.exe ] || bad "uninstall left: $(ls -A "$chosen" | tr '\n' ' ')"
  [ -e "$menu" ] && bad "uninstall: the Start-menu folder stayed: $(ls -A "$menu")"
  wine reg query "$uninstall_key" >/dev/null 2>&1 && bad "uninstall: the entry stayed"
  wine reg query 'HKCU\Software\Vexaro' >/dev/null 2>&1 && bad "uninstall: HKCU\\Software\\Vexaro stayed"
  same_bytes "the Codex folder's config.toml" "$work/config.kept" "$codex_home/config.toml"
  same_bytes "the log in %TEMP%" "$work/log.kept" "$temp_dir/vexaro.log"
}

# The window itself, drawn by Wine on a virtual X display. DirectWrite and
# the native styles fault under Wine, so Qt draws with GDI here (real Windows
# keeps DirectWrite); the style is the program's own Fusion either way.
# Wine's desktop process picks its display driver when it starts, so the
# server is restarted with the display and again without it afterwards.
window_display=""
window_xvfb_pid=""
window_shown() {  # title
  DISPLAY="$window_display" xwininfo -root -tree 2>/dev/null | grep -F "\"$1\"" >/dev/null
}
catalogue_asked_since() {  # count before
  [ "$(grep -c 'GET /api/sync/config' "$work/fake-requests.txt")" -gt "$1" ]
}
# The window alone as a PNG (scripts/screenshots.sh), once the relays have
# been probed and their answers have had a moment to reach the cards.
window_picture() {  # title out.png
  local id
  wait_for 60 grep -q "/relay/" "$work/fake-requests.txt" || bad "the window probed no relay"
  sleep 2
  id="$(DISPLAY="$window_display" xwininfo -root -tree | grep -F "\"$1\"" | awk '{print $1; exit}')"
  DISPLAY="$window_display" xwd -id "$id" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$2" \
    || bad "no picture of the window"
}
test_window() {
  prepare_config
  : >"$temp_dir/vexaro.log"
  command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || { bad "Xvfb and xwininfo are needed"; return; }
  local fd_file="$work/xvfb-display"
  : >"$fd_file"
  # Only the abstract socket, which belongs to the run's network namespace:
  # Xvfb takes display 0 in every namespace without a lock, and its socket
  # file in the shared /tmp/.X11-unix would stand over another run's.
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -nolisten unix 3>"$fd_file" >/dev/null 2>&1 &
  window_xvfb_pid=$!
  wait_for 60 test -s "$fd_file" || { bad "Xvfb did not start"; return; }
  window_display=":$(head -n1 "$fd_file")"
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
  local title="Vexaro (v$version) - Dynamic Edition" asked_before
  asked_before="$(grep -c 'GET /api/sync/config' "$work/fake-requests.txt")"
  DISPLAY="$window_display" QT_QPA_PLATFORM="windows:fontengine=gdi" \
    win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" >"$work/window.out" 2>&1 &
  local app_pid=$!
  if wait_for 120 window_shown "$title"; then
    # A picture for whoever reads a failure or keeps the run; not compared.
    DISPLAY="$window_display" xwd -root -silent >"$work/window.xwd" 2>/dev/null || true
  else
    # Enough to tell a program that ended from one still starting or hung,
    # and what it drew instead, if anything.
    bad "no window titled \"$title\" appeared"
    echo "    the display's windows:"
    DISPLAY="$window_display" xwininfo -root -tree 2>&1 | grep -E '^ +0x' | head -15 | sed 's/^/     /'
    program_report "$app_pid" "$work/window.out" 0
  fi
  # The first synchronisation ran: the catalogue was asked for.
  wait_for 60 catalogue_asked_since "$asked_before" || bad "the window never asked for the catalogue"
  [ -n "${VEXARO_WINE_SCREENSHOT:-}" ] && window_picture "$title" "$VEXARO_WINE_SCREENSHOT"
  grep -q '\[CRITICAL\]' "$temp_dir/vexaro.log" && bad "the window logged: $(grep -A3 CRITICAL "$temp_dir/vexaro.log")"
  kill "$app_pid" 2>/dev/null
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
  wait "$app_pid" 2>/dev/null
  kill "$window_xvfb_pid" 2>/dev/null; wait "$window_xvfb_pid" 2>/dev/null; window_xvfb_pid=""
}

# ---- the window's test suite --------------------------------------------------
# gui_tests.exe: the cases of tests/gui, as on Linux, on Qt's offscreen
# platform. Each case makes its own sandbox (CODEX_HOME, the user's and the
# temporary folders, recording stubs for the system's tools) and its own fake
# services on Wine's loopback. A case Wine cannot run is left out here, one
# gtest name a line, with its reason; docs/BUILDING.md lists them too.
gui_cases_left_out=(
  # These assert the Linux restart, a call of pkill; on Windows the restart
  # ends the app by process id with taskkill and starts it through
  # PowerShell, which test_console_switch and test_restart_ends_the_app_by_id
  # show with the real vexaro.exe.
  DesktopGuiTest.SwitchFromACardReportsFailureAndSuccess
  BackupDialogTest.FooterOpensTheHistoryAndRestoresTheSelectedCopy
  AccountGuiTest.SignOutEmptiesTheKeyFieldAndGoesBackToOfficial
  # Asserts xdg-open; on Windows a folder opens through ShellExecuteExW,
  # which has no seam and would start Wine's own file manager.
  DesktopGuiTest.FileButtonsOpenTheAgentsFiles
  # The X11/Wayland display check, which Linux alone makes (Windows always
  # has its desktop); the case's Windows and macOS parts pretend through the
  # system seam and run on Linux.
  GuiEntryTest.DisplayCheckComesBeforeTheToolkit
  # Compares auth.json with the LF bytes the test wrote; Windows rewrites the
  # swapped sign-in with CR LF, the system's line end (platform::line_end).
  AccountGuiTest.ManagerSwapsAndSaves
  # Wine has no Segoe UI: with its stand-in font the heading keeps about 96.6%
  # of the ink it has unclipped, just under the 97% the case asks for.
  WindowTest.HeadingsKeepTheirStackedAccents
)
test_gui_suite() {
  [ -f "$win_bin/gui_tests.exe" ] || { bad "no gui_tests.exe in the build"; return; }
  local filter="-$(IFS=:; echo "${gui_cases_left_out[*]}")"
  QT_QPA_PLATFORM=offscreen wine "$win_bin/gui_tests.exe" --gtest_filter="$filter" \
    >"$work/gui.txt" 2>&1 || { bad "gui_tests.exe: exit status $?"; failed_cases "$work/gui.txt"; }
  tr -d '\r' <"$work/gui.txt" | grep -E '^\[  (PASSED|FAILED) |^\[==========\] [0-9]+ tests' | sed 's/^/    /'
  grep -q '^\[  PASSED  \]' <(tr -d '\r' <"$work/gui.txt") || { bad "no result"; tail -40 "$work/gui.txt"; }
}

# ---- the Codex agent's own Windows build ---------------------------------------
# codex.exe of the pinned @openai/codex release reads what vexaro.exe wrote,
# in the same CODEX_HOME. bcryptprimitives.dll goes beside it: Wine 8 lacks
# its ProcessPrng, and a program's own folder is searched first. Its
# sign-ins here are API keys (`login --with-api-key`), the one kind it makes
# offline; `login status` shows a key as its first 8 characters, "***" and
# its last 5.
agent_dir="$drive_c/Codex agent"
agent_exe="$(cpath "$agent_dir")\\codex.exe"

agent_ready() {
  [ -f "$agent_dir/codex.exe" ] && return 0
  if [ -z "${VEXARO_WIN_AGENT:-}" ] || [ ! -f "$VEXARO_WIN_AGENT" ]; then
    bad "no codex.exe (VEXARO_WIN_AGENT; scripts/windows.sh test fetches it)"
    return 1
  fi
  mkdir -p "$agent_dir"
  ln "$VEXARO_WIN_AGENT" "$agent_dir/codex.exe" 2>/dev/null || cp "$VEXARO_WIN_AGENT" "$agent_dir/codex.exe"
  cp "$win_bin/bcryptprimitives.dll" "$agent_dir/"
}

agent() { WIN_RUN_LIMIT=180 win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$agent_exe" "$@"; }
vexaro() { win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" "$@"; }
# The agent's notes on standard error, without its complaint about arg0
# folders that Wine cannot remove.
agent_errors() { grep -v 'arg0' "$1" | tr -d '\r' | head -5; }

# A lived-in configuration: two MCP servers (one with a Windows path and a
# Vietnamese name), a trusted project, Vietnamese text, CR LF.
prepare_agent_config() {
  rm -rf "$codex_home"
  mkdir -p "$codex_home"
  sed 's/$/\r/' >"$codex_home/config.toml" <<'TOML'
# Cấu hình của tôi — giữ nguyên
model = "o3"
model_reasoning_effort = "high"

[mcp_servers.docs]
command = 'C:\Công cụ\docs server.exe'
args = ["--cổng", "50%"]

[mcp_servers."tìm kiếm"]
command = "npx"
args = ["-y", "search-mcp"]
env = { API_TOKEN = "t&k'n" }

[projects.'C:\Dự án & 50%']
trust_level = "trusted"
TOML
  : >"$stub_log"
}

# The names of the MCP servers in what `codex.exe mcp list --json` printed,
# sorted, each followed by "|".
agent_server_names() {  # FILE
  tr -d '\r' <"$1" | sed -n 's/^    "name": "\(.*\)",$/\1/p' | sort | tr '\n' '|'
}

# The agent loads config.toml as it stands and lists the user's MCP servers.
agent_reads_config() {  # STEP
  local out="$work/agent-mcp.json" err="$work/agent-mcp.err"
  if ! agent mcp list --json >"$out" 2>"$err"; then
    bad "$1: codex.exe does not load config.toml: $(agent_errors "$err")"
    return
  fi
  local names
  names="$(agent_server_names "$out")"
  [ "$names" = "docs|tìm kiếm|" ] || bad "$1: the agent lists the MCP servers: $names"
  grep -qF '"command": "C:\\Công cụ\\docs server.exe"' "$out" || bad "$1: the docs server's command changed"
  grep -qF "[projects.'C:\\Dự án & 50%']"$'\r' "$codex_home/config.toml" || bad "$1: the project table is gone"
}

agent_signed_in_as() {  # STEP SHOWN_KEY
  agent login status >"$work/agent-status.txt" 2>&1
  grep -qF "API key configured - $2" "$work/agent-status.txt" \
    || bad "$1: codex.exe login status: $(agent_errors "$work/agent-status.txt")"
}

agent_login() {  # KEY
  printf '%s' "$1" | agent login --with-api-key >"$work/agent-login.txt" 2>&1 \
    || bad "codex.exe login --with-api-key: $(agent_errors "$work/agent-login.txt")"
}

# The id of the saved account with that name, from `accounts list`.
account_id() {  # NAME
  vexaro accounts list 2>/dev/null | tr -d '\r' | sed -n "s/^[* ] \([^ ]*\) *$1 <.*/\1/p" | head -1
}

# The number of the newest copy of FILE in the history whose line holds TEXT.
backup_number() {  # FILE TEXT
  vexaro backups list 2>/dev/null | tr -d '\r' | grep -F "$2" \
    | awk -v kind="$1" '$4 == kind { print $1; exit }'
}

vexaro_ok() {  # STEP ARGS...
  local step="$1"; shift
  vexaro "$@" >"$work/vexaro.out" 2>"$work/vexaro.err" \
    || bad "$step: vexaro $* ended with $?: $(tr -d '\r' <"$work/vexaro.err" | head -3)"
}

test_agent_loads_what_vexaro_writes() {
  agent_ready || return
  prepare_agent_config
  agent_reads_config "the user's own file"
  # The check has teeth: a duplicate key stops the agent.
  cp "$codex_home/config.toml" "$work/agent-config.toml"
  printf 'model = "a"\r\nmodel = "b"\r\n' >>"$codex_home/config.toml"
  if agent mcp list --json >/dev/null 2>"$work/dup.err"; then bad "the agent took a duplicate key"; fi
  grep -q "duplicate key" "$work/dup.err" || bad "no duplicate-key error: $(agent_errors "$work/dup.err")"
  cp "$work/agent-config.toml" "$codex_home/config.toml"

  vexaro_ok "official" switch official
  agent_reads_config "official"
  vexaro_ok "relay" switch relay
  grep -qF 'Authorization = "Bearer sk-shared-demo"' "$codex_home/config.toml" || bad "relay: no shared key"
  agent_reads_config "relay with the shared key"
  vexaro_ok "key" key set "sk-user-khoa-rieng-42"
  grep -qF 'Authorization = "Bearer sk-user-khoa-rieng-42"' "$codex_home/config.toml" || bad "key: not written"
  agent_reads_config "a saved key"
  vexaro_ok "relay again" switch relay
  agent_reads_config "relay with the user's key"
  grep -q 'sk-shared-demo' "$codex_home/config.toml" && bad "the user's key gave way to the shared one"

  local n
  n="$(backup_number config.toml "official (")"
  [ -n "$n" ] || { bad "no copy of the official configuration: $(vexaro backups list 2>&1)"; return; }
  vexaro_ok "restore" backups restore "$n"
  grep -q '^model_provider' "$codex_home/config.toml" && bad "restore: still on the relay"
  agent_reads_config "a restored configuration"
}

test_agent_after_a_swap() {
  agent_ready || return
  prepare_agent_config
  agent_login "sk-agent-one-11111"
  vexaro_ok "save one" accounts save "Khóa một"
  agent_login "sk-agent-two-22222"
  vexaro_ok "save two" accounts save "Khóa hai"
  local one two
  one="$(account_id "Khóa một")"; two="$(account_id "Khóa hai")"
  [ -n "$one" ] && [ -n "$two" ] || { bad "saved accounts: $(vexaro accounts list 2>&1)"; return; }
  agent_signed_in_as "before" "sk-agent***22222"

  vexaro_ok "swap" accounts swap "$one"
  agent_signed_in_as "after a swap" "sk-agent***11111"
  agent_reads_config "after a swap"
  vexaro_ok "swap back" accounts swap "$two"
  agent_signed_in_as "after the swap back" "sk-agent***22222"

  # The sign-in the swap back replaced is in the history; restoring it is a swap too.
  local n
  n="$(backup_number auth.json "")"
  [ -n "$n" ] || { bad "no copy of auth.json in the history"; return; }
  vexaro_ok "restore" backups restore "$n"
  agent_signed_in_as "after restoring auth.json" "sk-agent***11111"
}

# "keyring", and "auto" on Windows (the Credential Manager is always there),
# make the agent keep its sign-in encrypted in secrets\codex_auth.age with
# the key in the Credential Manager, and delete auth.json. It then reads no
# auth.json, so vexaro.exe refuses to write one, saying how to get back to
# "file"; back on "file" it swaps again.
test_agent_secret_storage() {
  agent_ready || return
  prepare_agent_config
  agent_login "sk-agent-one-11111"
  vexaro_ok "save one" accounts save "Khóa một"
  agent_login "sk-agent-two-22222"
  vexaro_ok "swap" accounts swap "$(account_id "Khóa một")"  # leaves a copy of auth.json
  local one setting n
  one="$(account_id "Khóa một")"
  n="$(backup_number auth.json "")"
  cp "$codex_home/config.toml" "$work/agent-config.toml"
  for setting in auto keyring; do
    { printf 'cli_auth_credentials_store = "%s"\r\n' "$setting"; cat "$work/agent-config.toml"; } \
      >"$codex_home/config.toml"
    agent_login "sk-agent-safe-33333"
    [ -s "$codex_home/secrets/codex_auth.age" ] || bad "$setting: the agent wrote no encrypted sign-in"
    [ -e "$codex_home/auth.json" ] && bad "$setting: the agent kept auth.json"
    agent_signed_in_as "$setting" "sk-agent***33333"

    local refused=("accounts swap $one" "accounts save" "backups restore $n") command
    for command in "${refused[@]}"; do
      local status=0
      # shellcheck disable=SC2086
      vexaro $command >"$work/refused.out" 2>"$work/refused.err" || status=$?
      [ "$status" = 0 ] && bad "$setting: vexaro $command went ahead"
      tr -d '\r' <"$work/refused.err" >"$work/refused.txt"
      # The exit status and both streams, so that a refusal that went wrong
      # (a time limit: 124; Wine failing to start it) says which.
      grep -qF 'cli_auth_credentials_store = "file"' "$work/refused.txt" \
        || bad "$setting: vexaro $command ended with $status: $(head -3 "$work/refused.txt") | stdout: $(tr -d '\r' <"$work/refused.out" | head -3)"
      [ "$setting" = keyring ] || grep -qF 'secrets\codex_auth.age' "$work/refused.txt" \
        || bad "$setting: the refusal does not name the encrypted store"
      [ -e "$codex_home/auth.json" ] && bad "$setting: vexaro $command wrote auth.json"
    done
    agent_signed_in_as "$setting, after the refusals" "sk-agent***33333"
    agent_reads_config "$setting"

    vexaro doctor --json >"$work/doctor.json" 2>/dev/null
    grep -A1 '"id": "auth.store"' "$work/doctor.json" | grep '"level": "warning"' >/dev/null \
      || bad "$setting: the health check does not warn about the store"
    grep -A1 '"id": "auth.file"' "$work/doctor.json" | grep '"level": "ok"' >/dev/null \
      || bad "$setting: the health check calls the agent signed out: $(grep -A2 '"id": "auth.file"' "$work/doctor.json")"
  done

  # The advice works: on "file" the agent reads auth.json again, secrets\ or not.
  { printf 'cli_auth_credentials_store = "file"\r\n'; cat "$work/agent-config.toml"; } >"$codex_home/config.toml"
  vexaro_ok "swap on file" accounts swap "$one"
  agent_signed_in_as "file again" "sk-agent***11111"
}

# ---- linked homes ---------------------------------------------------------------
# The main home and three linked ones, as a user with WSL keeps them: a second
# Windows folder, Ubuntu's home and Debian's. The registry records both
# distributions and their shares are folders of the test through Wine's
# dosdevices/unc (as in test_wsl_shares); wsl.exe is the recording stub in the
# system folder, whose wsl.out lists Ubuntu alone as running, in UTF-16LE with
# CR LF as wsl.exe prints it. Nothing in the program knows it runs under a test.
homes_lxss='HKCU\Software\Microsoft\Windows\CurrentVersion\Lxss'
homes_shares="$work/homes-shares"
homes_second="$drive_c/Thư mục thứ hai & 50%/.codex"
homes_ubuntu="$homes_shares/localhost/Ubuntu/home/u/.codex"
homes_debian_share="$homes_shares/dollar/Debian"
homes_debian="$homes_debian_share/root/.codex"
homes_ubuntu_unc='\\wsl.localhost\Ubuntu\home\u\.codex'
homes_debian_unc='\\wsl$\Debian\root\.codex'
homes_debian_reason="bản phân phối WSL 'Debian' đang không chạy (Vexaro không tự khởi động nó; hãy mở WSL rồi làm lại)"

homes_world_up() {
  local ubuntu='{6C1E9D2A-0003-4000-8000-00000000000C}' debian='{6C1E9D2A-0004-4000-8000-00000000000D}'
  local unc="$WINEPREFIX/dosdevices/unc"
  register_wsl_distributions "$homes_lxss" "$ubuntu" "$debian"
  rm -rf "$homes_shares" "$(dirname "$homes_second")"
  mkdir -p "$homes_second" "$homes_ubuntu" "$homes_debian" "$unc"
  ln -sfn "$homes_shares/localhost" "$unc/wsl.localhost"
  ln -sfn "$homes_shares/dollar" "$unc/wsl\$"
  cp "$win_bin/recording_stub.exe" "$system_dir/wsl.exe"
  # Copies where no system tool may come from (PATH, the program's folder)
  # answer nothing and mark their calls as planted.
  cp "$win_bin/recording_stub.exe" "$stub_dir/wsl.exe"
  cp "$win_bin/recording_stub.exe" "$app_dir/wsl.exe"
  printf 'Ubuntu\r\n' | iconv -f UTF-8 -t UTF-16LE >"$system_dir/wsl.out"
}

# Everything homes_world_up made goes, and the list of linked homes with it,
# so that later tests meet a prefix without WSL.
homes_world_down() {
  local unc="$WINEPREFIX/dosdevices/unc"
  wine reg delete "$homes_lxss" /f >/dev/null 2>&1
  rm -f "$unc/wsl.localhost" "$unc/wsl\$" "$system_dir/wsl.exe" "$system_dir/wsl.out"
  rm -f "$stub_dir/wsl.exe" "$app_dir/wsl.exe"
  rm -rf "$homes_shares" "$(dirname "$homes_second")"
  rm -f "$codex_home/vexaro_settings.json"
}

# Every file and folder of Debian's share with its kind, size and time of
# last change: any file created or written there shows.
homes_debian_snapshot() {
  (cd "$homes_debian_share" && find . -printf '%p %y %s %T@\n' | sort)
}

# The agent, its CODEX_HOME on a linked home, loads what the switch wrote there.
homes_agent_reads() {  # STEP CODEX_HOME
  local out="$work/homes-agent.json" err="$work/homes-agent.err" names
  if ! WIN_RUN_LIMIT=180 win_run "CODEX_HOME=$2" -- "$agent_exe" mcp list --json >"$out" 2>"$err"; then
    bad "$1: codex.exe does not load config.toml: $(agent_errors "$err")"
    return
  fi
  names="$(agent_server_names "$out")"
  [ "$names" = "docs|tìm kiếm|" ] || bad "$1: the agent lists the MCP servers: $names"
}

# A switch from the console menu writes the main home and the two linked homes
# it can reach, each with its own line ends, and restarts the main home's app
# alone; Debian's home is named with the reason and left as it was, since
# opening a path inside a distribution starts it. status --json gives each
# home's profile, and the agent loads the two homes' files.
test_linked_homes_follow_a_switch() {
  homes_world_up
  linked_homes_follow_a_switch
  homes_world_down
}

linked_homes_follow_a_switch() {
  # The user's file in every home: CR LF in Windows' folders, LF inside WSL.
  prepare_agent_config
  local user_lf="$work/homes-user.toml" home
  strip_cr "$codex_home/config.toml" >"$user_lf"
  cp "$codex_home/config.toml" "$homes_second/config.toml"
  cp "$user_lf" "$homes_ubuntu/config.toml"
  cp "$user_lf" "$homes_debian/config.toml"
  for home in "$(cpath "$homes_second")" "$homes_ubuntu_unc" "$homes_debian_unc"; do
    vexaro_ok "homes add $home" homes add "$home"
  done
  # Added all the same, with the reason it cannot be written for now.
  tr -d '\r' <"$work/vexaro.out" | grep -xF "⚠️ Hiện chưa ghi được vào đó: $homes_debian_reason" >/dev/null \
    || bad "homes add of Debian's home printed: $(tr -d '\r' <"$work/vexaro.out")"
  homes_debian_snapshot >"$work/homes-debian.before"
  : >"$stub_log"

  # The reference: the Linux program's switch of the same file.
  rm -rf "$linux_home/homes"; mkdir -p "$linux_home/homes"
  cp "$user_lf" "$linux_home/homes/config.toml"
  printf '2\n' | linux_run "CODEX_HOME=$linux_home/homes" -- "$linux_bin/vexaro" --cli >/dev/null 2>&1
  local reference="$linux_home/homes/config.toml" status=0
  printf '2\n' | win_run "CODEX_HOME=$(cpath "$codex_home")" -- "$app_exe" --cli \
    >"$work/homes-cli.out" 2>"$work/homes-cli.err" || status=$?
  [ "$status" = 0 ] || bad "the console menu ended with $status: $(tr -d '\r' <"$work/homes-cli.err" | head -3)"
  strip_cr "$work/homes-cli.out" >"$work/homes-cli.txt"
  grep -qxF "  [H] Thư mục Codex liên kết (3)" "$work/homes-cli.txt" || bad "the menu does not count three linked homes"
  grep -qxF "✅ ĐÃ CHUYỂN SANG: Relay Chung" "$work/homes-cli.txt" || bad "no switch message: $(tail -5 "$work/homes-cli.txt")"
  grep -qxF "⚠️ Thư mục Codex liên kết $homes_debian_unc chưa được cập nhật: $homes_debian_reason" \
    "$work/homes-cli.txt" || bad "Debian's home is not named with its reason: $(tail -5 "$work/homes-cli.txt")"
  [ "$(grep -c 'chưa được cập nhật' "$work/homes-cli.txt")" = 1 ] \
    || bad "more homes reported: $(grep 'chưa được cập nhật' "$work/homes-cli.txt")"

  # The Linux result in each home, with that home's line ends.
  grep -q '^model_provider = "morvane"$' "$reference" || bad "the reference did not switch: $(cat "$reference")"
  crlf "$reference" >"$work/homes-crlf.expected"
  same_bytes "the main home's config.toml" "$work/homes-crlf.expected" "$codex_home/config.toml"
  same_bytes "the second Windows home's config.toml" "$work/homes-crlf.expected" "$homes_second/config.toml"
  same_bytes "Ubuntu's config.toml" "$reference" "$homes_ubuntu/config.toml"
  if grep -q $'\r' "$homes_ubuntu/config.toml"; then bad "a CR in Ubuntu's config.toml"; fi
  # Ubuntu's home keeps its own copies of what it held.
  same_bytes "Ubuntu's config.toml.bak_vexaro" "$user_lf" "$homes_ubuntu/config.toml.bak_vexaro"
  local copy kept=""
  for copy in "$homes_ubuntu"/vexaro_backups/*.config.toml; do
    cmp -s "$user_lf" "$copy" && kept=1
  done
  [ -n "$kept" ] || bad "Ubuntu's history has no copy of its file: $(ls -A "$homes_ubuntu/vexaro_backups" 2>&1)"
  homes_debian_snapshot >"$work/homes-debian.after"
  same_bytes "Debian's share" "$work/homes-debian.before" "$work/homes-debian.after"
  same_bytes "Debian's config.toml" "$user_lf" "$homes_debian/config.toml"

  # The main home's app alone was restarted, and wsl.exe was asked for the
  # running list only: anything else would start a distribution.
  printf '%s\n' "$powershell_call" >"$work/homes-restart.expected"
  grep -v $'^wsl\t' "$stub_log" >"$work/homes-restart.txt"
  same_bytes "restart commands" "$work/homes-restart.expected" "$work/homes-restart.txt"
  printf 'wsl\t-l\t--running\t-q\n' >"$work/homes-wsl.expected"
  grep $'^wsl\t' "$stub_log" | sort -u >"$work/homes-wsl.txt"
  same_bytes "the calls of wsl.exe" "$work/homes-wsl.expected" "$work/homes-wsl.txt"

  vexaro status --json >"$work/homes-status.json" 2>"$work/homes-status.err" \
    || bad "status --json ended with $?: $(tr -d '\r' <"$work/homes-status.err" | head -3)"
  strip_cr "$work/homes-status.json" >"$work/homes-status.txt"
  grep -qxF '  "id": "relay",' "$work/homes-status.txt" || bad "the main home is not on the relay"
  local second_json
  second_json="$(cpath "$homes_second")"
  {
    echo '  "linked_homes": ['
    for home in "$second_json" "$homes_ubuntu_unc"; do
      printf '    {\n      "path": "%s",\n      "profile": "relay",\n' "${home//\\/\\\\}"
      printf '      "same_as_main": true,\n      "error": null\n    },\n'
    done
    printf '    {\n      "path": "%s",\n      "profile": null,\n' "${homes_debian_unc//\\/\\\\}"
    printf '      "same_as_main": false,\n      "error": "không đọc được: %s"\n    }\n' "$homes_debian_reason"
    echo '  ]'
  } >"$work/homes-status.expected"
  sed -n '/^  "linked_homes": \[$/,/^  \]$/p' "$work/homes-status.txt" >"$work/homes-status.linked"
  same_bytes "status --json's linked_homes" "$work/homes-status.expected" "$work/homes-status.linked"
  homes_debian_snapshot >"$work/homes-debian.after"
  same_bytes "Debian's share after status" "$work/homes-debian.before" "$work/homes-debian.after"

  # The agent is given each home as the user names it, Ubuntu's through the
  # share: Wine opens that for it as for any Windows program.
  agent_ready || return
  homes_agent_reads "the second Windows home" "$(cpath "$homes_second")"
  homes_agent_reads "Ubuntu's home" "$homes_ubuntu_unc"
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
tests=(test_platform_layer test_gui_suite test_status_log_and_home test_no_argument_fallback test_console_switch test_restart_ends_the_app_by_id test_vietnamese_arguments test_system_proxy test_wsl_shares test_switch_waits_for_the_lock
       test_config_held_open test_self_update test_self_update_gives_up test_dashboard test_installer test_window
       test_agent_loads_what_vexaro_writes test_agent_after_a_swap test_agent_secret_storage
       test_linked_homes_follow_a_switch probe_wine_limits)
if [ -n "${VEXARO_WINE_TESTS:-}" ]; then read -r -a tests <<<"$VEXARO_WINE_TESTS"; fi
for t in "${tests[@]}"; do run_test "$t"; done

echo "Wine tests: $passed passed, $failed failed${failures[*]:+ (${failures[*]})}"
. "$root/scripts/ci/failed_tests.sh"
record_failed_tests "Windows under Wine" "${failures[@]}"
[ "$failed" = 0 ]
