#!/usr/bin/env bash
# Hardening runs beyond the test suite. Each step prints its figures and its
# time; the script fails when any step does.
#
#   scripts/ci/hardening.sh [--sanitizers] [--explore]
#
# Without options: crash safety and concurrency of the profile switch, and a
# helper playing the agent writing its files meanwhile, on the test build
# (build/test), as .ci/run does after the suite.
# --sanitizers: also the suite under ASan+UBSan and TSan (scripts/ci/sanitizers.sh all).
# --explore: also what does not decide whether a change lands, to run before
#   stopping work: a minute of exploratory fuzzing per target (scripts/fuzz.sh)
#   and the desktop window under ASan (sanitizers.sh address-gui). Whatever the
#   fuzzing finds goes into fuzz/corpus/ together with its fix, where the
#   suite's corpus replay keeps it.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
sanitizers=0
explore=0
for arg in "$@"; do
    case "$arg" in
        --sanitizers) sanitizers=1 ;;
        --explore) explore=1 ;;
        *) echo "usage: scripts/ci/hardening.sh [--sanitizers] [--explore]" >&2; exit 2 ;;
    esac
done
if [ "$explore" -eq 1 ]; then bash "$root/scripts/setup.sh" --hardening; fi
. "$root/scripts/ci/failed_tests.sh"
status=0
# step NAME LIMIT COMMAND...: LIMIT seconds is a hang guard, far above what
# the step takes on a busy machine; a step still running then is stopped
# (with everything it started) and named as hung. HARDENING_LIMIT, in
# seconds, replaces every step's own (for larger counts, or a slow machine).
step() {
    local name="$1" limit="${HARDENING_LIMIT:-$2}" rc=0
    shift 2
    local started=$(date +%s)
    echo "== $name"
    timeout -k 30 "$limit" "$@" || rc=$?
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
        echo "== $name: HUNG: still running after $limit s; stopped" >&2
    fi
    if [ "$rc" -ne 0 ]; then
        status=1
        record_failed_tests "stress" "$name"
    fi
    echo "== $name: $(($(date +%s) - started)) s"
}
step "crash safety" 1200 bash "$root/scripts/stress/crash_switch.sh" "${CRASH_KILLS:-300}"
step "concurrency" 1200 bash "$root/scripts/stress/concurrent_switch.sh" "${CONCURRENT_ROUNDS:-300}"
step "agent race" 1800 bash "$root/scripts/stress/agent_race.sh" "${AGENT_RACE_ROUNDS:-500}"
if [ "$sanitizers" -eq 1 ]; then
    # Builds two trees; the tests have time limits of their own.
    step "sanitizers" 14400 bash "$root/scripts/ci/sanitizers.sh" all
fi
if [ "$explore" -eq 1 ]; then
    step "exploratory fuzzing" 7200 bash "$root/scripts/fuzz.sh" all "${FUZZ_SECONDS:-60}"
    step "window under ASan" 14400 bash "$root/scripts/ci/sanitizers.sh" address-gui
fi
exit "$status"
