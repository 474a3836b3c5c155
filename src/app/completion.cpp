#include "app/completion.h"

#include "codex/backup_history.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "official/official_auth.h"
#include "platform/wsl.h"

namespace vexaro {

namespace {

// Each script asks the program itself which words fit where the cursor is
// (the hidden "__complete next WORD…", given the words typed before it), so
// the command table is the only list of commands, and through the same path
// the user typed, so a copy that is not on PATH completes from its own files.

constexpr const char* kBash =
    R"SH(# Tự hoàn thành lệnh vexaro cho bash: source <(vexaro completion bash)
_vexaro_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prog=${COMP_WORDS[0]/#\~/$HOME}
    local words
    words=$("$prog" __complete next "${COMP_WORDS[@]:1:COMP_CWORD-1}" 2>/dev/null)
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}
complete -F _vexaro_complete vexaro
)SH";

constexpr const char* kZsh = R"SH(#compdef vexaro
# Tự hoàn thành lệnh vexaro cho zsh: source <(vexaro completion zsh)
_vexaro() {
    local -a cand
    local prog=${words[1]}
    cand=(${(f)"$($prog __complete next "${(@)words[2,CURRENT-1]}" 2>/dev/null)"})
    compadd -a cand
}
compdef _vexaro vexaro
)SH";

constexpr const char* kFish =
    R"SH(# Tự hoàn thành lệnh vexaro cho fish: vexaro completion fish | source
function __vexaro_complete
    set -l typed (commandline -opc)
    $typed[1] __complete next $typed[2..-1] 2>/dev/null
end
complete -c vexaro -f -a '(__vexaro_complete)'
)SH";

constexpr const char* kPowerShell =
    R"PS(# Tự hoàn thành lệnh vexaro cho PowerShell: vexaro completion powershell | Out-String | Invoke-Expression
Register-ArgumentCompleter -Native -CommandName vexaro, vexaro.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $words = @($commandAst.CommandElements | ForEach-Object { $_.ToString() })
    $n = $words.Count
    if ($wordToComplete -ne '') { $n = $n - 1 }
    $prog = $words[0]
    $typed = @()
    if ($n -gt 1) { $typed = @($words[1..($n - 1)]) }
    $cand = @(& $prog __complete next @typed 2>$null)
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
        if (const auto store = read_json_file(where.ACCOUNTS_PATH)) {
            for (const auto& acc : read_account_store(*store).accounts) {
                if (!acc.id.empty()) words.push_back(acc.id);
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
    } else if (kind == "wsl") {
        // From the registry alone, which starts no distribution.
        for (const auto& distribution : platform::registered_wsl_distributions())
            words.push_back(distribution.name);
    }
    return words;
}

}  // namespace vexaro
