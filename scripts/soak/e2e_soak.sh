#!/usr/bin/env bash
# Runs the browser test (tests/e2e/dashboard.e2e.mjs) N times in a row while
# every core is kept busy by other processes, and prints "N runs, F failures".
# It proves that the test waits on events, not on timing; it is not part of
# the suite (scripts/test.sh) or the gate (.ci/run), since it takes minutes.
#
#   scripts/soak/e2e_soak.sh [N] [BUILD_DIR]     (defaults: 30, build/test)
#
# SOAK_LOAD sets the number of busy processes (default: the number of cores,
# at least 2). The output of each failed run is kept in
# BUILD_DIR/e2e-soak/run_<i>.log. Exits non-zero when any run failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
runs="${1:-30}"
build="${2:-$root/build/test}"
load="${SOAK_LOAD:-$(nproc)}"
[ "$load" -ge 2 ] || load=2

if [ ! -f "$build/build.ninja" ]; then
    (cd "$root" && cmake --preset test >/dev/null)
fi
cmake --build "$build" --target e2e_dashboard_host >/dev/null
host="$build/bin/e2e_dashboard_host"
node="$(command -v node || true)"
[ -n "$node" ] || { echo "e2e_soak: node is missing (scripts/setup.sh --test)" >&2; exit 1; }
[ -d "$root/tests/e2e/node_modules" ] || {
    echo "e2e_soak: tests/e2e/node_modules is missing (scripts/setup.sh --test)" >&2
    exit 1
}

logs="$build/e2e-soak"
rm -rf "$logs"
mkdir -p "$logs"

. "$root/scripts/soak/load.sh"
start_load "$load"
echo "e2e_soak: $runs runs of dashboard_e2e with $load busy processes on $(nproc) cores"

failures=0
for ((i = 1; i <= runs; i++)); do
    t0=$(date +%s%N)
    if (cd "$root/tests/e2e" && "$node" dashboard.e2e.mjs "$host") >"$logs/run_$i.log" 2>&1; then
        result=passed
        rm -f "$logs/run_$i.log"
    else
        result="FAILED (log: $logs/run_$i.log)"
        failures=$((failures + 1))
    fi
    printf 'run %3d: %s in %d ms\n' "$i" "$result" $((($(date +%s%N) - t0) / 1000000))
done
stop_load
echo "$runs runs, $failures failures"
[ "$failures" -eq 0 ]
