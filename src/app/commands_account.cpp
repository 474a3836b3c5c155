// The commands about the account: the API key, the Zentavo sign-in, the saved ChatGPT sign-ins.
#include "app/command_support.h"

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

namespace vexaro::commands {

// --- key ------------------------------------------------------------------------

int cmd_key_set(const Parsed& p, LineInput& in, std::ostream& out, std::ostream& err) {
    // The key comes from the command line, or from a line of standard input when no word or "-" is
    // given. Either way it is trimmed before the test for emptiness, so a key of blanks counts as
    // none.
    std::string key;
    if (p.words.empty() || p.words[0] == "-") {
        const auto line = read_secret(in, err, "Nhập API Key Zentavo (sk-...): ");
        // No line at all is a usage error with status 2; an empty line gets past this and is
        // refused below with status 1.
        if (!line) throw UsageError{"Không đọc được API Key từ đầu vào chuẩn."};
        key = trim(*line);
    } else {
        key = trim(p.words[0]);
    }
    // A script with an empty pipe must not wipe the saved key.
    if (key.empty()) throw Refused{"Key rỗng"};
    // saved.replaced only chooses the wording of the success message; saved.linked holds the
    // outcome for the linked homes, reported after it.
    const auto saved = save_manual_key_everywhere(key);
    if (saved.replaced) {
        out << "✅ Đã lưu Key và tự động đồng bộ ngay vào config.toml của Codex!" << std::endl;
    } else {
        out << "✅ Đã lưu Key thành công!" << std::endl;
    }
    // As after a switch: the key stands, a linked home left behind is a warning.
    print_linked_home_failures(err, saved.linked);
    return kCommandDone;
}

int cmd_key_test(const Parsed& p, std::ostream& out) {
    // The session's effective key comes first, and the one in the Codex config is read only when
    // that is blank. If both are blank, the empty key is still tested and its result reported like
    // any other.
    auto key = trim(ZentavoSession::get_effective_key());
    if (key.empty()) key = trim(parse_codex_config().api_key);
    const auto r = ZentavoSession::test_api_key(key);
    if (p.has("--json")) {
        Json doc = {{"ok", r.ok}, {"status", r.status}};
        // count and latency may be absent. They are then written as null, so a script finds the
        // same four keys in each document.
        doc["count"] = r.count ? Json(*r.count) : Json(nullptr);
        doc["latency"] = r.latency ? Json(*r.latency) : Json(nullptr);
        print_json(out, doc);
        // The document is already on out, so a failed test is told by the status alone; throwing
        // here would add a message on err.
        return r.ok ? kCommandDone : kCommandFailed;
    }
    // Without --json the same failure travels as Refused: run_command prints the status text to
    // err and returns 1, and out stays empty.
    if (!r.ok) throw Refused{r.status};
    out << r.status << std::endl;
    return kCommandDone;
}

// --- login, logout ----------------------------------------------------------------

int cmd_login(const Parsed& p, LineInput& in, std::ostream& out, std::ostream& err) {
    // The account name is the command's word; the password comes from a piped line or from the
    // prompt. Both are trimmed, so blanks around a password are not part of what is sent to login.
    const auto user = trim(p.words[0]);
    std::optional<std::string> password;
    if (p.has("--password-stdin")) {
        // Read straight from in, so this way shows no prompt even when standard input is a
        // terminal.
        password = in.read_line(/*echo=*/false);
        if (!password) throw UsageError{"Không đọc được mật khẩu từ đầu vào chuẩn."};
    } else {
        // Waiting on a pipe that never brings a password would hang a script.
        if (!platform::stdin_is_terminal()) {
            throw UsageError{"Không có terminal để nhập mật khẩu; dùng --password-stdin."};
        }
        password = read_secret(in, err, "Mật khẩu: ");
        if (!password) throw UsageError{"Không đọc được mật khẩu."};
    }
    const auto secret = trim(*password);
    // Tested after trimming, so an account or password of blanks is refused before any login is
    // tried.
    if (user.empty() || secret.empty())
        throw Refused{"Vui lòng nhập đầy đủ tài khoản và mật khẩu!"};
    const auto result = ZentavoSession::login(user, secret);
    if (!result.success) throw Refused{result.message};
    out << "✅ Đăng nhập thành công! Đã tự động nạp API Key của bạn." << std::endl;
    return kCommandDone;
}

int cmd_logout(std::ostream& out, std::ostream& err) {
    // Signing out also resets the Codex configuration. Linked homes that could not follow are
    // listed on err afterwards, and the status remains 0.
    const auto signed_out = sign_out_everywhere(/*reset_codex=*/true);
    out << "✅ Đã đăng xuất và reset cấu hình Codex về mặc định (ChatGPT Gốc)!" << std::endl;
    print_linked_home_failures(err, signed_out.linked);
    return kCommandDone;
}

// --- accounts -----------------------------------------------------------------------

int cmd_accounts_list(const Parsed& p, std::ostream& out) {
    const auto store = read_account_store(OfficialAuthManager::load_store());
    // A reference into store, which therefore has to live as long as active is used.
    const auto& active = store.active_id;
    if (p.has("--json")) {
        Json list = Json::array();
        for (const auto& acc : store.accounts) {
            // auth_raw is the sign-in itself: it never leaves the store.
            list.push_back({{"id", acc.id},
                            {"name", acc.name},
                            {"email", acc.email},
                            {"created_at", acc.created_at},
                            {"active", acc.id == active}});
        }
        print_json(out, {{"active_id", active}, {"accounts", list}});
        return kCommandDone;
    }
    // A first pass finds the longest id so that the names line up. Length is taken with
    // utf8_length, not in bytes: ids "a1" and "acc10" give a width of 5, and "a1" is padded to
    // that.
    std::size_t width = 0;
    for (const auto& acc : store.accounts) width = std::max(width, utf8_length(acc.id));
    for (const auto& acc : store.accounts) {
        out << (acc.id == active ? "* " : "  ") << pad_to_width(acc.id, width) << "  " << acc.name;
        if (!acc.email.empty()) out << " <" << acc.email << ">";
        out << "\n";
    }
    // An empty store is not a failure: this line goes to out with status 0, and --json gives an
    // empty list.
    if (store.accounts.empty()) out << "Chưa có tài khoản nào được lưu.\n";
    out << std::flush;
    return kCommandDone;
}

int cmd_accounts_save(const Parsed& p, std::ostream& out) {
    OfficialAccount acc;
    try {
        // The word is an optional name for the snapshot; without one an empty string is passed on.
        acc = OfficialAuthManager::save_current_auth(p.words.empty() ? "" : p.words[0]);
    } catch (const std::exception& e) {
        throw Refused{e.what()};
    }
    out << "✅ Đã lưu snapshot tài khoản hiện tại từ máy:\n" << read_account(acc).name << std::endl;
    return kCommandDone;
}

int cmd_accounts_swap(const Parsed& p, std::ostream& out) {
    const auto& id = p.words[0];
    // The name serves only the closing message and is looked up before the swap. An id that is not
    // in the store stands for its own name, and swap_account is left to accept or refuse it.
    std::string name = id;
    for (const auto& acc : read_account_store(OfficialAuthManager::_read_store_file()).accounts) {
        if (acc.id == id) name = acc.name;
    }
    try {
        (void)swap_account(id, /*auto_restart=*/true);
    } catch (const std::exception& e) {
        // Rethrown as Refused with the same text, so the success line below is not reached and the
        // command ends with status 1.
        throw Refused{e.what()};
    }
    out << "✅ Đã Swap thành công sang tài khoản:\n" << name << std::endl;
    return kCommandDone;
}

}  // namespace vexaro::commands
