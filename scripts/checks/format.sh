#!/usr/bin/env bash
# The C++ sources of src/ and tests/ follow .clang-format.
#
#   scripts/checks/format.sh [BUILD_DIR]   checks, changing nothing (the suite's check_format)
#   scripts/checks/format.sh --apply       rewrites what does not follow it (the build's
#                                          `format` target)
#
# The files are those git tracks; outside a git checkout, every .cpp and .h
# below the two folders. BUILD_DIR is not needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
apply=0
[ "${1:-}" = --apply ] && apply=1

formatter=""
# Version 14 first: other versions lay some code out differently.
for candidate in "${CLANG_FORMAT:-}" clang-format-14 clang-format; do
    if [ -n "$candidate" ] && command -v "$candidate" >/dev/null 2>&1; then
        formatter="$candidate"
        break
    fi
done
if [ -z "$formatter" ]; then
    echo "format: FAILED: clang-format is missing; install it with scripts/setup.sh --test" >&2
    exit 1
fi

cd "$root"
files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    while IFS= read -r -d '' f; do
        [ -f "$f" ] && files+=("$f")
    done < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h')
else
    while IFS= read -r -d '' f; do files+=("$f"); done \
        < <(find src tests -name node_modules -prune -o \( -name '*.cpp' -o -name '*.h' \) -type f -print0)
fi
[ ${#files[@]} -gt 0 ] || { echo "format: FAILED: no sources found below $root" >&2; exit 1; }

if [ "$apply" -eq 1 ]; then
    "$formatter" -i "${files[@]}"
    echo "format: applied .clang-format to ${#files[@]} files ($formatter)"
elif "$formatter" --dry-run --Werror "${files[@]}"; then
    echo "format: ${#files[@]} files follow .clang-format ($formatter)"
else
    echo "format: FAILED: the files above do not follow .clang-format;" \
         "\`cmake --build <build> --target format\` rewrites them" >&2
    exit 1
fi
