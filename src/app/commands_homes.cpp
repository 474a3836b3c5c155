// The commands about linked homes: further agent folders that follow every
// change made to the main one.
#include <ostream>

#include "app/command_support.h"
#include "codex/config_parser.h"
#include "codex/detect.h"
#include "common/preferences.h"
#include "common/settings.h"
#include "ops/linked_homes.h"
#include "ops/wsl_homes.h"
#include "platform/path_utf8.h"
#include "profiles/remote_config.h"

namespace vexaro::commands {

int cmd_homes_list(std::ostream& out) {
    const auto read = read_preferences();
    if (read.warning) out << "⚠️ " << *read.warning << "\n";
    // Tested before the profiles are fetched, so with no linked home the command ends without that
    // work. A preferences warning has been printed by then and does not stop the list.
    if (read.values.linked_homes.empty()) {
        out << "Chưa có thư mục Codex liên kết nào. Thêm bằng: vexaro homes add ĐƯỜNG_DẪN"
            << std::endl;
        return kCommandDone;
    }
    const auto eff = RemoteConfigManager::fetch_effective_profiles();
    // The main home's profile is the yardstick: each linked home below is compared with it and
    // marked when it differs.
    const auto main_id = detect_current_profile(eff, parse_codex_config());
    out << "Thư mục Codex chính: " << utf8_of(locations().CONFIG_DIR) << " (profile " << main_id
        << ")\n";
    out << "Thư mục Codex liên kết:\n";
    for (const auto& h : linked_home_profiles(eff)) {
        out << "  " << h.home << "  ";
        // A home whose profile could not be told shows its error and the list goes on. The
        // continue is needed, as the lines below dereference h.profile.
        if (!h.profile) {
            out << h.error << "\n";
            continue;
        }
        out << "profile " << *h.profile;
        if (*h.profile != main_id) out << "  ⚠️ khác thư mục chính";
        out << "\n";
    }
    out << std::flush;
    return kCommandDone;
}

namespace {

void print_lines(std::ostream& out, const std::vector<std::string>& lines) {
    for (const auto& line : lines) out << line << "\n";
    out << std::flush;
}

}  // namespace

// Returns nothing, so the caller's exit status is untouched: a linked home that failed is reported
// as a warning beside a main change that stands.
void print_linked_home_failures(std::ostream& err, const std::vector<LinkedHomeOutcome>& linked) {
    for (const auto& line : linked_home_failure_lines(linked)) err << line << "\n";
    err << std::flush;
}

int cmd_homes_add(const Parsed& p, std::ostream& out) {
    LinkedHomeEdit done;
    try {
        done = add_linked_home_folder(p.words[0]);
    } catch (const std::exception& e) {
        throw Refused{e.what()};
    }
    // Made before the outcome is tested, because a refusal uses its first line as the message. It
    // must therefore hold at least one line for a folder already listed.
    const auto lines = linked_home_edit_lines(done, linked_home_text(p.words[0]));
    if (done == LinkedHomeEdit::listed_already) throw Refused{lines.front()};
    print_lines(out, lines);
    return kCommandDone;
}

int cmd_homes_remove(const Parsed& p, std::ostream& out) {
    LinkedHomeEdit done;
    try {
        done = remove_linked_home_folder(p.words[0]);
    } catch (const std::exception& e) {
        throw Refused{e.what()};
    }
    const auto lines = linked_home_edit_lines(done, p.words[0]);
    // Removing a folder that is not listed is refused with status 1, so a script can tell it from
    // a real removal.
    if (done == LinkedHomeEdit::not_listed) throw Refused{lines.front()};
    print_lines(out, lines);
    return kCommandDone;
}

int cmd_homes_wsl(const Parsed& p, std::ostream& out) {
    // Without a word this only shows the homes that could be added and changes nothing. Finding
    // none is still status 0.
    if (p.words.empty()) {
        const auto choices = wsl_home_choices();
        if (choices.empty()) {
            out << no_wsl_home_choice_text() << std::endl;
            return kCommandDone;
        }
        for (const auto& choice : choices) out << describe_wsl_home_choice(choice) << "\n";
        out << std::flush;
        return kCommandDone;
    }
    WslHomeAdded added;
    try {
        added = add_wsl_linked_home(p.words[0]);
    } catch (const std::exception& e) {
        throw Refused{e.what()};
    }
    // The text names added.home, the folder that add_wsl_linked_home reports, and not the word
    // that was typed.
    const auto lines = linked_home_edit_lines(added.edit, added.home);
    if (added.edit == LinkedHomeEdit::listed_already) throw Refused{lines.front()};
    print_lines(out, lines);
    return kCommandDone;
}

}  // namespace vexaro::commands
