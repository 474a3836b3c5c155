#!/usr/bin/env bash
# Sets up, builds and starts vexaro; arguments go to the program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVEXARO_BUILD_TESTS=OFF -DVEXARO_BUILD_BENCH=OFF >/dev/null
cmake --build "$here/build/release" --target vexaro
exec "$here/build/release/bin/vexaro" "$@"
