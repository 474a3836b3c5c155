#!/usr/bin/env bash
# The agent's writes against Vexaro's: a helper process plays the Codex agent,
# adding [projects] tables to config.toml and rotating the refresh token in
# auth.json at random moments, while Vexaro switches profiles and swaps
# between two saved sign-ins in a loop. Afterwards every table the helper
# added must be in config.toml, and the account store must hold the newest
# token the helper wrote for each account.
#
#   scripts/stress/agent_race.sh [ROUNDS] [BUILD_DIR]
# ROUNDS defaults to 500. BUILD_DIR defaults to build/test (the test build;
# the script builds only its agent_race target there, never a second tree).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
rounds="${1:-500}"
build="${2:-$root/build/test}"
[ -f "$build/build.ninja" ] || { echo "agent_race: no build in $build (run scripts/test.sh first)" >&2; exit 1; }
ninja -C "$build" agent_race >/dev/null
race="$build/bin/agent_race"
[ -x "$race" ] || race="$(find "$build" -name agent_race -type f -perm -u+x | head -1)"

work="$(mktemp -d "${TMPDIR:-/tmp}/vexaro-agent-race.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/codex" "$work/tmp" "$work/home" "$work/stubs"
export CODEX_HOME="$work/codex" TEMP="$work/tmp" HOME="$work/home"
export VEXARO_TOOL_SERVER_BASE="https://127.0.0.1:1"  # every switch reads the cached catalogue
export USERNAME=race COMPUTERNAME=box
# The restart ends the app with pkill on Linux; the real one must never run.
printf '#!/bin/sh\necho "$*" >>"%s/pkill.calls"\n' "$work" >"$work/stubs/pkill"
chmod +x "$work/stubs/pkill"
export PATH="$work/stubs:$PATH"

cat >"$CODEX_HOME/server_config_cache.json" <<'JSON'
{
  "version": "9.9.9",
  "servers": {
    "official": {"name": "ChatGPT Gốc (OAuth)", "model": "gpt-5.6-terra", "service_tier": "default"},
    "alpha": {"name": "Relay Alpha", "endpoint": "https://alpha.example.invalid/v1", "model": "gpt-5.5",
              "service_tier": "fast", "default_api_key": "sk-alpha-0123456789", "allowed_roles": ["public"]},
    "beta": {"name": "Relay Beta", "endpoint": "https://beta.example.invalid/v1", "model": "gpt-5.6",
             "service_tier": "priority", "default_api_key": "sk-beta-9876543210", "allowed_roles": ["public"]}
  }
}
JSON
cat >"$CODEX_HOME/config.toml" <<'TOML'
# Codex Configuration
model = "gpt-5"
approval_policy = "on-request"

[mcp_servers.docs]
command = "npx"
args = ["-y", "docs-server"]
TOML

# Two ChatGPT sign-ins, told apart by the e-mail in their id tokens.
b64url() { printf '%s' "$1" | base64 -w0 | tr '+/' '-_' | tr -d '='; }
sign_in() {
    printf '{\n  "race_email": "%s",\n  "tokens": {\n    "id_token": "%s.%s.sig",\n    "refresh_token": "rt-%s-0"\n  }\n}' \
        "$1" "$(b64url '{"alg":"none"}')" "$(b64url "{\"email\":\"$1\"}")" "$1"
}
store_id() {
    python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); print(s["active_id"])' "$CODEX_HOME/official_accounts.json"
}
sign_in a@race.test >"$CODEX_HOME/auth.json"
"$race" check /dev/null >/dev/null  # records the sign-in
id_a="$(store_id)"
sign_in b@race.test >"$CODEX_HOME/auth.json"
"$race" check /dev/null >/dev/null
id_b="$(store_id)"

started=$(date +%s%N)
"$race" agent "$work/stop" "$work/agent.log" >"$work/agent.out" 2>&1 &
agent=$!
status=0
"$race" vexaro "$rounds" "$id_a" "$id_b" || status=1
touch "$work/stop"
wait "$agent" || status=1
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
cat "$work/agent.out"
"$race" check "$work/agent.log" || status=1
leftovers=$(find "$CODEX_HOME" -name '.*.tmp-*' | wc -l)
echo "agent_race: restarts recorded=$(wc -l <"$work/pkill.calls") temporary files left=$leftovers time=${elapsed_ms}ms"
[ "$leftovers" -eq 0 ] || status=1
[ "$status" -eq 0 ] && echo "agent_race: PASSED" || echo "agent_race: FAILED" >&2
exit "$status"
