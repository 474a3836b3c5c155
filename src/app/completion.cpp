#include "app/completion.h"

#include "codex/backup_history.h"
#include "common/json_file.h"
#include "common/settings.h"

namespace vexaro {

namespace {

// Each script asks the program itself for the ids (the hidden "__complete"
// command), through the same path the user typed, so a copy that is not on
// PATH completes from its own files.

constexpr const char* kBash =
    R"SH(# Tự hoàn thành lệnh vexaro cho bash: source <(vexaro completion bash)
_vexaro_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prog=${COMP_WORDS[0]/#\~/$HOME}
    local words=""
    COMPREPLY=()
    if (( COMP_CWORD == 1 )); then
        words="status list switch probe key login logout accounts backups doctor completion help --help --version --gui --web --cli --status"
    else
        case "${COMP_WORDS[1]}" in
            status|list|doctor) words="--json" ;;
            switch) (( COMP_CWORD == 2 )) && words=$("$prog" __complete ids 2>/dev/null) ;;
            probe) words="--json $("$prog" __complete ids 2>/dev/null)" ;;
            key)
                if (( COMP_CWORD == 2 )); then words="set test"
                elif [[ ${COMP_WORDS[2]} == test ]]; then words="--json"; fi ;;
            login) (( COMP_CWORD > 2 )) && words="--password-stdin" ;;
            accounts)
                if (( COMP_CWORD == 2 )); then words="list save swap"
                elif [[ ${COMP_WORDS[2]} == swap ]] && (( COMP_CWORD == 3 )); then
                    words=$("$prog" __complete accounts 2>/dev/null)
                elif [[ ${COMP_WORDS[2]} == list ]]; then words="--json"; fi ;;
            backups)
                if (( COMP_CWORD == 2 )); then words="list restore"
                elif [[ ${COMP_WORDS[2]} == restore ]] && (( COMP_CWORD == 3 )); then
                    words=$("$prog" __complete backups 2>/dev/null)
                elif [[ ${COMP_WORDS[2]} == list ]]; then words="--json"; fi ;;
            completion) (( COMP_CWORD == 2 )) && words="bash zsh fish powershell" ;;
        esac
    fi
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}
complete -F _vexaro_complete vexaro
)SH";

constexpr const char* kZsh = R"SH(#compdef vexaro
# Tự hoàn thành lệnh vexaro cho zsh: source <(vexaro completion zsh)
_vexaro() {
    local -a cand
    local prog=${words[1]}
    if (( CURRENT == 2 )); then
        cand=(status list switch probe key login logout accounts backups doctor completion help --help --version --gui --web --cli --status)
    else
        case ${words[2]} in
            status|list|doctor) cand=(--json) ;;
            switch) (( CURRENT == 3 )) && cand=(${(f)"$($prog __complete ids 2>/dev/null)"}) ;;
            probe) cand=(--json ${(f)"$($prog __complete ids 2>/dev/null)"}) ;;
            key)
                if (( CURRENT == 3 )); then cand=(set test)
                elif [[ ${words[3]} == test ]]; then cand=(--json); fi ;;
            login) (( CURRENT > 3 )) && cand=(--password-stdin) ;;
            accounts)
                if (( CURRENT == 3 )); then cand=(list save swap)
                elif [[ ${words[3]} == swap ]] && (( CURRENT == 4 )); then
                    cand=(${(f)"$($prog __complete accounts 2>/dev/null)"})
                elif [[ ${words[3]} == list ]]; then cand=(--json); fi ;;
            backups)
                if (( CURRENT == 3 )); then cand=(list restore)
                elif [[ ${words[3]} == restore ]] && (( CURRENT == 4 )); then
                    cand=(${(f)"$($prog __complete backups 2>/dev/null)"})
                elif [[ ${words[3]} == list ]]; then cand=(--json); fi ;;
            completion) (( CURRENT == 3 )) && cand=(bash zsh fish powershell) ;;
        esac
    fi
    compadd -a cand
}
compdef _vexaro vexaro
)SH";

constexpr const char* kFish =
    R"SH(# Tự hoàn thành lệnh vexaro cho fish: vexaro completion fish | source
