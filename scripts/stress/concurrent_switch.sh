#!/usr/bin/env bash
# Concurrent switches: two processes with two threads each switch between
# different profiles as fast as they can, while a watcher reads config.toml
# over and over. Every state seen on disk must be one whole rewrite.
#
#   scripts/stress/concurrent_switch.sh [ROUNDS] [BUILD_DIR]
# ROUNDS (per thread) defaults to 300. BUILD_DIR must hold bin/switch_driver;
# without it the test build (build/test) provides it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
rounds="${1:-300}"
. "$root/scripts/stress/common.sh"
stress_find_driver "${2:-}"
stress_make_home
trap 'rm -rf "$work"' EXIT

states="$(stress_known_states "official,alpha,beta,gamma")"
echo "concurrent_switch: $states known whole states of config.toml (starting file included)"

started=$(date +%s%N)
"$driver" watch "$work/known" "$work/stop" >"$work/watch.out" 2>&1 &
watcher=$!
# Each thread starts at a different profile of its list, and the two
# processes walk the profiles in different orders.
"$driver" loop "alpha,beta,gamma,official" "$rounds" --threads 2 --restart >"$work/a.out" 2>&1 &
first=$!
"$driver" loop "gamma,official,beta,alpha" "$rounds" --threads 2 --restart >"$work/b.out" 2>&1 &
second=$!
status=0
wait "$first" || status=1
wait "$second" || status=1
touch "$work/stop"
wait "$watcher" || status=1
elapsed_ms=$((($(date +%s%N) - started) / 1000000))

echo "concurrent_switch: process 1: $(head -1 "$work/a.out")"
echo "concurrent_switch: process 2: $(head -1 "$work/b.out")"
echo "concurrent_switch: watcher: $(head -1 "$work/watch.out")"
tail -n +2 "$work/watch.out"
# The final file and the backup are whole states too, and parse.
mkdir -p "$work/final"
cp "$CODEX_HOME/config.toml" "$work/final/config.toml"
cp "$CODEX_HOME/config.toml.bak_vexaro" "$work/final/backup.toml"
for f in "$work/final"/*.toml; do
    found=0
    for k in "$work/known"/*.toml; do cmp -s "$f" "$k" && found=1 && break; done
    if [ "$found" -eq 0 ]; then
        echo "concurrent_switch: $(basename "$f") is not a whole rewrite" >&2
        status=1
    fi
done
python3 "$root/scripts/stress/toml_states.py" parse-all "$work/final" || status=1
leftovers=$(find "$CODEX_HOME" -name '.*.tmp-*' | wc -l)
restarts=$(wc -l <"$work/stubs/pkill.calls")
echo "concurrent_switch: restarts recorded=$restarts temporary files left=$leftovers time=${elapsed_ms}ms"
[ -e "$work/unknown_state.toml" ] && { echo "first unknown state:" >&2; cat "$work/unknown_state.toml" >&2; }
[ "$status" -eq 0 ] && echo "concurrent_switch: PASSED" || echo "concurrent_switch: FAILED" >&2
exit "$status"
