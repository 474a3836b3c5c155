# Shared set-up of the stress scripts: a throwaway CODEX_HOME with a cached
# catalogue of four profiles, an unreachable tool server (so every switch
# reads the cache), and a recording pkill stub first on PATH (the switch's app
# restart runs pkill on Linux; the real one must never run).
# Sourced; expects $root. Sets $driver and $work.

# The driver comes from the given build directory, or else from the test
# build (build/test, the test preset), which scripts/test.sh has normally
# built already: the stress runs reuse it instead of building the core again.
stress_find_driver() {
    local build="${1:-}"
    if [ -z "$build" ]; then
        build="$root/build/test"
        if [ ! -f "$build/build.ninja" ]; then
            (cd "$root" && cmake --preset test >/dev/null)
        fi
        cmake --build "$build" --target switch_driver >/dev/null
    fi
    driver="$build/bin/switch_driver"
    [ -x "$driver" ] || { echo "switch_driver not found in $build/bin" >&2; exit 1; }
}

stress_make_home() {
    work="$(mktemp -d "${TMPDIR:-/tmp}/vexaro-stress.XXXXXX")"
    mkdir -p "$work/codex" "$work/tmp" "$work/home" "$work/stubs"
    export CODEX_HOME="$work/codex" TEMP="$work/tmp" HOME="$work/home"
    export VEXARO_TOOL_SERVER_BASE="https://127.0.0.1:1"
    cat >"$work/stubs/pkill" <<'STUB'
#!/bin/sh
echo "$*" >>"$(dirname "$0")/pkill.calls"
STUB
    chmod +x "$work/stubs/pkill"
    export PATH="$work/stubs:$PATH"

    cat >"$CODEX_HOME/server_config_cache.json" <<'JSON'
{
  "version": "9.9.9",
  "notice": "stress",
  "servers": {
    "official": {"name": "ChatGPT Gốc (OAuth)", "model": "gpt-5.6-terra", "service_tier": "default"},
    "alpha": {"name": "Relay Alpha", "endpoint": "https://alpha.example.invalid/v1",
              "model": "gpt-5.5", "service_tier": "fast", "default_api_key": "sk-alpha-0123456789",
              "allowed_roles": ["public"]},
    "beta": {"name": "Relay \"Beta\" ✨", "endpoint": "https://beta.example.invalid/v1",
             "model": "gpt-5.6", "service_tier": "priority", "default_api_key": "sk-beta-9876543210",
             "allowed_roles": ["public"]},
    "gamma": {"name": "Relay Gamma", "endpoint": "https://gamma.example.invalid/v1",
              "model": "gpt-5.4-mini", "service_tier": "flex", "default_api_key": "sk-gamma-5555",
              "allowed_roles": ["public"]}
  }
}
JSON
    # A lived-in configuration: comments, the user's own tables and an old
    # provider section, so the rewrite has lines to keep and lines to drop.
    cat >"$CODEX_HOME/config.toml" <<'TOML'
# Codex Configuration
model = "gpt-5"
approval_policy = "on-request"
sandbox_mode = "workspace-write"

[tui]
notifications = true

[mcp_servers.docs]
command = "npx"
args = ["-y", "docs-server", "--port", "7000"]

[model_providers.old]
name = "Old relay"
base_url = "https://old.example.invalid/v1"

[projects."/home/user/work"]
trust_level = "trusted"
TOML
}

# Prints the number of known whole rewrites and fills $work/known.
stress_known_states() {
    local profiles="$1" n
    n="$("$driver" closure "$profiles" "$work/known")"
    python3 "$root/scripts/stress/toml_states.py" parse-all "$work/known" >/dev/null
    echo "$n"
}
