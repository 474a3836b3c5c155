/*
 * Draws one menu screen and carries out one choice from it. interactive_cli fetches the profiles,
 * runs the startup sync, prints the screen and passes the answer to a choose_ function, a profile
 * switch or a hand-off callback. Questions after the menu choice go through ask, whose InputEnded
 * unwinds the chosen action to one handler in interactive_cli. Profile numbers are positions in
 * the list as printed, so an answer is resolved to an id against that same list, even when the
 * action then fetches a newer one.
 */
#include "app/cli_menu.h"
#include "app/commands_backups.h"

#include <algorithm>
#include <iostream>
#include <ostream>

#include "account/session.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/preferences.h"
#include "common/settings.h"
#include "common/text.h"
#include "ops/account_actions.h"
#include "ops/active_profile.h"
#include "ops/linked_homes.h"
#include "ops/startup_sync.h"
#include "ops/wsl_homes.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"
#include "platform/process_exit.h"
#include "profiles/probe.h"
#include "profiles/remote_config.h"
#include "update/auto_update.h"

namespace vexaro {

namespace {

const std::string kVersion(CLIENT_VERSION);

std::string rule(char c) { return std::string(65, c); }

std::string or_default(const std::string& s) { return s.empty() ? "default" : s; }

// Answers after the menu choice: the input may end there, and then the
// program ends cleanly instead of acting on half an answer.
struct InputEnded {};

constexpr const char* kCancelled = "\nĐã hủy: không còn dữ liệu nhập.";
// Carries its own final newline; kCancelled gets one from std::endl where it is printed.
constexpr const char* kInterrupted = "\nĐã hủy: bạn đã bấm Ctrl-C.\n";

// The interrupt text is in force for the read alone. It is cleared before the end of input becomes
// InputEnded, so a Ctrl-C during later work does not claim that a question was cancelled. The
// prompt has no newline and is flushed to be visible before the read. The answer is trimmed, so
// one made of blanks reaches the callers as empty.
std::string ask(LineInput& in, std::ostream& out, const std::string& prompt, bool echo = true) {
    out << prompt << std::flush;
    platform::set_interrupt_exit(kInterrupted);
    auto line = in.read_line(echo);
    platform::set_interrupt_exit(std::nullopt);
    if (!line) throw InputEnded{};
    return trim(*line);
}

// The model comes from the summary for a catalogue profile and from the configuration for the
// other kinds. A kind without a text of its own leaves the switch and is shown by its id: "abc"
// without a model gives "ABC | Model: default".
std::string current_profile_text(const ActiveProfileSummary& active) {
    const auto& cfg = active.config;
    using Kind = ActiveProfileSummary::Kind;
    switch (active.kind) {
        case Kind::official: {
            std::string text = "ChatGPT Gốc (OAuth)";
            if (active.account) text += " - " + active.account->name;
            return text + " | Model: " + or_default(cfg.model);
        }
        case Kind::catalogue:
            return active.profile->name.text + " | Model: " + or_default(active.model());
        case Kind::custom:
            return "Cấu hình tùy chỉnh (Custom) | " + cfg.base_url +
                   " | Model: " + or_default(cfg.model);
        case Kind::other:
            break;
    }
    return to_upper_unicode(active.id) + " | Model: " + or_default(cfg.model);
}

std::string account_line(const SessionView& session) {
    if (!session.logged_in) return "👤 Zentavo: Chưa đăng nhập (dùng key mặc định)";
    return "👤 Zentavo: " + session_summary(session);
}

// The order of the tests decides which mark wins. A disabled profile shows the maintenance mark
// even when it is the active one or is not allowed, and the in-use mark is left for a profile that
// is both enabled and allowed.
std::string profile_suffix(const ProfileView& p, bool active) {
    if (!p.enabled) return " [BẢO TRÌ]";
    if (!p.allowed) return " [CẦN VIP/ADMIN]";
    return active ? " (Đang dùng)" : "";
}

// A choice made only of digits naming a listed profile, else 0.
std::size_t profile_number(const std::string& choice, std::size_t count) {
    if (choice.empty()) return 0;
    // Checking the characters first makes a letter such as "k" give 0, which lets the menu try its
    // other branches. It also keeps std::stoul from accepting a number with text behind it: "2x"
    // gives 0, not 2.
    for (char c : choice) {
        if (c < '0' || c > '9') return 0;
    }
    // Leading zeros add nothing ("0002" is 2); only the digits that remain
    // have to fit the conversion.
    const auto digits = choice.substr(std::min(choice.find_first_not_of('0'), choice.size()));
    // Nine digits stay below 1,000,000,000, so std::stoul cannot run out of range. "000" has no
    // digits left and gives 0. With 12 profiles listed, "0012" gives 12 and "13" gives 0.
    if (digits.empty() || digits.size() > 9) return 0;
    const auto n = static_cast<std::size_t>(std::stoul(digits));
    return n >= 1 && n <= count ? n : 0;
}

// A failed check and a check that finds nothing new both stay silent here, since the user did not
// ask for one. An optional update is just announced; a forced one asks, and then either downloads
// or ends the program.
void update_notice(LineInput& in, std::ostream& out) {
    const auto info = AutoUpdateManager::check_update();
    if (!info || !info->has_update) return;
    out << rule('=') << "\n";
    if (info->force_update) {
        out << "⚠️  BẮT BUỘC CẬP NHẬT PHIÊN BẢN MỚI: v" << info->latest_version
            << " (Hiện tại: v" << kVersion << ")\n";
        out << "Changelog: " << info->changelog << "\n" << rule('=') << "\n";
        const auto answer = to_lower_unicode(
            ask(in, out, "Hệ thống yêu cầu cập nhật để tiếp tục. Cập nhật ngay? (Y/n): "));
        // Enter means yes for a forced update, while the question in choose_update takes Enter as
        // no.
        if (answer.empty() || answer == "y" || answer == "yes") {
            out << "Đang tải và cập nhật phiên bản mới..." << std::endl;
            AutoUpdateManager::perform_download_and_update(info->download_url);
            return;
        }
        out << "Ứng dụng kết thúc." << std::endl;
        end_process_now(0);
    }
    out << "💡 ĐÃ CÓ BẢN CẬP NHẬT MỚI: v" << info->latest_version << " (Hiện tại: v" << kVersion
        << ")\n";
    out << "Changelog: " << info->changelog << "\n" << rule('=') << "\n";
}

// This check was asked for, so both a failed one and one without news get an answer, unlike in
// update_notice.
void choose_update(LineInput& in, std::ostream& out) {
    out << "\n● Đang kiểm tra bản cập nhật..." << std::endl;
    const auto info = AutoUpdateManager::check_update();
    if (!info) {
        out << "❌ Không thể kết nối đến máy chủ cập nhật." << std::endl;
        return;
    }
    if (!info->has_update) {
        out << "✅ Bạn đang sử dụng phiên bản mới nhất (v" << kVersion << ")!" << std::endl;
        return;
    }
    out << "🎉 Đã có bản mới v" << info->latest_version << " (Hiện tại: v" << kVersion << ")\n";
    out << "Changelog: " << info->changelog << "\n";
    const auto answer =
        to_lower_unicode(ask(in, out, "Bạn có muốn tải và cập nhật ngay không? (y/N): "));
    if (answer != "y" && answer != "yes") return;
    out << "Đang tải và cập nhật..." << std::endl;
    // A failed download is reported here and the action ends normally, whereas the same failure in
    // update_notice is left to its caller.
    try {
        AutoUpdateManager::perform_download_and_update(info->download_url);
    } catch (const std::exception& e) {
        out << "❌ Lỗi: " << e.what() << std::endl;
    }
}

// Both questions are asked before either answer is checked, so piped input has to supply two lines
// even when the first is blank.
void choose_login(LineInput& in, std::ostream& out) {
    const auto user = ask(in, out, "Tài khoản Zentavo: ");
    const auto password = ask(in, out, "Mật khẩu: ", /*echo=*/false);
    if (user.empty() || password.empty()) {
        out << "❌ Thất bại: Vui lòng nhập đầy đủ tài khoản và mật khẩu!" << std::endl;
        return;
    }
    const auto result = ZentavoSession::login(user, password);
    if (result.success) {
        out << "✅ Đăng nhập thành công! Đã tự động nạp API Key của bạn." << std::endl;
    } else {
        out << "❌ Thất bại: " << result.message << std::endl;
    }
}

void choose_key(LineInput& in, std::ostream& out) {
    const auto key = ask(in, out, "Nhập API Key Zentavo (sk-...): ");
    const auto saved = save_manual_key_everywhere(key);
    if (saved.replaced) {
        out << "✅ Đã lưu Key và tự động đồng bộ ngay vào config.toml của Codex!" << std::endl;
    } else {
        out << "✅ Đã lưu Key thành công!" << std::endl;
    }
    // Failures in linked homes follow the success line and do not take it back: the key is already
    // saved for the main home.
    for (const auto& line : linked_home_failure_lines(saved.linked)) out << line << "\n";
    out << std::flush;
}

void choose_ping_all(std::ostream& out, const EffectiveProfiles& eff) {
    // The probes are an action of their own and ask the server afresh; the
    // names are the ones the screen listed.
    const auto now = RemoteConfigManager::fetch_effective_profiles();
    for (const auto& p : eff.profiles) {
        auto name = p.name.text;
        const auto len = utf8_length(name);
        // Pads to 35 characters, counted as characters because accented letters take several bytes
        // in UTF-8: a name of 20 gets 15 spaces. The test keeps 35 - len from going below zero,
        // which append would take as a huge count; a longer name is printed uncut.
        if (len < 35) name.append(35 - len, ' ');
        const auto result = ping_endpoint(now, p.id);
        out << "  " << name << " : " << result.status << std::endl;
    }
}

// The history, then one number to put back; Enter goes back to nothing.
void choose_backup(LineInput& in, std::ostream& out) {
    // Declared outside the try because the answer is later looked up in this same list.
    std::vector<BackupListItem> items;
    try {
        items = list_backup_history();
    } catch (const std::exception& e) {
        out << "\n❌ Lỗi: " << e.what() << std::endl;
        return;
    }
    out << "\n" << backup_list_text(items) << std::flush;
    if (items.empty()) return;
    const auto answer = ask(in, out, "Nhập số bản sao lưu cần khôi phục (Enter để bỏ qua): ");
    if (answer.empty()) return;
    try {
        const auto n = backup_number(answer);
        // Thrown into the catch below, so text that is no number and a restore that fails are
        // reported in the same form.
        if (!n) throw std::runtime_error("Số bản sao lưu không hợp lệ: " + answer);
        // The copy shown under that number, even if a write added one since.
        const auto& chosen = pick_backup(items, *n);
        out << "\n" << backup_restored_text(restore_backup_file(chosen.file)) << std::flush;
    } catch (const std::exception& e) {
        out << "\n❌ Lỗi: " << e.what() << std::endl;
    }
}

// The WSL distributions numbered, then the one chosen: its agent folder
// joins the list. Only this choice starts that distribution.
void choose_wsl_home(LineInput& in, std::ostream& out, const std::vector<WslHomeChoice>& choices) {
    out << "\n🐧 Bản Linux trong WSL:\n";
    for (std::size_t i = 0; i < choices.size(); ++i)
        out << "  [" << i + 1 << "] " << describe_wsl_home_choice(choices[i]) << "\n";
    const auto answer = ask(in, out, "Nhập số bản Linux cần liên kết (Enter để bỏ qua): ");
    if (answer.empty()) return;
    const auto n = profile_number(answer, choices.size());
    // Has to come before choices[n - 1], which 0 would send out of range. The error is not handled
    // here: choose_homes calls this function inside its try and prints the message.
    if (n == 0) throw std::runtime_error("Lựa chọn không hợp lệ: " + answer);
    const auto& name = choices[n - 1].distribution;
    // Flushed before the call below, so the user sees what is going on while the distribution is
    // being reached.
    out << "\n● Đang tìm thư mục Codex trong " << name << "..." << std::endl;
    const auto added = add_wsl_linked_home(name);
    out << "\n";
    for (const auto& line : linked_home_edit_lines(added.edit, added.home)) out << line << "\n";
    out << std::flush;
}

// The linked homes: each with the profile it is on; A adds one, a number
// removes that one, W (where WSL has distributions) adds one of theirs.
void choose_homes(LineInput& in, std::ostream& out, const EffectiveProfiles& eff) {
    const auto homes = linked_home_profiles(eff);
    out << "\n🔗 Thư mục Codex liên kết (đi theo mọi thay đổi của thư mục chính "
        << utf8_of(locations().CONFIG_DIR) << "):\n";
    if (homes.empty()) out << "  (chưa có thư mục nào)\n";
    for (std::size_t i = 0; i < homes.size(); ++i) {
        const auto& h = homes[i];
        out << "  [" << i + 1 << "] " << h.home << "  "
            << (h.profile ? "profile " + *h.profile : h.error) << "\n";
    }
    // Read once for three uses: whether [W] is shown, whether "w" is accepted, and which list
    // choose_wsl_home numbers. When it is empty, "w" goes on to profile_number and is refused as
    // an invalid choice.
    const auto wsl = wsl_home_choices();
    if (!wsl.empty()) out << "  [W] Thêm thư mục Codex của một bản Linux trong WSL\n";
    const auto answer = ask(in, out, "Nhập A để thêm, số để bỏ liên kết (Enter để bỏ qua): ");
    if (answer.empty()) return;
    // InputEnded does not derive from std::exception, so input that ends at one of the nested
    // questions passes the catch below and reaches interactive_cli as a cancellation, not as an
    // error.
    try {
        if (!wsl.empty() && to_lower_unicode(answer) == "w") {
            choose_wsl_home(in, out, wsl);
            return;
        }
        if (to_lower_unicode(answer) == "a") {
            const auto typed = ask(in, out, "Đường dẫn thư mục Codex cần liên kết: ");
            if (typed.empty()) return;
            const auto text = linked_home_text(typed);
            // The screen names the folder alone; the list shows the rest.
            out << "\n"
                << linked_home_edit_lines(add_linked_home_folder(typed), text).front() << std::endl;
            return;
        }
        const auto n = profile_number(answer, homes.size());
        if (n == 0) throw std::runtime_error("Lựa chọn không hợp lệ: " + answer);
        // Refers to the local list, not to the stored one, so the name can still be printed after
        // the link is removed.
        const auto& home = homes[n - 1].home;
        (void)remove_linked_home_folder(home);
        out << "\n" << linked_home_edit_lines(LinkedHomeEdit::removed, home).front() << std::endl;
    } catch (const std::exception& e) {
        out << "\n❌ Lỗi: " << e.what() << std::endl;
    }
}

}  // namespace

bool ConsoleInput::is_terminal() const { return platform::stdin_is_terminal(); }

std::optional<std::string> ConsoleInput::read_line(bool echo) {
    // The platform layer reads from a terminal and whenever echo is off; other input is taken from
    // std::cin.
    if (!echo || platform::stdin_is_terminal()) return platform::read_line(echo);
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    // std::getline leaves the carriage return of a Windows line ending in place: "1\r" becomes
    // "1".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void interactive_cli(LineInput& in, std::ostream& out, const CliHandOff& hand_off) {
    // The one catalogue request of the screen. The choice made on it is an
    // action of its own, which asks again: the user may answer much later.
    auto eff = RemoteConfigManager::fetch_effective_profiles();
    // Comes before the summary and the session are read, because the sync may reset the
    // configuration or change the session. Reading either one earlier could print a state that no
    // longer holds.
    const auto [cfg, reset, session_changed] = sync_with_codex_on_startup(eff);
    // The sync took the configuration's key for the session: the screen shows
    // the catalogue as that key is answered, a second request only then.
    if (session_changed) eff = RemoteConfigManager::fetch_effective_profiles();
    if (reset && reset->reset) {
        out << "\n" << rule('!') << "\n";
        out << "⚠️  THU HỒI QUYỀN TRUY CẬP: " << reset->reason << "\n";
        out << "✅ Đã tự động reset cấu hình Codex về mặc định (ChatGPT Gốc OAuth)!\n";
        out << rule('!') << "\n\n";
    }
    const auto summary = summarize_active_profile(eff, cfg);
    // A reference into summary, which therefore has to live until the profile loop has compared
    // every id with it.
    const auto& active = summary.id;
    const auto current = current_profile_text(summary);
    const auto session = read_session(ZentavoSession::load());

    out << rule('=') << "\n        VEXARO (Dynamic Edition v" << kVersion << ")\n"
        << rule('=') << "\n"
        << std::flush;
    try {
        update_notice(in, out);
    } catch (const InputEnded&) {
        // Ctrl-D on a terminal: the menu starts on a line of its own.
        if (in.is_terminal()) out << "\n";
    } catch (...) {
        // A failed forced download, or input ending at its question, leads to
        // the menu as if no update had been offered.
    }
    if (!eff.notice.empty()) out << "📢 Server: " << eff.notice << "\n";
    out << "👉 Profile hiện tại: " << current << "\n";
    out << account_line(session) << "\n";
    out << rule('-') << "\n";
    // Filled in printing order, and before the number is printed: the first profile makes the size
    // 1 and shows as [1], and the answer "1" later reads ids[0].
    std::vector<std::string> ids;
    for (const auto& p : eff.profiles) {
        ids.push_back(p.id);
        out << "  [" << ids.size() << "] " << p.name.text << profile_suffix(p, p.id == active)
            << "\n";
    }
    out << "  [L] Đăng nhập tài khoản Zentavo\n"
        << "  [K] Nhập API Key Zentavo thủ công\n"
        << "  [U] Kiểm tra & Cập nhật phiên bản mới (Hiện tại: v" << kVersion << ")\n"
        << "  [G] Mở Giao diện Windows Desktop GUI\n"
        << "  [W] Mở Web Dashboard (http://localhost:" << kDashboardPort << ")\n"
        << "  [P] Kiểm tra Ping tất cả Server\n"
        << "  [B] Lịch sử sao lưu & Khôi phục config.toml / auth.json\n";
    // Shown once a folder is linked, so the screen stays as it was without;
    // H works either way, to link the first one.
    if (const auto linked = read_preferences().values.linked_homes.size())
        out << "  [H] Thư mục Codex liên kết (" << linked << ")\n";
    out << "  [0] Thoát\n" << rule('-') << "\n";

    out << "Nhập lựa chọn: " << std::flush;
    platform::set_interrupt_exit("");  // Ctrl-C here ends the menu without a word
    // Read directly and not through ask: no action has begun, so input that ends here closes the
    // menu without the cancellation message.
    const auto answer = in.read_line(true);
    platform::set_interrupt_exit(std::nullopt);
    if (!answer) return;
    const auto choice = to_lower_unicode(trim(*answer));

    // "0", an empty line and an unknown word match no branch, so the menu returns without doing
    // anything. Profile numbers are resolved by profile_number, which gives 0, and so false, for
    // the letters that follow.
    try {
        if (choice == "u") {
            choose_update(in, out);
        } else if (const auto n = profile_number(choice, ids.size())) {
            const auto& id = ids[n - 1];
            try {
                const auto linked = switch_profile_everywhere(
                    RemoteConfigManager::fetch_effective_profiles(), id, true);
                // The name is looked up in the list on the screen, where the id came from, so
                // there is an entry to find. The newer catalogue used for the switch may name the
                // profile differently.
                out << "\n✅ ĐÃ CHUYỂN SANG: " << eff.find(id)->name.text << std::endl;
                for (const auto& line : linked_home_failure_lines(linked)) out << line << "\n";
                out << std::flush;
            } catch (const std::exception& e) {
                out << "\n❌ Lỗi: " << e.what() << std::endl;
            }
        } else if (choice == "l") {
            choose_login(in, out);
        } else if (choice == "k") {
            choose_key(in, out);
        } else if (choice == "g") {
            // Both hand-off callbacks must be set by the caller: an empty std::function throws
            // std::bad_function_call, which the handler below does not catch.
            hand_off.desktop();
        } else if (choice == "w") {
            hand_off.web(kDashboardPort, true);
        } else if (choice == "p") {
            choose_ping_all(out, eff);
        } else if (choice == "b") {
            choose_backup(in, out);
        } else if (choice == "h") {
            choose_homes(in, out, eff);
        }
    } catch (const InputEnded&) {
        // The choose_ functions that ask questions do so before they make their change, so an
        // action cancelled here has not been half carried out.
        out << kCancelled << std::endl;
    }
}

}  // namespace vexaro
