#!/usr/bin/env bash
# Keeps the source folders layered. Each folder may include its own headers
# and those of the folders below it, never one above or beside it:
#
#   common, platform < account < profiles < codex < official < update < ops < front ends
#
# common and platform form the base together: platform is where the systems
# differ, common the shared utilities; the writes in common sit on platform,
# and platform reaches its test hooks and the log through common.
# The front ends (app, gui, web) call the core and never each other; only the
# program's entry, app/main.cpp, may reach the window and the dashboard,
# because it is the one that picks the front end to start.
#
# Lines of scripts/checks/include_order.allow ("file:included/header.h") are
# known exceptions still to be removed. $1 (the build directory) is not needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
allow="$root/scripts/checks/include_order.allow"

rank() {
    case "$1" in
        common|platform) echo 0 ;; account) echo 1 ;; profiles) echo 2 ;; codex) echo 3 ;;
        official) echo 4 ;; update) echo 5 ;; ops) echo 6 ;; app|gui|web) echo 7 ;;
        *) echo -1 ;;
    esac
}

bad=0
checked=0
cd "$root"
while IFS= read -r file; do
    from="${file#src/}"; from="${from%%/*}"
    from_rank="$(rank "$from")"
    [ "$from_rank" -ge 0 ] || continue
    checked=$((checked + 1))
    while IFS= read -r hit; do
        line="${hit%%:*}"
        header="$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${hit#*:}")"
        case "$header" in */*) ;; *) continue ;; esac
        to="${header%%/*}"
        to_rank="$(rank "$to")"
        [ "$to_rank" -ge 0 ] || continue
        [ "$to" = "$from" ] && continue
        [ "$to_rank" -eq 0 ] && [ "$from_rank" -eq 0 ] && continue
        if [ "$to_rank" -lt "$from_rank" ]; then continue; fi
        if [ "$file" = "src/app/main.cpp" ] && [ "$to_rank" -eq 7 ]; then continue; fi
        if [ -f "$allow" ] && grep -qxF "$file:$header" "$allow"; then continue; fi
        if [ "$to_rank" -eq "$from_rank" ]; then
            why="front ends never include each other"
        else
            why="$to sits above $from"
        fi
        echo "include_order: $file:$line includes \"$header\" ($why)" >&2
        bad=$((bad + 1))
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' \) | sort)

if [ "$bad" -ne 0 ]; then
    echo "include_order: FAILED: $bad include(s) against the layer order" \
         "common, platform < account < profiles < codex < official < update < ops < app, gui, web" >&2
    exit 1
fi
echo "include_order: $checked files follow common, platform < account < profiles < codex < official < update < ops < app, gui, web"
