// The operations of the account box and the account manager: sign-in,
// sign-out, the manual key, and the saved ChatGPT sign-ins. Like every
// button's operation, each runs its slow steps on a worker through
// WindowOperations and shows the result on the window's thread.
#include <optional>
#include <stdexcept>
#include <string>

#include <QTimer>

#include "account/session.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/text.h"
#include "gui/account_box.h"
#include "gui/account_manager.h"
#include "gui/desktop_gui.h"
#include "gui/prompts.h"
#include "official/official_auth.h"
#include "ops/account_actions.h"
#include "ops/linked_homes.h"
#include "ops/startup_sync.h"

namespace vexaro {

bool DesktopGui::on_submit() {
    QWidget* dialog = account_->login_dialog();
    if (!dialog || busy()) return false;
    const auto [username, password] = account_->credentials();
    if (username.empty() || password.empty()) {
        prompts().warning(dialog, "Chú ý", "Vui lòng nhập đầy đủ tài khoản và mật khẩu!");
        return false;
    }
    struct SignedIn {
        LoginResult result;
        std::optional<WindowState> state;
        std::string refresh_error;
    };
    return ops_->run<SignedIn>(
        "● Đang đăng nhập...",
        [username, password] {
            SignedIn s;
            s.result = ZentavoSession::login(username, password);
            if (!s.result.success) return s;
            try {
                // Fetched only now: the catalogue depends on the credentials
                // the sign-in just stored.
                s.state = fetch_window_state();
            } catch (...) {
                s.refresh_error = current_failure_message();
            }
            return s;
        },
        [this, username](Outcome<SignedIn>& out) {
            if (!out.value) {
                return prompts().error(account_->login_dialog(), "Đăng nhập thất bại", out.error);
            }
            const SignedIn& s = *out.value;
            if (!s.result.success) {
                return prompts().error(account_->login_dialog(), "Đăng nhập thất bại",
                                       s.result.message);
            }
            if (!s.result.token_key.empty()) account_->set_key_text(s.result.token_key);
            if (!s.state) return report_handler_failure(s.refresh_error);
            account_->show_session(s.state->session);
            apply_state(*s.state);
            account_->close_login();
            prompts().info(root_, "Thành công",
                           "Đăng nhập thành công!\nChào mừng " + username +
                               ".\n\n✅ Đã tự động nạp API Key của bạn vào hệ thống!");
        });
}

bool DesktopGui::do_logout() {
    struct SignedOut {
        WindowState state;
        std::string linked_note;  // the linked homes left behind, one a line
    };
    return ops_->run<SignedOut>(
        "● Đang đăng xuất...",
        [] {
            // The refresh shows the catalogue the reset used, fetched as a guest.
            const auto out = sign_out_everywhere(true);
            return SignedOut{
                out.effective ? read_window_state(*out.effective) : fetch_window_state(),
                linked_home_failure_text(out.linked)};
        },
        [this](Outcome<SignedOut>& out) {
            account_->set_key_text("");
            if (!out.value) return report_handler_failure(out.error);
            account_->show_session(out.value->state.session);
            apply_state(out.value->state);
            async_ping_all();
            const auto& note = out.value->linked_note;
            prompts().info(root_, "Đã Đăng Xuất",
                           "✅ Đã đăng xuất và reset cấu hình Codex về mặc định (ChatGPT Gốc)!" +
                               (note.empty() ? "" : "\n\n" + note));
        });
}

bool DesktopGui::on_save_manual_key() {
    struct Saved {
        bool changed = false;
        WindowState state;
        std::string linked_note;
    };
    const std::string key = trim(account_->key_text());
    return ops_->run<Saved>(
        "● Đang lưu API Key...",
        [key] {
            Saved s;
            const auto saved = save_manual_key_everywhere(key);
            s.changed = saved.replaced;
            s.linked_note = linked_home_failure_text(saved.linked);
            // After the key is saved: the catalogue's keys follow the session.
            s.state = fetch_window_state();
            return s;
        },
        [this](Outcome<Saved>& out) {
            if (!out.value) return report_handler_failure(out.error);
            apply_state(out.value->state);
            const auto& note = out.value->linked_note;
            prompts().info(
                root_, "Đã lưu Key",
                std::string(out.value->changed
                                ? "Đã lưu API Key và tự động đồng bộ ngay vào file config.toml "
                                  "của Codex!"
                                : "Đã lưu API Key thành công và cập nhật vào cấu hình Zentavo!") +
                    (note.empty() ? "" : "\n\n" + note));
        });
}

bool DesktopGui::on_test_key() {
    const std::string key = trim(account_->key_text());
    return ops_->run<StatusResult>(
        "● Đang kiểm tra API Key...", [key] { return ZentavoSession::test_api_key(key); },
        [this](Outcome<StatusResult>& out) {
            if (!out.value) return report_handler_failure(out.error);
            if (out.value->ok) {
                prompts().info(root_, "Kiểm tra Key", out.value->status);
            } else {
                prompts().error(root_, "Kiểm tra Key", out.value->status);
            }
        });
}

void DesktopGui::open_account_manager() {
    if (manager_) {
        manager_->raise();
        manager_->activateWindow();
        return;
    }
    manager_ =
        new AccountManager(root_, {[this] { on_swap_selected(); }, [this] { on_save_current(); }});
    manager_->show();
    manager_->activateWindow();
    struct Loaded {
        AccountStore store;
        std::string auth_store;
    };
    ops_->run<Loaded>(
        "● Đang tải danh sách tài khoản...",
        [] {
            return Loaded{OfficialAuthManager::load_store(), auth_store_text()};
        },
        [this](Outcome<Loaded>& out) {
            if (!out.value) return report_handler_failure(out.error);
            if (!manager_) return;
            manager_->show_auth_store(out.value->auth_store);
            manager_->show_store(out.value->store);
        });
}

bool DesktopGui::on_swap_selected() {
    // busy() is asked before the row, so that no warning to choose an account appears during
    // another operation.
    if (!manager_ || busy()) return false;
    const int row = manager_->selected_row();
    if (row < 0) {
        prompts().warning(manager_, "Chú ý", "Vui lòng chọn tài khoản muốn Swap!");
        return false;
    }
    struct Swapped {
        bool stale = false;
        std::string name;
        std::optional<AccountStore> store;
        std::optional<WindowState> state;
        std::string error;
    };
    return ops_->run<Swapped>(
        "● Đang chuyển tài khoản...",
        [row] {
            Swapped r;
            const auto accounts = read_account_store(OfficialAuthManager::load_store()).accounts;
            // With three accounts the valid rows are 0 to 2, so row 3 is stale. The cast cannot
            // wrap, because negative rows were turned away before the worker started.
            if (static_cast<std::size_t>(row) >= accounts.size()) {
                // The store changed behind the list's back.
                r.stale = true;
                r.store = OfficialAuthManager::load_store();
                return r;
            }
            const auto& account = accounts[static_cast<std::size_t>(row)];
            r.name = account.name;
            try {
                const auto effective = swap_account(account.id, true);
                // Read before the window state, so that if that read throws, the list still shows
                // the store as the swap left it. If the swap itself throws, store stays empty and
                // the list is left alone.
                r.store = OfficialAuthManager::load_store();
                r.state = read_window_state(effective);
            } catch (...) {
                r.error = current_failure_message();
            }
            return r;
        },
        [this](Outcome<Swapped>& out) {
            // The manager may have been closed meanwhile; the messages then go over the main
            // window.
            QWidget* over = manager_ ? static_cast<QWidget*>(manager_) : root_.data();
            if (!out.value) return prompts().error(over, "Lỗi", out.error);
            const Swapped& r = *out.value;
            // Shown ahead of the checks below, so a stale choice also leaves the user with the
            // current list to choose from.
            if (r.store && manager_) manager_->show_store(*r.store);
            if (r.stale) {
                return prompts().error(
                    over, "Lỗi", "Tài khoản đã chọn không còn trong danh sách. Vui lòng chọn lại.");
            }
            // state is the last thing the worker's try block sets, so a state and an error never
            // come together.
            if (r.state) apply_state(*r.state);
            if (!r.error.empty()) return prompts().error(over, "Lỗi", r.error);
            prompts().info(over, "Thành công", "✅ Đã Swap thành công sang tài khoản:\n" + r.name);
        });
}

bool DesktopGui::on_save_current() {
    if (!manager_) return false;
    struct Saved {
        OfficialAccount account;
        AccountStore store;
    };
    return ops_->run<Saved>(
        "● Đang lưu tài khoản hiện tại...",
        [] {
            Saved s;
            s.account = OfficialAuthManager::save_current_auth();
            // Loaded after the save, so that the list is drawn from the store as the save left it.
            s.store = OfficialAuthManager::load_store();
            return s;
        },
        [this](Outcome<Saved>& out) {
            QWidget* over = manager_ ? static_cast<QWidget*>(manager_) : root_.data();
            if (!out.value) return prompts().error(over, "Lỗi", out.error);
            // Closing the manager does not cancel the save: only the list update is skipped, and
            // the message still appears.
            if (manager_) manager_->show_store(out.value->store);
            prompts().info(over, "Thành công",
                           "✅ Đã lưu snapshot tài khoản hiện tại từ máy:\n" +
                               read_account(out.value->account).name);
        });
}

}  // namespace vexaro
