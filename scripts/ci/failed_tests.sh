# The names of failed tests, gathered for the list that .ci/run prints at its
# end. .ci/run names a file in VEXARO_FAILED_TESTS; every script that runs
# tests adds one "<step>: <test>" line per failure to it. Without the
# variable (a script run by hand) nothing is written.
# Sourced.

# record_failed_tests STEP NAME...
record_failed_tests() {
    local step="$1" name
    shift
    [ -n "${VEXARO_FAILED_TESTS:-}" ] || return 0
    for name in "$@"; do
        printf '%s: %s\n' "$step" "$name" >>"$VEXARO_FAILED_TESTS"
    done
}

# The list a ctest run in BUILD_DIR leaves of its failed and timed-out tests,
# one "<number>:<name>" line each. Clear it before the run: ctest leaves the
# previous run's list in place when every test passes.
ctest_failed_list() { echo "$1/Testing/Temporary/LastTestsFailed.log"; }

# record_ctest_failures STEP BUILD_DIR
record_ctest_failures() {
    local step="$1" list line names=()
    list="$(ctest_failed_list "$2")"
    [ -f "$list" ] || return 0
    while IFS= read -r line; do
        [ -n "$line" ] && names+=("${line#*:}")
    done <"$list"
    record_failed_tests "$step" "${names[@]}"
}
