#!/usr/bin/env bash
# Crash safety of the profile switch: a child process switches profiles in a
# loop and is killed with SIGKILL at a random moment, again and again. After
# each kill config.toml must be the file from before the child started or
# another whole rewrite, and parse as TOML.
#
#   scripts/stress/crash_switch.sh [KILLS] [BUILD_DIR]
# KILLS defaults to 300; STRESS_MAX_DELAY_MS (400) bounds the random moment
# of each kill after the child starts. BUILD_DIR must hold bin/switch_driver; without it
# the test build (build/test) provides it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
kills="${1:-300}"
max_delay_ms="${STRESS_MAX_DELAY_MS:-400}"
. "$root/scripts/stress/common.sh"
stress_find_driver "${2:-}"
stress_make_home
trap 'rm -rf "$work"' EXIT

profiles="alpha,beta"
states="$(stress_known_states "$profiles")"
echo "crash_switch: $states known whole states of config.toml (starting file included)"

config="$CODEX_HOME/config.toml"
mkdir -p "$work/snap"
started=$(date +%s%N)
for ((i = 1; i <= kills; i++)); do
    cp "$config" "$work/snap/kill_$i.before"
    "$driver" loop "$profiles" 0 --restart >/dev/null 2>&1 &
    child=$!
    # From before the first write to a few switches into the loop (each one
    # takes tens of milliseconds, most of it in fsync), so kills land at every
    # moment of a rewrite.
    delay=$((RANDOM % max_delay_ms))
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -KILL "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
    cp "$config" "$work/snap/kill_$i.toml"
done
elapsed_ms=$((($(date +%s%N) - started) / 1000000))

switches=0
[ -f "$work/stubs/pkill.calls" ] && switches=$(wc -l <"$work/stubs/pkill.calls")
leftovers=$(find "$CODEX_HOME" -name '.*.tmp-*' | wc -l)
status=0
python3 "$root/scripts/stress/toml_states.py" classify "$work/known" "$work/snap" || status=1
echo "crash_switch: completed switches (restarts recorded by the pkill stub)=$switches" \
     "temporary files left by killed writes=$leftovers time=${elapsed_ms}ms"
[ "$status" -eq 0 ] && echo "crash_switch: PASSED" || echo "crash_switch: FAILED" >&2
exit "$status"
