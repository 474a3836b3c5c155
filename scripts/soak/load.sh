# Sourced by the soak scripts: keeps every core busy while they run.
#   start_load N [NICENESS]   starts N processes that never sleep
#   stop_load                 ends them (also on exit, once started)
busy=()
stop_load() {
    local pid
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
    busy=()
}
start_load() {
    local i
    trap stop_load EXIT
    trap 'exit 130' INT TERM
    for ((i = 0; i < $1; i++)); do
        # Everything a soak runs competes with these for every core.
        nice -n "${2:-0}" bash -c 'while :; do :; done' &
        busy+=($!)
    done
}
