#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vexaro needs.
# Idempotent: packages already present are skipped, so a second run costs a few
# dpkg queries and no network.
#
#   scripts/setup.sh [--test] [--hardening]
#     --test       also what the test suite needs (browser, MinGW, clang-format, X tools, Node)
#     --hardening  also clang with libFuzzer for the fuzz targets
set -euo pipefail

want_test=0
want_hardening=0
for flag in "$@"; do
  case "$flag" in
    --test) want_test=1 ;;
    --hardening) want_hardening=1 ;;
    *) echo "setup.sh: unknown option $flag" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev nlohmann-json3-dev libpcre2-dev libssl-dev openssl
  libutf8proc-dev libspdlog-dev libfmt-dev libboost-dev libtomlplusplus-dev
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  fonts-noto-color-emoji fonts-dejavu-core
)
if [ "$want_test" = 1 ]; then
  packages+=(
    # dashboard end-to-end test
    chromium
    # Windows branches are compile-checked with the MinGW cross compiler
    g++-mingw-w64-x86-64
    # the suite's format check (the version the sources are formatted with)
    clang-format-14
    # compiles reused across checkouts (scripts/ccache_env.sh)
    ccache
    # hermetic runs of the terminal menu and window screenshots
    xvfb xauth
    # scripts/screenshots.sh: finding the window and grabbing the X screen as PNG
    x11-utils x11-apps netpbm
  )
fi

if [ "$want_hardening" = 1 ]; then
  # libFuzzer and the sanitizer runtimes come with Debian's clang 14;
  # llvm-14 brings the symbolizer that turns reports into file and line.
  packages+=(clang-14 libclang-rt-14-dev llvm-14)
fi

# A machine that already has Node.js (with npm) from elsewhere keeps it;
# mixing it with Debian's nodejs/npm packages breaks apt.
if [ "$want_test" = 1 ] && ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The dashboard's browser test drives Chromium with playwright-core, pinned by
# tests/e2e/package-lock.json. Skipped when node_modules already matches the
# lock file.
if [ "$want_test" = 1 ]; then
  e2e="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/e2e"
  stamp="$e2e/node_modules/.vexaro-lock-sha256"
  want="$(sha256sum "$e2e/package-lock.json" | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ] || [ ! -d "$e2e/node_modules/playwright-core" ]; then
    (cd "$e2e" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
fi

# The Codex agent's command line for the tests that run it against what
# Vexaro writes, pinned by tests/agent/package-lock.json, installed there and
# never globally. Skipped when node_modules already matches the lock file.
if [ "$want_test" = 1 ]; then
  agent="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/agent"
  stamp="$agent/node_modules/.vexaro-lock-sha256"
  want="$(sha256sum "$agent/package-lock.json" | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ] || [ ! -x "$agent/node_modules/.bin/codex" ]; then
    (cd "$agent" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
fi
