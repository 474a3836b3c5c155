#!/usr/bin/env bash
# Retakes the screenshots of the README: the desktop window
# (docs/screenshot-desktop.png), the same window from the Windows build under
# Wine (docs/screenshot-windows.png) and the dashboard page
# (docs/screenshot-dashboard.png). All run against the fake tool server in a
# throwaway CODEX_HOME, with do-nothing stubs for the commands that would
# restart the agent or open a browser, so nothing on this machine changes.
#
# Needs the packages of `scripts/setup.sh --test` (Xvfb, xwd/xwininfo, netpbm,
# chromium). Environment:
#   VEXARO_BIN                use this vexaro instead of building one
#   VEXARO_FAKE_TOOL_SERVER   use this fake_tool_server instead of building one
#   VEXARO_WIN_BIN_DIR        the Windows build's bin folder (build/win64/bin)
# Otherwise both are built with the screenshots preset (CMakePresets.json) in
# build/screenshots.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out_dir="$here/docs"
build="$here/build/screenshots"

for tool in xvfb-run xwd xwininfo xwdtopnm pnmtopng; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "screenshots: $tool is missing; run: bash scripts/setup.sh --test" >&2
    exit 1
  fi
done

if [ -z "${VEXARO_BIN:-}" ] || [ -z "${VEXARO_FAKE_TOOL_SERVER:-}" ]; then
  (cd "$here" && cmake --preset screenshots >/dev/null)
  cmake --build "$build" --target vexaro fake_tool_server
fi
vexaro="${VEXARO_BIN:-$build/bin/vexaro}"
fake="${VEXARO_FAKE_TOOL_SERVER:-$build/bin/fake_tool_server}"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/codex" "$work/home" "$work/tmp" "$work/stubs" "$work/runtime"
chmod 700 "$work/runtime"
for cmd in pkill killall xdg-open open; do
  printf '#!/bin/sh\nexit 0\n' >"$work/stubs/$cmd"
  chmod +x "$work/stubs/$cmd"
done

# The fake prints the variables that point the program at it.
"$fake" --log "$work/fake.log" >"$work/fake.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  grep -q 'export VEXARO_ZENTAVO_BASE' "$work/fake.out" 2>/dev/null && break
  sleep 0.1
done
eval "$(sed -n 's/^ *export /export /p' "$work/fake.out")"
if [ -z "${VEXARO_TOOL_SERVER_BASE:-}" ]; then
  echo "screenshots: the fake tool server did not start:" >&2
  cat "$work/fake.out" >&2
  exit 1
fi
export CODEX_HOME="$work/codex" HOME="$work/home" TEMP="$work/tmp" XDG_RUNTIME_DIR="$work/runtime"
export PATH="$work/stubs:$PATH"
unset QT_QPA_PLATFORM
mkdir -p "$out_dir"

# The desktop window. A screen of exactly the window's size with no window
# manager: the centred window fills it, without a frame.
shoot_desktop() {  # LOG OUT
  VEXARO_SHOT_BIN="$vexaro" VEXARO_SHOT_LOG="$1" VEXARO_SHOT_OUT="$2" \
  xvfb-run -a -s "-screen 0 740x890x24" bash -c '
  set -euo pipefail
  "$VEXARO_SHOT_BIN" --gui >"$TEMP/gui.out" 2>&1 &
  app=$!
  trap "kill $app 2>/dev/null || true" EXIT
  for _ in $(seq 1 150); do
    xwininfo -root -tree 2>/dev/null | grep "Dynamic Edition" >/dev/null && break
    sleep 0.2
  done
  # Wait for the probes of the start-up to reach the relays, then let the
  # answers land on the cards.
  for _ in $(seq 1 50); do
    grep -q "/relay/" "$VEXARO_SHOT_LOG" 2>/dev/null && break
    sleep 0.2
  done
  sleep 1.5
  if ! kill -0 "$app" 2>/dev/null; then
    echo "screenshots: vexaro --gui ended early:" >&2
    cat "$TEMP/gui.out" >&2
    exit 1
  fi
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$VEXARO_SHOT_OUT"
'
}
shoot_desktop "$work/fake.log" "$out_dir/screenshot-desktop.png"
echo "wrote $out_dir/screenshot-desktop.png"

# The same window with a long profile name, a long badge and a description of
# several lines, from a fake of its own, in a CODEX_HOME of its own.
(
  "$fake" --catalogue "$here/tests/data/screenshot_catalogue_long.json" --log "$work/fake-long.log" \
    >"$work/fake-long.out" 2>&1 &
  fake_long=$!
  trap 'kill "$fake_long" 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do
    grep -q 'export VEXARO_ZENTAVO_BASE' "$work/fake-long.out" 2>/dev/null && break
    sleep 0.1
  done
  eval "$(sed -n 's/^ *export /export /p' "$work/fake-long.out")"
  mkdir -p "$work/codex-long"
  export CODEX_HOME="$work/codex-long"
  shoot_desktop "$work/fake-long.log" "$out_dir/screenshot-desktop-long.png"
)
echo "wrote $out_dir/screenshot-desktop-long.png"

# The window as the Windows build draws it, under Wine on a virtual display
# (the Wine tests' test_window, which keeps its picture): needs the Windows
# build, scripts/windows.sh build.
win_bin="${VEXARO_WIN_BIN_DIR:-$here/build/win64/bin}"
if [ -f "$win_bin/vexaro.exe" ] && command -v wine >/dev/null 2>&1; then
  VEXARO_WINE_TESTS=test_window VEXARO_WINE_SCREENSHOT="$out_dir/screenshot-windows.png" \
    bash "$here/tests/windows/wine_tests.sh" "$win_bin" "$(dirname "$fake")" >"$work/wine.out" 2>&1 \
    || { cat "$work/wine.out" >&2; echo "screenshots: the window under Wine failed" >&2; exit 1; }
  echo "wrote $out_dir/screenshot-windows.png"
else
  echo "screenshots: no Windows build in $win_bin (or no wine); skipped the Windows window" >&2
fi

# The dashboard page, in a headless browser.
browser="$(command -v chromium || command -v chromium-browser || true)"
if [ -z "$browser" ]; then
  echo "screenshots: no chromium; skipped the dashboard page" >&2
  exit 0
fi
"$vexaro" --web >"$work/web.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:5055/" && break
  sleep 0.1
done
"$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1100,1000 \
  --user-data-dir="$work/browser" --virtual-time-budget=4000 \
  --screenshot="$out_dir/screenshot-dashboard.png" "http://127.0.0.1:5055/" >"$work/browser.out" 2>&1
echo "wrote $out_dir/screenshot-dashboard.png"
