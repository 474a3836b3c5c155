#!/usr/bin/env bash
# The test suite under AddressSanitizer with UndefinedBehaviorSanitizer
# (build/asan) and under ThreadSanitizer (build/tsan), configured by the
# presets of the same names (CMakePresets.json). Every instrumented process,
# the programs the tests start included, writes its reports to
# <build>/sanitizer-reports/; the run passes with all tests passing and no
# report at all. Only the executables the tests run are built.
#
#   scripts/ci/sanitizers.sh [--build-only] [address|thread|all|address-gui] [CTEST_REGEX]
#
# --build-only builds what the tests need and stops there (.ci/run builds
# ahead in the background while earlier steps test, then runs the tests).
# all (the default, what CI runs) is address and thread. Both leave the Qt
# window out:
#  - ThreadSanitizer: Qt itself is not instrumented, so its cross-thread
#    signalling would be reported as races the program does not have.
#  - AddressSanitizer: the window's code reads no outside bytes itself (the
#    core, which is checked here, parses and fetches everything it shows),
#    and its objects are owned by their Qt parents; building Qt code under
#    ASan would cost the gate minutes on every change for little. It runs
#    as address-gui (build/asan-gui: the window and its tests as well), which
#    a change to src/gui should run before it lands.
# The browser test (dashboard_e2e) is left out: it checks the page in
# Chromium, not the program's memory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_only=0
if [ "${1:-}" = "--build-only" ]; then
    build_only=1
    shift
fi
which="${1:-all}"
filter="${2:-}"
jobs="${VEXARO_JOBS:-2}"
overall=0
. "$root/scripts/ci/failed_tests.sh"
. "$root/scripts/ccache_env.sh"

run_one() {
    local preset="$1" step
    case "$preset" in
        asan) step="ASan+UBSan" ;;
        tsan) step="TSan" ;;
        *) step="sanitizers($preset)" ;;
    esac
    local build="$root/build/$preset"
    local started reports targets=() t status=0
    started=$(date +%s)
    (cd "$root" && cmake --preset "$preset" >/dev/null)
    local known
    known="$(ninja -C "$build" -t targets all 2>/dev/null)"
    # The test programs and the corpus replays; the programs they start
    # (vexaro, the fake services, the update runner) come as dependencies.
    for t in core_tests app_tests app_process_tests web_tests gui_tests agent_tests; do
        if grep -q "^$t:" <<<"$known"; then targets+=("$t"); fi
    done
    while read -r t; do targets+=("$t"); done < <(grep -o '^replay_fuzz_[a-z_]*' <<<"$known" | sort -u)
    ninja -C "$build" -j"$jobs" "${targets[@]}" >"$build/build.log" 2>&1 || {
        tail -30 "$build/build.log" >&2
        echo "sanitizers($preset): FAILED to build" >&2
        return 1
    }
    local built=$(date +%s)
    if [ "$build_only" -eq 1 ]; then
        echo "sanitizers($preset): built ${targets[*]} in $((built - started)) s"
        return 0
    fi

    reports="$build/sanitizer-reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    # Leaks inside system libraries that the program cannot free are
    # suppressed by name (scripts/ci/lsan.supp); the program's own are not.
    export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
    export LSAN_OPTIONS="suppressions=$root/scripts/ci/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=0:second_deadlock_stack=1:suppressions=$root/scripts/ci/tsan.supp"
    export QT_QPA_PLATFORM=offscreen
    if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
        export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
        export TSAN_OPTIONS="$TSAN_OPTIONS:external_symbolizer_path=$ASAN_SYMBOLIZER_PATH"
    fi
    # Every test has a time limit of its own, stretched for the sanitizer
    # (vexaro_hang_guard in CMakeLists.txt); a hung test fails by name. The
    # source checks (label check) read sources, not memory: the test build
    # runs them.
    local args=(--output-on-failure -j"$jobs" --timeout 600 -E '^dashboard_e2e$' -LE '^check$')
    [ -n "$filter" ] && args+=(-R "$filter")
    rm -f "$(ctest_failed_list "$build")"
    (cd "$build" && ctest "${args[@]}") >"$build/ctest.log" 2>&1 || status=1
    record_ctest_failures "$step" "$build"
    unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS ASAN_SYMBOLIZER_PATH
    local finished=$(date +%s)

    # Reports land in files, except those a sanitizer prints straight into
    # the test's output (UBSan beside ASan does); both count.
    local count inline
    count=$(find "$reports" -type f | wc -l)
    inline=$(grep -cE 'runtime error:|ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer' \
             "$build/ctest.log" || true)
    count=$((count + inline))
    grep -E '^[0-9]+% tests passed|tests failed out of' "$build/ctest.log" | sed "s/^/sanitizers($preset): /" || true
    if [ "$status" -ne 0 ]; then
        grep -E '^\s+[0-9]+ - ' "$build/ctest.log" | sed "s/^/sanitizers($preset): failed: /" >&2 || true
    fi
    echo "sanitizers($preset): targets ${targets[*]}; reports=$count;" \
         "build $((built - started)) s, tests $((finished - built)) s"
    if [ "$count" -ne 0 ]; then
        record_failed_tests "$step" "$count sanitizer reports (in $reports and $build/ctest.log)"
        # The first few reports in full enough to act on; all are kept on disk.
        for f in $(ls "$reports" | head -5); do
            echo "---- $reports/$f" >&2
            head -60 "$reports/$f" >&2
        done
        grep -m5 -A12 -E 'runtime error:|ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer' \
             "$build/ctest.log" >&2 || true
        status=1
    fi
    return "$status"
}

case "$which" in
    all) presets=(asan tsan) ;;
    address) presets=(asan) ;;
    thread) presets=(tsan) ;;
    address-gui) presets=(asan-gui) ;;
    *) echo "sanitizers: unknown kind $which (address, thread, all or address-gui)" >&2; exit 2 ;;
esac
for preset in "${presets[@]}"; do
    run_one "$preset" || overall=1
done
if [ "$build_only" -eq 1 ]; then
    exit "$overall"
fi
[ "$overall" -eq 0 ] && echo "sanitizers: PASSED" || echo "sanitizers: FAILED" >&2
exit "$overall"
