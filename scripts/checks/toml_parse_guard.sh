#!/usr/bin/env bash
# Every TOML text the program reads goes through parse_toml
# (src/codex/toml_check.cpp), which bounds the nesting before the parser's
# recursion ever sees the text. A direct call of the parser anywhere else in
# src/ would bring back the stack overflow on a deeply nested config.toml, so
# this check fails on one. $1 (the build directory) is not needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
hits="$(grep -rnE 'toml::(parse|parse_file)[[:space:]]*\(|"_toml\b|using namespace toml\b' \
            --include='*.cpp' --include='*.h' src | grep -v '^src/codex/toml_check\.cpp:' || true)"
if [ -n "$hits" ]; then
    echo "toml_parse_guard: TOML parsed around parse_toml (src/codex/toml_document.h):" >&2
    echo "$hits" >&2
    exit 1
fi
echo "toml_parse_guard: every TOML parse in src/ goes through parse_toml"
