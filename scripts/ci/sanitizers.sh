#!/usr/bin/env bash
# The test suite under AddressSanitizer with UndefinedBehaviorSanitizer
# (build/asan) and under ThreadSanitizer (build/tsan). Every instrumented
# process, the programs the tests start included, writes its reports to
# <build>/sanitizer-reports/; the run passes with all tests passing and no
# report at all.
#
#   scripts/ci/sanitizers.sh [address|thread|all] [CTEST_REGEX]   (default all)
#
# The ThreadSanitizer build leaves the Qt window out: Qt itself is not
# instrumented, so its cross-thread signalling would be reported as races
# the program does not have. The browser test (dashboard_e2e) is left out of
# both: it checks the page in Chromium, not the program's memory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
which="${1:-all}"
filter="${2:-}"
jobs="${VEXARO_JOBS:-2}"
overall=0

run_one() {
    local kind="$1" build="$2"; shift 2
    local started reports targets=() t status=0
    started=$(date +%s)
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DVEXARO_SANITIZE="$kind" -DVEXARO_BUILD_TESTS=ON -DVEXARO_BUILD_BENCH=OFF "$@" >/dev/null
    local known
    known="$(ninja -C "$build" -t targets all 2>/dev/null)"
    for t in core_tests app_tests web_tests gui_tests; do
        if grep -q "^$t:" <<<"$known"; then targets+=("$t"); fi
    done
    ninja -C "$build" -j"$jobs" "${targets[@]}" >"$build/build.log" 2>&1 || {
        tail -30 "$build/build.log" >&2
        echo "sanitizers($kind): FAILED to build" >&2
        return 1
    }
    local built=$(date +%s)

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
    local args=(--output-on-failure -j"$jobs" --timeout 600 -E '^dashboard_e2e$')
    [ -n "$filter" ] && args+=(-R "$filter")
    (cd "$build" && ctest "${args[@]}") >"$build/ctest.log" 2>&1 || status=1
    unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS ASAN_SYMBOLIZER_PATH
    local finished=$(date +%s)

    # Reports land in files, except those a sanitizer prints straight into
    # the test's output (UBSan beside ASan does); both count.
    local count inline
    count=$(find "$reports" -type f | wc -l)
    inline=$(grep -cE 'runtime error:|ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer' \
             "$build/ctest.log" || true)
    count=$((count + inline))
    grep -E '^[0-9]+% tests passed|tests failed out of' "$build/ctest.log" | sed "s/^/sanitizers($kind): /" || true
    if [ "$status" -ne 0 ]; then
        grep -E '^\s+[0-9]+ - ' "$build/ctest.log" | sed "s/^/sanitizers($kind): failed: /" >&2 || true
    fi
    echo "sanitizers($kind): targets ${targets[*]}; reports=$count;" \
         "build $((built - started)) s, tests $((finished - built)) s"
    if [ "$count" -ne 0 ]; then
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

if [ "$which" = all ] || [ "$which" = address ]; then
    run_one address "$root/build/asan" || overall=1
fi
if [ "$which" = all ] || [ "$which" = thread ]; then
    run_one thread "$root/build/tsan" -DVEXARO_BUILD_GUI=OFF || overall=1
fi
[ "$overall" -eq 0 ] && echo "sanitizers: PASSED" || echo "sanitizers: FAILED" >&2
exit "$overall"
