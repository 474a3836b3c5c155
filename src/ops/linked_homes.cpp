/*
 * Keeps additional Codex folders in step with the main one. Their paths live in the preferences as
 * text, are edited through the add and remove functions, and are turned into paths again whenever
 * they are used. A profile switch writes the main home first and then visits each listed folder;
 * one that is missing or belongs to a stopped WSL distribution is skipped with a reason, and its
 * failure does not stop the others. Availability is tested before a folder is read or written,
 * because touching a WSL path would start its distribution.
 */
#include "ops/linked_homes.h"

#include <algorithm>
#include <system_error>

#include "codex/app_control.h"
#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/guarded_write.h"
#include "common/log.h"
#include "common/preferences.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/path_utf8.h"
#include "platform/wsl.h"

namespace vexaro {

namespace fs = std::filesystem;

namespace {

bool is_running(const std::string& distribution) {
    // Windows names distributions without regard to case.
    const auto wanted = to_lower_unicode(distribution);
    // Asks for the list of running distributions instead of probing the path, which would itself
    // start the distribution.
    const auto running = platform::running_wsl_distributions();
    return std::any_of(running.begin(), running.end(),
                       [&](const std::string& name) { return to_lower_unicode(name) == wanted; });
}

}  // namespace

// Trims because a listed entry may carry spaces around it that are not part of the path.
fs::path linked_home_dir(const std::string& listed) { return path_from_utf8(trim(listed)); }

// Brings typed input to the form that is stored: trimmed, absolute and without a trailing
// separator, so "/home/a/" and "/home/a" become the same entry. Blank input throws. The loop stops
// at a root such as "/", which has no relative part left to strip.
std::string linked_home_text(const std::string& typed) {
    const auto text = trim(typed);
    if (text.empty()) throw std::runtime_error("Chưa nhập đường dẫn thư mục Codex.");
    auto dir = platform::absolute_path(path_from_utf8(text));
    while (dir.filename().empty() && dir.has_relative_path()) dir = dir.parent_path();
    return utf8_of(dir);
}

namespace {

// Whether dir is the main home, without touching a path inside a WSL
// distribution (which would start it).
bool is_main_home(const fs::path& dir) {
    const auto main = main_codex_home().dir;
    // Comparing the absolute paths touches no disk, so it can also recognize a main home that lies
    // inside WSL before the next line gives up.
    if (platform::absolute_path(dir) == platform::absolute_path(main)) return true;
    if (platform::wsl_distribution_of(dir)) return false;
    // Catches the same folder reached through a link or another spelling. An error, for example
    // when the folder does not exist, counts as "not the main home".
    std::error_code ec;
    return fs::equivalent(dir, main, ec) && !ec;
}

}  // namespace

// Refuses the main home, since a switch already writes there, and otherwise stores the normalized
// text. The folder need not be available now; linked_home_edit_lines adds a warning in that case.
LinkedHomeEdit add_linked_home_folder(const std::string& typed) {
    const auto text = linked_home_text(typed);
    if (is_main_home(path_from_utf8(text))) {
        throw std::runtime_error("Thư mục " + text +
                                 " chính là thư mục Codex chính của Vexaro; "
                                 "mọi thay đổi đã được ghi vào đó, không cần liên kết.");
    }
    return add_linked_home(text) ? LinkedHomeEdit::added : LinkedHomeEdit::listed_already;
}

LinkedHomeEdit remove_linked_home_folder(const std::string& typed) {
    // Tries the text as typed first, so an entry stored in another form can still be removed.
    // Blank input skips this and throws in linked_home_text below.
    if (!trim(typed).empty() && remove_linked_home(typed)) return LinkedHomeEdit::removed;
    return remove_linked_home(linked_home_text(typed)) ? LinkedHomeEdit::removed
                                                       : LinkedHomeEdit::not_listed;
}

std::vector<std::string> linked_home_edit_lines(LinkedHomeEdit edit, const std::string& text) {
    switch (edit) {
        case LinkedHomeEdit::added: {
            std::vector<std::string> lines = {
                "✅ Đã thêm thư mục Codex liên kết: " + text,
                "Từ lần chuyển profile tới, thư mục này đi theo thư mục chính."};
            if (auto why = linked_home_unavailable(linked_home_dir(text)))
                lines.push_back("⚠️ Hiện chưa ghi được vào đó: " + *why);
            return lines;
        }
        case LinkedHomeEdit::listed_already:
            return {"Thư mục " + text + " đã có trong danh sách liên kết."};
        case LinkedHomeEdit::removed:
            return {"✅ Đã bỏ thư mục Codex liên kết: " + text};
        case LinkedHomeEdit::not_listed:
            // Leaves the switch for the final return, which reports that the folder is not listed.
            break;
    }
    return {"Thư mục " + text + " không có trong danh sách liên kết."};
}

// Gives the reason a folder cannot be used now, or nothing when it can. The WSL test has to stay
// ahead of fs::status, which would start a stopped distribution.
std::optional<std::string> linked_home_unavailable(const fs::path& dir) {
    if (const auto distribution = platform::wsl_distribution_of(dir)) {
        if (!is_running(*distribution)) {
            return "bản phân phối WSL '" + *distribution +
                   "' đang không chạy (Vexaro không tự khởi động nó; hãy mở WSL rồi làm lại)";
        }
    }
    std::error_code ec;
    const auto st = fs::status(dir, ec);
    // Tested before the error code, because a missing path may set that too and deserves the
    // plainer message.
    if (st.type() == fs::file_type::not_found) return std::string("thư mục không tồn tại");
    if (ec) return "không truy cập được thư mục (" + ec.message() + ")";
    if (!fs::is_directory(st)) return std::string("đường dẫn không phải là thư mục");
    return std::nullopt;
}

// Calls change for each available home and returns one outcome per listed entry, in list order.
// The calls are made before this returns, so the callback may capture locals by reference.
std::vector<LinkedHomeOutcome> apply_to_linked_homes(
    const std::function<void(const CodexHome& home)>& change) {
    std::vector<LinkedHomeOutcome> out;
    for (const auto& listed : read_preferences().values.linked_homes) {
        LinkedHomeOutcome outcome;
        outcome.home = listed;
        // The try is inside the loop, so an exception from one home becomes its error text and the
        // next home still gets its turn.
        try {
            const auto dir = linked_home_dir(listed);
            if (auto why = linked_home_unavailable(dir)) {
                outcome.error = std::move(*why);
            } else {
                change(linked_codex_home(dir));
                // Set after change has returned; if it throws, the outcome stays not done.
                outcome.done = true;
            }
        } catch (const std::exception& e) {
            outcome.error = e.what();
        } catch (...) {
            outcome.error = "lỗi không xác định";
        }
        if (!outcome.done) {
            log_warning("Thư mục Codex liên kết " + listed +
                        " chưa được cập nhật: " + outcome.error);
        }
        out.push_back(std::move(outcome));
    }
    return out;
}

std::vector<LinkedHomeOutcome> switch_profile_everywhere(const EffectiveProfiles& effective,
                                                         const std::string& profile_key,
                                                         bool auto_restart) {
    // If this throws, the exception reaches the caller and no linked home has been changed.
    switch_profile(effective, profile_key, auto_restart);
    // The checks passed for the main home; the same profile goes everywhere.
    const auto profile = checked_profile(effective, profile_key);
    return apply_to_linked_homes(
        [&](const CodexHome& home) { write_profile_config(profile, home); });
}

// One line per home that was not updated; an empty result means there is nothing to tell.
std::vector<std::string> linked_home_failure_lines(const std::vector<LinkedHomeOutcome>& outcomes) {
    std::vector<std::string> lines;
    for (const auto& o : outcomes) {
        if (!o.done) {
            lines.push_back("⚠️ Thư mục Codex liên kết " + o.home +
                            " chưa được cập nhật: " + o.error);
        }
    }
    return lines;
}

std::string linked_home_failure_text(const std::vector<LinkedHomeOutcome>& outcomes) {
    std::string text;
    for (const auto& line : linked_home_failure_lines(outcomes)) {
        // The newline goes between lines, so the text has none at the end.
        if (!text.empty()) text += "\n";
        text += line;
    }
    return text;
}

ParsedConfig read_home_config(const CodexHome& home) {
    const auto bytes = read_existing_file(home.config_path());
    return parse_codex_config(config_text(bytes, home.config_path()));
}

// Detects the profile of each linked home without changing anything. An item holds either a
// profile or an error, and check_linked_homes relies on that: it shows the error when the profile
// is unset.
std::vector<LinkedHomeProfile> linked_home_profiles(const EffectiveProfiles& effective) {
    std::vector<LinkedHomeProfile> out;
    for (const auto& listed : read_preferences().values.linked_homes) {
        LinkedHomeProfile item;
        item.home = listed;
        try {
            const auto dir = linked_home_dir(listed);
            if (auto why = linked_home_unavailable(dir)) {
                item.error = "không đọc được: " + *why;
            } else {
                item.profile =
                    detect_current_profile(effective, read_home_config(linked_codex_home(dir)));
            }
        } catch (const std::exception& e) {
            item.error = std::string("không đọc được config.toml (") + e.what() + ")";
        }
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace vexaro
