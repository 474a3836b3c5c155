#!/usr/bin/env bash
# Runs the whole CTest suite of the test build N times in a row while every
# core is kept busy by other processes, and prints how often each test failed
# and, last, "N runs, F failures", where F is the number of runs in which at
# least one test failed. A test that fails here fails by chance: that is a bug
# in the test or in the program, and the answer is to find it, never to run
# the test again until it passes. Not part of the gate (.ci/run): it takes
# minutes per run.
#
#   scripts/soak/suite_soak.sh [N] [BUILD_DIR]     (defaults: 5, build/test)
#
# SOAK_LOAD sets the number of busy processes (default: the number of cores,
# at least 2) and SOAK_NICE their niceness (default 0: they compete with the
# tests as equals). SOAK_JOBS sets ctest's parallel level (default: the number
# of cores). SOAK_CTEST_ARGS adds arguments to every ctest run (a -R or -L
# selection, say). The output of each failed run is kept in
# BUILD_DIR/suite-soak/run_<i>.log, every run's times in run_<i>.xml; the
# tests that came closest to their time limits are listed at the end. Exits
# non-zero when any run failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
runs="${1:-5}"
build="${2:-$root/build/test}"
cores="$(nproc)"
load="${SOAK_LOAD:-$cores}"
[ "$load" -ge 2 ] || load=2
niceness="${SOAK_NICE:-0}"
jobs="${SOAK_JOBS:-$cores}"
read -r -a extra <<<"${SOAK_CTEST_ARGS:-}"
case "$runs" in
    '' | *[!0-9]* | 0) echo "usage: scripts/soak/suite_soak.sh [N] [BUILD_DIR] (N >= 1)" >&2; exit 2 ;;
esac

# The suite as it stands: configured and built first when needed (a no-op
# after scripts/test.sh).
if [ ! -f "$build/build.ninja" ]; then
    (cd "$root" && cmake --preset test >/dev/null)
fi
logs="$build/suite-soak"
rm -rf "$logs"
mkdir -p "$logs"
if ! cmake --build "$build" >"$logs/build.log" 2>&1; then
    tail -30 "$logs/build.log" >&2
    echo "suite_soak: the build failed (log: $logs/build.log)" >&2
    exit 1
fi
. "$root/scripts/ci/failed_tests.sh"
failed_list="$(ctest_failed_list "$build")"

. "$root/scripts/soak/load.sh"
start_load "$load" "$niceness"
echo "suite_soak: $runs runs of the suite (ctest -j$jobs) with $load busy processes" \
     "(nice $niceness) on $cores cores"

declare -A count=()
failures=0
for ((i = 1; i <= runs; i++)); do
    rm -f "$failed_list"
    t0=$(date +%s)
    log="$logs/run_$i.log"
    if (cd "$build" && ctest --output-on-failure -j"$jobs" --output-junit "$logs/run_$i.xml" \
            "${extra[@]}") >"$log" 2>&1; then
        rm -f "$log"
        printf 'run %3d: passed in %d s\n' "$i" $(($(date +%s) - t0))
        continue
    fi
    failures=$((failures + 1))
    # LastTestsFailed.log holds one "<number>:<name>" line per failed test.
    names=()
    if [ -f "$failed_list" ]; then
        while IFS= read -r line; do
            [ -n "$line" ] && names+=("${line#*:}")
        done <"$failed_list"
    fi
    [ ${#names[@]} -gt 0 ] || names=("(ctest failed before running the tests; see the log)")
    for name in "${names[@]}"; do count[$name]=$((${count[$name]:-0} + 1)); done
    printf 'run %3d: FAILED in %d s (log: %s): %s\n' "$i" $(($(date +%s) - t0)) "$log" "${names[*]}"
done
stop_load

# How close the slowest tests came to their time limits under this load: a
# limit is a hang guard, and no test should come near it.
(cd "$build" && ctest --show-only=json-v1 "${extra[@]}") >"$logs/tests.json" 2>/dev/null || true
python3 - "$logs" <<'PY' || true
import glob, json, os, sys
import xml.etree.ElementTree as ET
logs = sys.argv[1]
limits = {}
try:
    for t in json.load(open(os.path.join(logs, "tests.json")))["tests"]:
        for p in t.get("properties", []):
            if p["name"] == "TIMEOUT":
                limits[t["name"]] = float(p["value"])
except (OSError, ValueError, KeyError):
    pass
slowest = {}
for path in glob.glob(os.path.join(logs, "run_*.xml")):
    try:
        cases = ET.parse(path).getroot().iter("testcase")
    except ET.ParseError:
        continue
    for case in cases:
        name, took = case.get("name"), float(case.get("time") or 0)
        slowest[name] = max(took, slowest.get(name, 0.0))
rows = sorted(((took / limits[n], n, took, limits[n]) for n, took in slowest.items()
               if limits.get(n)), reverse=True)[:5]
if rows:
    print("Closest to their time limits (longest run of each):")
    for share, name, took, limit in rows:
        print(f"  {took:7.1f} s of {limit:5.0f} s ({share:4.0%})  {name}")
PY

if [ "$failures" -gt 0 ]; then
    echo "Failed tests (runs in which each failed):"
    for name in "${!count[@]}"; do printf '%6d  %s\n' "${count[$name]}" "$name"; done | sort -k1,1nr -k2
fi
echo "$runs runs, $failures failures"
[ "$failures" -eq 0 ]
