#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite in build/test (the test
# preset of CMakePresets.json).
#
#   scripts/test.sh [--ci]
# --ci builds with the ci preset instead: the same build with warnings as
# errors, as .ci/run does.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="test"
case "${1:-}" in
    "") ;;
    --ci) preset=ci ;;
    *) echo "usage: scripts/test.sh [--ci]" >&2; exit 2 ;;
esac
bash "$here/scripts/setup.sh" --test
root="$here"
. "$here/scripts/ccache_env.sh"
build="$here/build/test"
(cd "$here" && cmake --preset "$preset" >/dev/null)
# The layer check reads the sources only: an include against the order fails
# before minutes of compiling. It runs again inside the suite, with the other
# source checks registered there (label "check").
echo "== include_order.sh"
bash "$here/scripts/checks/include_order.sh"
cmake --build "$build"
. "$here/scripts/ci/failed_tests.sh"
# The checks the suite does not run (a script that is a test of the suite is
# registered as check_<name>).
in_suite="$(cd "$build" && ctest -N -L '^check$' | sed -n 's/^ *Test *#[0-9]*: *//p')"
for extra in "$here"/scripts/checks/*.sh; do
    [ -e "$extra" ] || continue
    name="$(basename "$extra" .sh)"
    grep -qx "check_$name" <<<"$in_suite" && continue
    echo "== $name.sh"
    bash "$extra" "$build" || { record_failed_tests "test suite" "$name.sh"; exit 1; }
done
rm -f "$(ctest_failed_list "$build")"
status=0
(cd "$build" && ctest --output-on-failure -j2 --timeout 300) || status=$?
record_ctest_failures "test suite" "$build"
exit "$status"
