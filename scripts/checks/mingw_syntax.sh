#!/usr/bin/env bash
# Compile-checks the Windows side of the platform layer with the MinGW cross
# compiler, since nothing here can build or run it for real. $1 (the build
# directory) is not needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# The posix thread model first: it has std::mutex and std::thread on GCC 12.
cxx=""
for candidate in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
    if command -v "$candidate" >/dev/null 2>&1; then
        cxx="$candidate"
        break
    fi
done
if [ -z "$cxx" ]; then
    echo "mingw_syntax: FAILED: the MinGW cross compiler (x86_64-w64-mingw32-g++) is missing;" \
         "install it with scripts/setup.sh --test (package g++-mingw-w64-x86-64)" >&2
    exit 1
fi

# Every file of the platform layer that the Windows build compiles: the
# *_win.cpp files, win_util.cpp and the shared ones beside them.
status=0
checked=0
for source in "$root"/src/platform/*.cpp; do
    case "$source" in *_posix.cpp | */atomic_rename.cpp) continue ;; esac
    relative="${source#"$root"/}"
    case "$relative" in *_win.cpp) checked=$((checked + 1)) ;; esac
    if "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -I"$root/src" "$source"; then
        echo "mingw_syntax: $relative passed the Windows syntax check ($cxx)"
    else
        echo "mingw_syntax: FAILED: $relative does not compile for Windows ($cxx)" >&2
        status=1
    fi
done
if [ "$checked" -eq 0 ]; then
    echo "mingw_syntax: FAILED: no *_win.cpp sources in src/platform" >&2
    status=1
fi
exit "$status"
