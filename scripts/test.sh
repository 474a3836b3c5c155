#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh" --test
build="$here/build/test"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVEXARO_BUILD_TESTS=ON -DVEXARO_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
for extra in "$here"/scripts/checks/*.sh; do
    [ -e "$extra" ] || continue
    echo "== $(basename "$extra")"
    bash "$extra" "$build"
done
cd "$build"
ctest --output-on-failure -j2 --timeout 300
