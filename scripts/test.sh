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
build="$here/build/test"
(cd "$here" && cmake --preset "$preset" >/dev/null)
# The layer check reads the sources only: an include against the order fails
# before minutes of compiling.
echo "== include_order.sh"
bash "$here/scripts/checks/include_order.sh"
cmake --build "$build"
for extra in "$here"/scripts/checks/*.sh; do
    [ -e "$extra" ] || continue
    [ "$(basename "$extra")" = include_order.sh ] && continue
    echo "== $(basename "$extra")"
    bash "$extra" "$build"
done
cd "$build"
ctest --output-on-failure -j2 --timeout 300
