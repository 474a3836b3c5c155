#!/usr/bin/env bash
# The short hardening run for CI: crash safety and concurrency of the profile
# switch, then every fuzz target for a minute on the committed corpus, and,
# with --sanitizers, the test suite under ASan+UBSan and TSan. Each step
# prints its figures; the script fails when any step does.
#
#   scripts/ci/hardening.sh [--sanitizers]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bash "$root/scripts/setup.sh" --hardening
status=0
step() {
    local name="$1"; shift
    local started=$(date +%s)
    echo "== $name"
    "$@" || status=1
    echo "== $name: $(($(date +%s) - started)) s"
}
step "crash safety" bash "$root/scripts/stress/crash_switch.sh" "${CRASH_KILLS:-300}"
step "concurrency" bash "$root/scripts/stress/concurrent_switch.sh" "${CONCURRENT_ROUNDS:-300}"
step "fuzzing" bash "$root/scripts/fuzz.sh" all "${FUZZ_SECONDS:-60}"
if [ "${1:-}" = "--sanitizers" ]; then
    step "sanitizers" bash "$root/scripts/ci/sanitizers.sh" all
fi
exit "$status"
