#!/usr/bin/env bash
# Compiles the POSIX side of the platform layer (src/platform/*_posix.cpp and
# the shared files beside them) with POSIX.1-2008 alone: no GNU, BSD or other
# extensions of the C library. The layer must build on macOS as well as
# Linux, and a Linux-only call (pipe2, the *_np spawn actions, madvise, ...)
# then fails here instead of on a Mac. atomic_rename.cpp is left out: it is
# where the Linux-only renames live, each with a fallback elsewhere. $1 (the
# build directory) is not needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cxx="${CXX:-g++}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# g++ turns _GNU_SOURCE on for C++ because libstdc++ itself calls three glibc
# extensions in its headers. Declaring those three here lets the standard
# library compile while every call of our own stays limited to POSIX.
cat >"$work/prelude.h" <<'PRELUDE'
#include <pthread.h>
#include <time.h>
extern "C" {
long syscall(long, ...) noexcept;
int pthread_cond_clockwait(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
int pthread_mutex_clocklock(pthread_mutex_t*, clockid_t, const struct timespec*) noexcept;
}
PRELUDE

status=0
checked=0
for source in "$root"/src/platform/*.cpp; do
    case "$source" in *_win.cpp | */win_util.cpp | */atomic_rename.cpp) continue ;; esac
    relative="${source#"$root"/}"
    checked=$((checked + 1))
    if "$cxx" -std=c++20 -U_GNU_SOURCE -D_POSIX_C_SOURCE=200809L -include "$work/prelude.h" \
            -fsyntax-only -Wall -Wextra -I"$root/src" "$source"; then
        echo "posix_strict: $relative compiles with POSIX.1-2008 alone ($cxx)"
    else
        echo "posix_strict: FAILED: $relative needs more than POSIX.1-2008" \
             "(a GNU or Linux-only call?); use what Linux and macOS both have" >&2
        status=1
    fi
done
if [ "$checked" -eq 0 ]; then
    echo "posix_strict: FAILED: no POSIX sources in src/platform" >&2
    status=1
fi
exit "$status"
