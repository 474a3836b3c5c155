#!/usr/bin/env bash
# Builds, one after another, what the later steps of .ci/run build: the two
# sanitizer trees, then vexaro.exe. .ci/run starts it at the lowest priority
# while the test suite builds and runs, so that these compiles fill the time
# the earlier steps' tests leave the cores idle (about half of it: the tests
# mostly wait on processes and sockets) instead of adding to the run.
#
#   scripts/ci/build_ahead.sh DIR
#
# For each build it writes DIR/<name>.log and, once that build has ended,
# DIR/<name>.done holding "<exit status> <seconds>". A step waits for its
# .done (one build per directory at a time) and then builds as usual: a no-op
# after a build that succeeded, and the same error, in the step's own output,
# after one that failed. Nothing here decides whether the run passes.
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="${1:?usage: scripts/ci/build_ahead.sh DIR}"

ahead() {
    local name="$1" t0 rc=0
    shift
    t0=$(date +%s)
    "$@" >"$dir/$name.log" 2>&1 </dev/null || rc=$?
    echo "$rc $(($(date +%s) - t0))" >"$dir/$name.done"
}

ahead asan bash "$root/scripts/ci/sanitizers.sh" --build-only address
ahead tsan bash "$root/scripts/ci/sanitizers.sh" --build-only thread
# On a machine without the Windows libraries this waits, on the cache's lock,
# for the background build of them that .ci/run started first.
ahead windows bash "$root/scripts/windows.sh" build
