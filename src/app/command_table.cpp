/*
 * Holds the table of script commands and the functions that read it. find_command picks an entry,
 * parse_for checks the arguments against its options and word limits, and the entry's run callback
 * calls the handler. completion_candidates works from the same entries, so a command added in
 * make_table is found, checked and completed from one place. A command with subcommands also needs
 * its name in command_groups, or completion will not offer them.
 */
#include "app/command_table.h"

#include <algorithm>

#include "app/completion.h"
#include "common/settings.h"
#include "common/text.h"

namespace vexaro::commands {

namespace {

int show_usage(CommandContext& c) {
    c.out << command_usage() << std::flush;
    return kCommandDone;
}

int show_version(CommandContext& c) {
    c.out << "Vexaro " << CLIENT_VERSION << std::endl;
    return kCommandDone;
}

// Designated initialisers must follow the order in which Command declares its members, so a new
// entry has to keep the order used here: name, sub or aliases, options, word limits, words, the
// dash rule, usage, help, run. The position in the table is also the order in which completion
// offers the names.
std::vector<Command> make_table() {
    std::vector<Command> t;
    auto add = [&t](Command c) { t.push_back(std::move(c)); };
    add({.name = "status",
         .options = {"--json"},
         .usage = "status [--json]",
         .help = "Profile đang dùng và tài khoản",
         .run = [](CommandContext& c) { return cmd_status(c.args, c.out); }});
    add({.name = "list",
         .options = {"--json"},
         .usage = "list [--json]",
         .help = "Danh sách profile",
         .run = [](CommandContext& c) { return cmd_list(c.args, c.out); }});
    add({.name = "switch",
         .min_words = 1,
         .max_words = 1,
         .words = WordSource::profile_ids,
         .usage = "switch ID",
         .help = "Chuyển sang profile ID",
         .run = [](CommandContext& c) { return cmd_switch(c.args, c.out, c.err); }});
    // Takes a list of ids: parse_for refuses the 1001st word, and completion goes on offering ids
    // until 1000 have been typed.
    add({.name = "probe",
         .options = {"--json"},
         .max_words = 1000,
         .words = WordSource::profile_ids,
         .usage = "probe [ID…] [--json]",
         .help = "Kiểm tra ping server",
         .run = [](CommandContext& c) { return cmd_probe(c.args, c.out); }});
    // "key set -" gets through because is_option_word treats a lone dash as a word. Longer text
    // with a leading dash is taken for an option and refused, as this entry lists none.
    add({.name = "key",
         .sub = "set",
         .max_words = 1,
         .usage = "key set [KEY|-]",
         .help = "Lưu API Key (không có KEY hoặc \"-\": đọc từ đầu vào chuẩn)",
         .run = [](CommandContext& c) { return cmd_key_set(c.args, c.in, c.out, c.err); }});
    add({.name = "key",
         .sub = "test",
         .options = {"--json"},
         .usage = "key test [--json]",
         .help = "Kiểm tra API Key đang dùng",
         .run = [](CommandContext& c) { return cmd_key_test(c.args, c.out); }});
    add({.name = "login",
         .options = {"--password-stdin"},
         .min_words = 1,
         .max_words = 1,
         .usage = "login USER [--password-stdin]",
         .help = "Đăng nhập tài khoản Zentavo",
         .run = [](CommandContext& c) { return cmd_login(c.args, c.in, c.out, c.err); }});
    add({.name = "logout",
         .usage = "logout",
         .help = "Đăng xuất và reset cấu hình Codex",
         .run = [](CommandContext& c) { return cmd_logout(c.out, c.err); }});
    add({.name = "accounts",
         .sub = "list",
         .options = {"--json"},
         .usage = "accounts list [--json]",
         .help = "Các tài khoản ChatGPT đã lưu",
         .run = [](CommandContext& c) { return cmd_accounts_list(c.args, c.out); }});
    add({.name = "accounts",
         .sub = "save",
         .max_words = 1,
         .usage = "accounts save [NAME]",
         .help = "Lưu tài khoản ChatGPT đang đăng nhập",
         .run = [](CommandContext& c) { return cmd_accounts_save(c.args, c.out); }});
    add({.name = "accounts",
         .sub = "swap",
         .min_words = 1,
         .max_words = 1,
         .words = WordSource::accounts,
         .usage = "accounts swap ID",
         .help = "Chuyển sang tài khoản ChatGPT đã lưu",
         .run = [](CommandContext& c) { return cmd_accounts_swap(c.args, c.out); }});
    add({.name = "backups",
         .sub = "list",
         .options = {"--json"},
         .dash_numbers_are_words = true,
         .usage = "backups list [--json]",
         .help = "Lịch sử sao lưu config.toml và auth.json",
         .run = [](CommandContext& c) { return cmd_backups_list(c.args, c.out); }});
    // With the dash rule on, "-1" reaches the handler as a word instead of being refused by
    // parse_for as an unknown option.
    add({.name = "backups",
         .sub = "restore",
         .min_words = 1,
         .max_words = 1,
         .words = WordSource::backups,
         .dash_numbers_are_words = true,
         .usage = "backups restore N",
         .help = "Khôi phục bản sao lưu số N (1 = mới nhất)",
         .run = [](CommandContext& c) { return cmd_backups_restore(c.args, c.out); }});
    add({.name = "homes",
         .sub = "list",
         .usage = "homes list",
         .help = "Các thư mục Codex liên kết và profile của từng thư mục",
         .run = [](CommandContext& c) { return cmd_homes_list(c.out); }});
    add({.name = "homes",
         .sub = "add",
         .min_words = 1,
         .max_words = 1,
         .usage = "homes add PATH",
         .help = "Thêm thư mục Codex liên kết (đi theo mọi thay đổi)",
         .run = [](CommandContext& c) { return cmd_homes_add(c.args, c.out); }});
    add({.name = "homes",
         .sub = "remove",
         .min_words = 1,
         .max_words = 1,
         .usage = "homes remove PATH",
         .help = "Bỏ thư mục Codex liên kết",
         .run = [](CommandContext& c) { return cmd_homes_remove(c.args, c.out); }});
    add({.name = "homes",
         .sub = "wsl",
         .max_words = 1,
         .words = WordSource::wsl_distributions,
         .usage = "homes wsl [NAME]",
         .help = "Các bản Linux của WSL; có NAME: liên kết thư mục Codex của bản đó",
         .run = [](CommandContext& c) { return cmd_homes_wsl(c.args, c.out); }});
    add({.name = "doctor",
         .options = {"--json"},
         .usage = "doctor [--json]",
         .help = "Kiểm tra cấu hình, đăng nhập và kết nối",
         .run = [](CommandContext& c) { return cmd_doctor(c.args, c.out); }});
    add({.name = "completion",
         .min_words = 1,
         .max_words = 1,
         .words = WordSource::shells,
         .usage = "completion bash|zsh|fish|powershell",
         .help = "In script tự hoàn thành lệnh",
         .run = [](CommandContext& c) { return cmd_completion(c.args, c.out); }});
    add({.name = "help",
         .aliases = {"--help"},
         .usage = "help, --help",
         .help = "In hướng dẫn này",
         .run = show_usage});
    // The dashes belong to the name. find_command compares it as plain text, and the option test
    // in parse_for applies just to the arguments from its start index on.
    add({.name = "--version", .usage = "--version", .help = "In phiên bản", .run = show_version});
    // The completion scripts' question; not for people, so not listed.
    add({.name = "__complete", .min_words = 1, .raw = true, .run = [](CommandContext& c) {
             return cmd_complete(c.args, c.out);
         }});
    return t;
}

bool is_option_word(const Command& command, const std::string& word) {
    // A lone "-" is a word: it names standard input.
    if (word.size() < 2 || word[0] != '-') return false;
    if (!command.dash_numbers_are_words) return true;
    // With the dash rule on, "-12" is a word while "-1a" and "--json" are still options. The
    // length test above matters here too: for a lone "-" the range would be empty, and std::all_of
    // is true for an empty range.
    return !std::all_of(word.begin() + 1, word.end(),
                        [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Gives the words completion may offer for a command's arguments. The shells are fixed here and
// the other sources are asked of completion_words by key; a command without a source gets an empty
// list.
std::vector<std::string> source_words(WordSource source) {
    switch (source) {
        case WordSource::profile_ids:
            return completion_words("ids");
        case WordSource::accounts:
            return completion_words("accounts");
        case WordSource::backups:
            return completion_words("backups");
        case WordSource::shells:
            // The usage text of the completion command spells out the same four names, so the two
            // have to change together.
            return {"bash", "zsh", "fish", "powershell"};
        case WordSource::wsl_distributions:
            return completion_words("wsl");
        case WordSource::none:
            break;
    }
    return {};
}

}  // namespace

// Built on the first call, which C++ carries out once even when several threads arrive together.
// The table is const from then on, so the pointers find_command returns stay valid while the
// program runs.
const std::vector<Command>& command_table() {
    static const std::vector<Command> table = make_table();
    return table;
}

// A name listed here makes completion_candidates read the next word as a subcommand. The text
// beside it is the message for a group named without one, and lists its subcommands by hand.
const std::vector<CommandGroup>& command_groups() {
    static const std::vector<CommandGroup> groups = {
        {"key", "Thiếu lệnh con: key set hoặc key test."},
        {"accounts", "Thiếu lệnh con: accounts list, save hoặc swap."},
        {"backups", "Thiếu lệnh con: backups list hoặc backups restore."},
        {"homes", "Thiếu lệnh con: homes list, homes add hoặc homes remove."},
    };
    return groups;
}

// These have no entry in the table, so find_command does not know them; completion offers them
// beside the commands as a first word.
const std::vector<std::string_view>& startup_options() {
    static const std::vector<std::string_view> options = {"--gui", "--web", "--cli", "--status"};
    return options;
}

const CommandGroup* find_group(std::string_view name) {
    for (const auto& g : command_groups()) {
        if (g.name == name) return &g;
    }
    return nullptr;
}

// Both parts must match exactly, letter case included, and an alias may stand for the name. "key"
// with an empty sub finds nothing, because both of its entries have one; the result is then
// nullptr.
const Command* find_command(std::string_view name, std::string_view sub) {
    for (const auto& c : command_table()) {
        if (c.sub != sub) continue;
        if (c.name == name ||
            std::find(c.aliases.begin(), c.aliases.end(), name) != c.aliases.end())
            return &c;
    }
    return nullptr;
}

// Reads the arguments from index from on, past the command's own name. Options and words may be
// mixed: "probe a --json b" with from = 1 gives the words a and b and the option --json. A
// repeated option counts once, since options are kept in a set.
Parsed parse_for(const Command& command, const std::vector<std::string>& args, std::size_t from) {
    Parsed p;
    for (std::size_t i = from; i < args.size(); ++i) {
        const auto& a = args[i];
        // A raw command takes its arguments as typed, so "__complete next status --json" keeps
        // --json as a word instead of refusing it.
        if (command.raw || !is_option_word(command, a)) {
            p.words.push_back(a);
            continue;
        }
        if (std::find(command.options.begin(), command.options.end(), a) == command.options.end())
            throw UsageError{"Tùy chọn không hợp lệ: " + a};
        p.options.insert(a);
    }
    // The word count is checked after the loop, so an unknown option is reported ahead of a
    // missing or extra word.
    if (p.words.size() < command.min_words) throw UsageError{"Thiếu tham số."};
    // The index max_words is that of the first word too many: with a limit of 1 and the words a
    // and b, the message names b. Raw commands have a lower limit but no upper one.
    if (!command.raw && p.words.size() > command.max_words)
        throw UsageError{"Thừa tham số: " + p.words[command.max_words]};
    return p;
}

// Expects the words already finished, without the one being completed, and returns what may come
// next.
std::vector<std::string> completion_candidates(const std::vector<std::string>& typed) {
    std::vector<std::string> out;
    auto add = [&out](std::string_view word) {
        // Keeps the first occurrence and its place, so "key", which has two table entries, is
        // offered once.
        if (std::find(out.begin(), out.end(), word) == out.end()) out.emplace_back(word);
    };
    if (typed.empty()) {
        for (const auto& c : command_table()) {
            // An empty usage marks a command as hidden, and the later steps test for it as well.
            if (c.usage.empty()) continue;
            add(c.name);
            for (const auto alias : c.aliases) add(alias);
        }
        for (const auto option : startup_options()) add(option);
        return out;
    }
    const std::string name = to_lower_unicode(typed[0]);
    std::size_t from = 1;
    const Command* command = nullptr;
    if (find_group(name)) {
        if (typed.size() == 1) {
            for (const auto& c : command_table()) {
                if (c.name == name && !c.usage.empty()) add(c.sub);
            }
            return out;
        }
        // A group's arguments start after the subcommand, hence index 2. typed[1] exists here,
        // because a group typed alone has already returned.
        command = find_command(name, typed[1]);
        from = 2;
    } else {
        command = find_command(name, "");
    }
    if (!command || command->usage.empty()) return out;
    // Counts the arguments already given, leaving options out. After "switch x" the count is 1 and
    // the limit is 1, so no more ids are offered; after "accounts swap" it is 0 and the saved
    // accounts are.
    std::size_t given = 0;
    for (std::size_t i = from; i < typed.size(); ++i) {
        if (!is_option_word(*command, typed[i])) ++given;
    }
    // Options are offered whatever the word count, since parse_for accepts them in any position.
    for (const auto& option : command->options) add(option);
    if (given < command->max_words) {
        for (const auto& word : source_words(command->words)) add(word);
    }
    return out;
}

}  // namespace vexaro::commands
