/*
 * Turns the program's arguments into one command run and an exit status. run_command finds the
 * entry in the command table, has parse_for check the words and options, then calls the entry's
 * handler. Handlers report trouble by throwing UsageError or Refused, and run_command turns what
 * it catches into a message on err and a status. run_command_on_console wraps this for the real
 * terminal and redirects std::cout for the length of the run. The helpers for JSON, secrets and
 * default text at the top serve the handlers in the other command sources too.
 */
#include "app/commands.h"

#include "app/command_support.h"
#include "app/command_table.h"

#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <set>

#include "account/session.h"
#include "app/cli_menu.h"
#include "app/commands_backups.h"
#include "app/completion.h"
#include "app/doctor_command.h"
#include "codex/config_parser.h"
#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "common/text.h"
#include "official/official_auth.h"
#include "ops/account_actions.h"
#include "ops/active_profile.h"
#include "platform/platform.h"
#include "profiles/probe.h"
#include "profiles/remote_config.h"

namespace vexaro {

namespace commands {

std::string or_default(const std::string& s) { return s.empty() ? "default" : s; }

void print_json(std::ostream& out, const Json& doc) { out << dump_pretty(doc) << std::endl; }

// The line is read without echo whether or not a prompt was shown. An empty optional means no line
// could be read, which callers report differently from an empty line.
std::optional<std::string> read_secret(LineInput& in, std::ostream& err,
                                       const std::string& prompt) {
    if (platform::stdin_is_terminal()) err << prompt << std::flush;
    return in.read_line(/*echo=*/false);
}

int cmd_doctor(const Parsed& p, std::ostream& out) {
    return run_doctor_command(p.has("--json"), out);
}

int cmd_completion(const Parsed& p, std::ostream& out) {
    const auto script = completion_script(p.words[0]);
    if (!script)
        throw UsageError{"Shell không được hỗ trợ: " + p.words[0] +
                         " (bash, zsh, fish, powershell)"};
    out << *script << std::flush;
    return kCommandDone;
}

int cmd_complete(const Parsed& p, std::ostream& out) {
    std::vector<std::string> words;
    // After "next" come the words typed so far, which may be many and may start with a dash, so
    // this form is taken before the checks below. "next key" hands on {"key"}; "next" alone hands
    // on an empty list.
    if (p.words[0] == "next") {
        words = completion_candidates({p.words.begin() + 1, p.words.end()});
    } else {
        // A lone "-" is one character long and gets past this test; "--x" is rejected.
        if (p.words[0].size() > 1 && p.words[0][0] == '-')
            throw UsageError{"Tùy chọn không hợp lệ: " + p.words[0]};
        if (p.words.size() > 1) throw UsageError{"Thừa tham số: " + p.words[1]};
        words = completion_words(p.words[0]);
    }
    for (const auto& w : words) out << w << "\n";
    out << std::flush;
    return kCommandDone;
}

}  // namespace commands

using namespace commands;

namespace {

// Sends the core's own console notes (written to standard output) to
// standard error for the length of a command: standard output carries the
// result alone, so a --json document stays one document.
class StdoutToStderr {
  public:
    // rdbuf(new) returns the old buffer, so one expression both redirects std::cout and keeps what
    // the destructor must put back.
    StdoutToStderr() : saved_(std::cout.rdbuf(std::cerr.rdbuf())) {}
    ~StdoutToStderr() { std::cout.rdbuf(saved_); }
    // A copy's destructor would restore std::cout while the first object still counts on the
    // redirection.
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;
    std::streambuf* saved() const { return saved_; }

  private:
    std::streambuf* saved_;
};

}  // namespace

std::string command_usage() {
    std::string text =
        "Cách dùng: vexaro LỆNH [THAM SỐ]   (không tham số: mở giao diện Desktop;\n"
        "          --gui/-g, --web/-w, --cli/-c, --status/-s như trước)\n"
        "Lệnh:\n";
    for (const auto& c : command_table()) {
        if (c.usage.empty()) continue;
        text += "  " + pad_to_width(std::string(c.usage), 35) + "  " + std::string(c.help) + "\n";
    }
    return text + "Mã thoát: 0 thành công, 1 thất bại hoặc bị từ chối, 2 sai cú pháp.\n";
}

bool is_command_argument(const std::string& first) {
    // "switch" and "--help" give true; "-g", "-" and an empty argument give false.
    return first == "--help" || first == "--version" || (!first.empty() && first[0] != '-');
}

int run_command(const std::vector<std::string>& args, LineInput& in, std::ostream& out,
                std::ostream& err) {
    const std::string name = args.empty() ? "" : to_lower_unicode(args[0]);
    try {
        const Command* command = nullptr;
        // Index of the first argument after the command itself: 1 for "switch ID", 2 for "key set
        // KEY", where the subcommand takes a place.
        std::size_t from = 1;
        if (const auto* group = find_group(name)) {
            const std::string sub = args.size() > 1 ? args[1] : "";
            command = find_command(name, sub);
            if (!command) {
                throw UsageError{
                    sub.empty() ? std::string(group->missing_sub)
                                : "Lệnh con không hợp lệ: " + std::string(group->name) + " " + sub};
            }
            from = 2;
        } else if (!name.empty()) {
            command = find_command(name, "");
        }
        if (command) {
            const Parsed parsed = parse_for(*command, args, from);
            CommandContext context{parsed, in, out, err};
            return command->run(context);
        }
        // An unknown name, or no argument at all, gets the full usage text here, while a
        // UsageError only points to the help.
        err << "Lệnh không hợp lệ: " << (args.empty() ? "" : args[0]) << "\n"
            << command_usage() << std::flush;
        return kCommandUsage;
    } catch (const UsageError& e) {
        err << e.message << "\nXem: vexaro help" << std::endl;
        return kCommandUsage;
    } catch (const Refused& e) {
        err << e.message << std::endl;
        return kCommandFailed;
    } catch (const std::exception& e) {
        err << e.what() << std::endl;
        return kCommandFailed;
    } catch (...) {
        // Something thrown that is not a std::exception still ends in a message and status 1
        // instead of leaving run_command.
        err << "Lỗi không xác định." << std::endl;
        return kCommandFailed;
    }
}

int run_command_on_console(const std::vector<std::string>& args) {
    // The redirection must come first: out is then built on the saved buffer and reaches the real
    // standard output, while std::cout already writes to standard error.
    StdoutToStderr redirect;
    std::ostream out(redirect.saved());
    ConsoleInput input;
    const int status = run_command(args, input, out, std::cerr);
    // Destroying a plain std::ostream does not flush its buffer, so this is done by hand.
    out.flush();
    return status;
}

}  // namespace vexaro
