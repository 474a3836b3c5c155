#!/usr/bin/env bash
# Sets up, builds and starts vexaro; arguments go to the program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
# The release preset (CMakePresets.json), in build/presets/release.
(cd "$here" && cmake --preset release >/dev/null)
(cd "$here" && cmake --build --preset release)
exec "$here/build/presets/release/bin/vexaro" "$@"
