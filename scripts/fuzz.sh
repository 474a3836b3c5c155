#!/usr/bin/env bash
# Exploratory fuzzing: builds the libFuzzer targets (clang, build/fuzz, the
# fuzz preset) and runs one or all of them for a given time, starting from the
# committed corpus. It finds things at random, so it is not part of the gate
# (.ci/run); run it before stopping work (scripts/ci/hardening.sh --explore
# does). The suite replays the committed corpus on every change
# (fuzz_corpus_* tests), so each input added there keeps its fix honest.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]     (defaults: all, 60)
#
# TARGET is a name from fuzz/ without "fuzz_" or ".cpp" (e.g. config_parser).
# Seeds come from fuzz/corpus/<target>/ and are only read; inputs found while
# running go to build/fuzz/corpus/<target>/. A crash, a leak, a sanitizer
# report or an input that runs longer than 10 s is a finding: its input is
# saved under build/fuzz/findings/<target>/ and the script fails. Turn each
# finding into a regression case (a unit test, or a file in the committed
# corpus) together with its fix.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
which="${1:-all}"
seconds="${2:-60}"
build="$root/build/fuzz"

if ! command -v clang++-14 >/dev/null 2>&1; then
    echo "fuzz: clang++-14 is missing (packages clang-14 and libclang-rt-14-dev:" \
         "scripts/setup.sh --hardening)" >&2
    exit 1
fi
if [ ! -f "$build/build.ninja" ]; then
    (cd "$root" && cmake --preset fuzz >/dev/null)
fi

targets=()
for src in "$root"/fuzz/fuzz_*.cpp; do
    name="$(basename "$src" .cpp)"
    name="${name#fuzz_}"
    if [ "$which" = all ] || [ "$which" = "$name" ]; then targets+=("$name"); fi
done
if [ "${#targets[@]}" -eq 0 ]; then
    echo "fuzz: no target named $which" >&2
    exit 2
fi
# The dashboard target exists only when the web dashboard is part of the build.
build_list=()
known="$(ninja -C "$build" -t targets all 2>/dev/null)"
for t in "${targets[@]}"; do
    if grep -q "^fuzz_$t:" <<<"$known"; then build_list+=("fuzz_$t"); fi
done
ninja -C "$build" -j2 "${build_list[@]}" >/dev/null

status=0
printf '%-20s %10s %8s %8s %9s  %s\n' target runs cov corpus seconds result
for t in "${targets[@]}"; do
    bin="$build/bin/fuzz_$t"
    if [ ! -x "$bin" ]; then
        printf '%-20s %10s %8s %8s %9s  %s\n' "$t" - - - - "not built (no such library here)"
        continue
    fi
    seeds="$root/fuzz/corpus/$t"
    work="$build/corpus/$t"
    findings="$build/findings/$t"
    mkdir -p "$seeds" "$work" "$findings"
    log="$build/fuzz_$t.log"
    started=$(date +%s)
    # The targets' private files, memory-backed where possible (they fsync).
    scratch="$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/vexaro-fuzz.XXXXXX")"
    set +e
    # -use_value_profile helps the parsers past the words they compare.
    VEXARO_FUZZ_DIR="$scratch" "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
           -use_value_profile=1 -print_final_stats=1 -artifact_prefix="$findings/" \
           "$work" "$seeds" >"$log" 2>&1
    rc=$?
    set -e
    rm -rf "$scratch"
    elapsed=$(($(date +%s) - started))
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || true)
    corpus=$(find "$work" -type f | wc -l)
    found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' \
                 -o -name 'oom-*' -o -name 'slow-unit-*' \) | wc -l)
    if [ "$rc" -eq 0 ] && [ "$found" -eq 0 ]; then
        result="0 crashes, 0 hangs"
    else
        result="FINDING (exit $rc, $found input(s) in $findings; log $log)"
        status=1
    fi
    printf '%-20s %10s %8s %8s %9s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "$corpus" "$elapsed" "$result"
done
exit "$status"
