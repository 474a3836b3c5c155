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

# platform_win.cpp and any further Windows-only parts beside it.
status=0
for source in "$root"/src/common/platform_win*.cpp; do
    [ -e "$source" ] || continue
    relative="${source#"$root"/}"
    if "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -I"$root/src" "$source"; then
        echo "mingw_syntax: $relative passed the Windows syntax check ($cxx)"
    else
        echo "mingw_syntax: FAILED: $relative does not compile for Windows ($cxx)" >&2
        status=1
    fi
done
if [ ! -e "$root/src/common/platform_win.cpp" ]; then
    echo "mingw_syntax: FAILED: src/common/platform_win.cpp is missing" >&2
    status=1
fi
exit "$status"
