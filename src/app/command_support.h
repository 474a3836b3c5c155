#pragma once
// What the script commands share: their errors, the parse of their words and
// options, and the handlers each file defines. Private to app/.

#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/commands.h"
#include "common/json_file.h"
#include "ops/linked_homes.h"

namespace vexaro {

class LineInput;

namespace commands {

// A command line that does not fit the command: reported with exit status 2.
struct UsageError {
    std::string message;
};

// A refusal whose text is already the one the other front ends show.
struct Refused {
    std::string message;
};

// The words and the options of one command, checked against what it accepts.
struct Parsed {
    std::vector<std::string> words;
    std::set<std::string> options;
    bool has(const std::string& option) const { return options.count(option) != 0; }
};

std::string or_default(const std::string& s);
void print_json(std::ostream& out, const Json& doc);
// A secret read from standard input: without echo on a terminal (after the
// prompt on err), as a plain line from a pipe.
std::optional<std::string> read_secret(LineInput& in, std::ostream& err, const std::string& prompt);

// commands_profiles.cpp
int cmd_status(const Parsed& p, std::ostream& out);
int cmd_list(const Parsed& p, std::ostream& out);
int cmd_switch(const Parsed& p, std::ostream& out, std::ostream& err);
int cmd_probe(const Parsed& p, std::ostream& out);

// commands_account.cpp
int cmd_key_set(const Parsed& p, LineInput& in, std::ostream& out, std::ostream& err);
int cmd_key_test(const Parsed& p, std::ostream& out);
int cmd_login(const Parsed& p, LineInput& in, std::ostream& out, std::ostream& err);
int cmd_logout(std::ostream& out, std::ostream& err);
int cmd_accounts_list(const Parsed& p, std::ostream& out);
int cmd_accounts_save(const Parsed& p, std::ostream& out);
int cmd_accounts_swap(const Parsed& p, std::ostream& out);

// commands_backups.cpp
int cmd_backups_list(const Parsed& p, std::ostream& out);
int cmd_backups_restore(const Parsed& p, std::ostream& out);

// commands.cpp
int cmd_doctor(const Parsed& p, std::ostream& out);

// homes (commands_homes.cpp)
int cmd_homes_list(std::ostream& out);
int cmd_homes_add(const Parsed& p, std::ostream& out);
int cmd_homes_remove(const Parsed& p, std::ostream& out);
int cmd_homes_wsl(const Parsed& p, std::ostream& out);
// The lines of the linked homes a change left behind, on err: the change to
// the main home stands, so they are warnings, not a failed command.
void print_linked_home_failures(std::ostream& err, const std::vector<LinkedHomeOutcome>& linked);
int cmd_completion(const Parsed& p, std::ostream& out);
// The completion scripts' question: "next WORD…" gives what may follow the
// words; "ids", "accounts" and "backups" the words of local files.
int cmd_complete(const Parsed& p, std::ostream& out);

}  // namespace commands
}  // namespace vexaro