complete -c vexaro -f
complete -c vexaro -n __fish_use_subcommand -a 'status list switch probe key login logout accounts backups doctor completion help'
complete -c vexaro -n __fish_use_subcommand -l help -l version -l gui -l web -l cli -l status
complete -c vexaro -n '__fish_seen_subcommand_from status list probe doctor' -l json
complete -c vexaro -n '__fish_seen_subcommand_from switch probe' -a '(vexaro __complete ids 2>/dev/null)'
complete -c vexaro -n '__fish_seen_subcommand_from key; and not __fish_seen_subcommand_from set test' -a 'set test'
complete -c vexaro -n '__fish_seen_subcommand_from key; and __fish_seen_subcommand_from test' -l json
complete -c vexaro -n '__fish_seen_subcommand_from login' -l password-stdin
complete -c vexaro -n '__fish_seen_subcommand_from accounts; and not __fish_seen_subcommand_from list save swap' -a 'list save swap'
complete -c vexaro -n '__fish_seen_subcommand_from accounts; and __fish_seen_subcommand_from list' -l json
complete -c vexaro -n '__fish_seen_subcommand_from accounts; and __fish_seen_subcommand_from swap' -a '(vexaro __complete accounts 2>/dev/null)'
complete -c vexaro -n '__fish_seen_subcommand_from backups; and not __fish_seen_subcommand_from list restore' -a 'list restore'
complete -c vexaro -n '__fish_seen_subcommand_from backups; and __fish_seen_subcommand_from list' -l json
complete -c vexaro -n '__fish_seen_subcommand_from backups; and __fish_seen_subcommand_from restore' -a '(vexaro __complete backups 2>/dev/null)'
complete -c vexaro -n '__fish_seen_subcommand_from completion' -a 'bash zsh fish powershell'
)SH";

constexpr const char* kPowerShell =
    R"PS(# Tự hoàn thành lệnh vexaro cho PowerShell: vexaro completion powershell | Out-String | Invoke-Expression
Register-ArgumentCompleter -Native -CommandName vexaro, vexaro.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $words = @($commandAst.CommandElements | ForEach-Object { $_.ToString() })
    $n = $words.Count
    if ($wordToComplete -ne '') { $n = $n - 1 }
    $prog = $words[0]
    $cand = @()
    if ($n -le 1) {
        $cand = 'status', 'list', 'switch', 'probe', 'key', 'login', 'logout', 'accounts', 'backups', 'doctor',
                'completion', 'help',
                '--help', '--version', '--gui', '--web', '--cli', '--status'
    } else {
        switch ($words[1]) {
            { $_ -in 'status', 'list', 'doctor' } { $cand = @('--json') }
            'switch' { if ($n -eq 2) { $cand = @(& $prog __complete ids 2>$null) } }
            'probe' { $cand = @('--json') + @(& $prog __complete ids 2>$null) }
            'key' {
                if ($n -eq 2) { $cand = 'set', 'test' }
                elseif ($words[2] -eq 'test') { $cand = @('--json') }
            }
            'login' { if ($n -ge 3) { $cand = @('--password-stdin') } }
            'accounts' {
                if ($n -eq 2) { $cand = 'list', 'save', 'swap' }
                elseif ($words[2] -eq 'swap' -and $n -eq 3) { $cand = @(& $prog __complete accounts 2>$null) }
                elseif ($words[2] -eq 'list') { $cand = @('--json') }
            }
            'backups' {
                if ($n -eq 2) { $cand = 'list', 'restore' }
                elseif ($words[2] -eq 'restore' -and $n -eq 3) { $cand = @(& $prog __complete backups 2>$null) }
                elseif ($words[2] -eq 'list') { $cand = @('--json') }
            }
            'completion' { if ($n -eq 2) { $cand = 'bash', 'zsh', 'fish', 'powershell' } }
        }
    }
    $cand | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }
}
)PS";

}  // namespace

std::optional<std::string> completion_script(const std::string& shell) {
    if (shell == "bash") return std::string(kBash);
    if (shell == "zsh") return std::string(kZsh);
    if (shell == "fish") return std::string(kFish);
    if (shell == "powershell" || shell == "pwsh") return std::string(kPowerShell);
    return std::nullopt;
}

std::vector<std::string> completion_words(const std::string& kind) {
    std::vector<std::string> words;
    const auto where = locations();
    if (kind == "ids") {
        // Without a cache the program knows only its built-in profile.
        const auto cache = read_json_file(where.REMOTE_CONFIG_CACHE);
        bool official = false;
        if (cache && cache->is_object() && cache->contains("servers") &&
            (*cache)["servers"].is_object()) {
            for (const auto& [id, entry] : (*cache)["servers"].items()) {
                official = official || id == "official";
                words.push_back(id);
            }
        }
        if (!official) words.insert(words.begin(), "official");
    } else if (kind == "accounts") {
        const auto store = read_json_file(where.ACCOUNTS_PATH);
        if (store && store->is_object() && store->contains("accounts") &&
            (*store)["accounts"].is_array()) {
            for (const auto& acc : (*store)["accounts"]) {
                const auto id = text_member(acc, "id");
                if (!id.empty()) words.push_back(id);
            }
        }
    } else if (kind == "backups") {
        // The numbers restore takes, from the folder alone; none when it
        // cannot be listed.
        std::size_t count = 0;
        try {
            count = list_backups().size();
        } catch (const std::exception&) {
        }
        for (std::size_t n = 1; n <= count; ++n) words.push_back(std::to_string(n));
    }
    return words;
}

}  // namespace vexaro
