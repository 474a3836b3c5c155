#pragma once
// The table of the script commands: their names, subcommands, options, words,
// help lines and handlers. Dispatch, the usage text and shell completion all
// read it, so a command is added in one place.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_support.h"

namespace vexaro::commands {

// What a command's words complete from (local files only, never the network).
enum class WordSource { none, profile_ids, accounts, backups, shells, wsl_distributions };

// What a handler is given: the checked words and options, and the streams.
struct CommandContext {
    const Parsed& args;
    LineInput& in;
    std::ostream& out;
    std::ostream& err;
};

struct Command {
    std::string_view name = {};  // as typed, lower case
    std::string_view sub = {};   // "" for a command without subcommands
    std::vector<std::string_view> aliases = {};
    std::vector<std::string> options = {};
    std::size_t min_words = 0;
    std::size_t max_words = 0;
    WordSource words = WordSource::none;
    // "-5" is a word (a number the handler judges), not an option.
    bool dash_numbers_are_words = false;
    // Its words go to the handler as typed, options included.
    bool raw = false;
    // The usage line's two columns; a command without one is hidden.
    std::string_view usage = {};
    std::string_view help = {};
    std::function<int(CommandContext&)> run = {};
};

// A command with subcommands, and what is said when none is given.
struct CommandGroup {
    std::string_view name;
    std::string_view missing_sub;
};

const std::vector<Command>& command_table();
const std::vector<CommandGroup>& command_groups();

const CommandGroup* find_group(std::string_view name);
// The command of that name (or alias) and subcommand ("" for none).
const Command* find_command(std::string_view name, std::string_view sub);
// The command's words and options after args[from], checked against what it
// accepts; throws UsageError.
Parsed parse_for(const Command& command, const std::vector<std::string>& args, std::size_t from);

// The start-up options that are not commands but complete beside them.
const std::vector<std::string_view>& startup_options();

// The words that may follow what was typed (the program's arguments before
// the word being completed), in the order the table gives them.
std::vector<std::string> completion_candidates(const std::vector<std::string>& typed);

}  // namespace vexaro::commands
