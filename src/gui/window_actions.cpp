// The operations of the main window's buttons. Each one reads and writes on
// a worker through WindowOperations and shows its result on the window's
// thread, in the order the user has always seen it.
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
#include "ops/startup_sync.h"

namespace vexaro {

namespace {

// A refresh that failed ends its handler the way any handler failure does.
void report(const std::string& message) { report_handler_failure(message); }

}  // namespace

void DesktopGui::start_up() {
    struct Start {
        std::optional<ResetInfo> reset;
        std::string key;
        WindowState state;
        std::optional<double> mtime;
    };
    ops_->run<Start>(
        "● Đang xác định cấu hình...",
        [] {
            Start s;
            auto effective = RemoteConfigManager::fetch_effective_profiles();
            auto sync = sync_with_codex_on_startup(effective);
            // The sync took the configuration's key for the session: the list
            // is built from the catalogue as that key is answered.
            if (sync.session_changed) effective = RemoteConfigManager::fetch_effective_profiles();
            s.reset = std::move(sync.reset);
            s.key = ZentavoSession::get_effective_key();
            if (s.key.empty()) s.key = sync.cfg.api_key;
            s.state = read_window_state(effective);
            s.mtime = config_mtime();
            return s;
        },
        [this](Outcome<Start>& out) {
            if (!out.value) {
                if (on_start_failed) {
                    on_start_failed(out.error);
                } else {
                    report(out.error);
                }
                return;
            }
            Start& s = *out.value;
            if (s.reset && s.reset->reset) {
                const std::string reason = s.reset->reason;
                QTimer::singleShot(350, this, [this, reason] {
                    run_guarded([this, reason] { show_reset_warning(reason); });
                });
            }
            // The field's first value; whatever was typed meanwhile stays.
            account_->fill_key_if_blank(s.key);
            account_->show_session(s.state.session);
            apply_state(s.state);
            async_ping_all();
            last_cfg_mtime_ = s.mtime.value_or(0.0);
        });
}

void DesktopGui::apply_state(const WindowState& state) {
    list_->clear();
    if (state.reset && state.reset->reset) show_reset_warning(state.reset->reason);
    account_->fill_key_if_blank(state.key);
    list_->rebuild(state);
    banner_->show_state(state);
}

void DesktopGui::show_reset_warning(const std::string& reason) {
    prompts().warning(root_, "Thu Hồi Quyền Truy Cập",
                      "⚠️ " + reason +
                          "\n\n✅ Hệ thống đã tự động reset cấu hình Codex về mặc định (⭐ ChatGPT "
                          "Gốc OAuth) để tránh bị lỗi kết nối!");
}

bool DesktopGui::refresh_profiles_ui() {
    return ops_->run<WindowState>("● Đang làm mới danh sách server...", fetch_window_state,
                                  [this](Outcome<WindowState>& out) {
                                      if (!out.value) return report(out.error);
                                      apply_state(*out.value);
                                  });
}

bool DesktopGui::update_user_box() {
    return ops_->run<SessionRecord>(
        "● Đang đọc thông tin tài khoản...", [] { return ZentavoSession::load(); },
        [this](Outcome<SessionRecord>& out) {
            if (!out.value) return report(out.error);
            account_->show_session(*out.value);
        });
}

void DesktopGui::async_ping_all() { list_->async_ping_all(); }

bool DesktopGui::on_sync_server() {
    return ops_->run<WindowState>(
        "● Đang đồng bộ server...", fetch_window_state, [this](Outcome<WindowState>& out) {
            if (!out.value) return report(out.error);
            apply_state(*out.value);
            async_ping_all();
            start_silent_update_check();
            prompts().info(root_, "Đồng bộ", "Đã cập nhật danh sách server mới nhất!");
        });
}

bool DesktopGui::on_switch(const std::string& profile_key) {
    struct Switched {
        std::optional<WindowState> state;
        std::string name;
        std::string error;
    };
    return ops_->run<Switched>(
        "● Đang chuyển cấu hình...",
        [profile_key] {
            Switched r;
            try {
                // One snapshot for the switch and the refresh that shows it.
                const auto effective = RemoteConfigManager::fetch_effective_profiles();
                switch_profile(effective, profile_key, true);
                r.state = read_window_state(effective);
                const Profile* p = effective.find(profile_key);
                if (!p) {
                    throw std::runtime_error(
                        "Đã chuyển cấu hình nhưng không còn tìm thấy profile '" + profile_key +
                        "' trong danh sách server.");
                }
                r.name = member_or(*p, "name", "");
            } catch (...) {
                r.error = current_failure_message();
            }
            return r;
        },
        [this](Outcome<Switched>& out) {
            if (!out.value) return prompts().error(root_, "Lỗi chuyển đổi", out.error);
            const Switched& r = *out.value;
            if (r.state) apply_state(*r.state);
            if (!r.error.empty()) return prompts().error(root_, "Lỗi chuyển đổi", r.error);
            prompts().info(root_, "Thành công",
                           "Đã chuyển cấu hình sang: " + r.name +
                               "\n\n✅ Đã tự động khởi động lại ứng dụng ChatGPT / Codex để nạp "
                               "cấu hình mới!");
        });
}

bool DesktopGui::on_reload() {
    return ops_->run<WindowState>("● Đang tải lại thông tin tài khoản...", fetch_window_state,
                                  [this](Outcome<WindowState>& out) {
                                      if (!out.value) return report(out.error);
                                      account_->show_session(out.value->session);
                                      apply_state(*out.value);
                                      prompts().info(root_, "Đã cập nhật",
                                                     "Đã đồng bộ lại thông tin tài khoản!");
                                  });
}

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
            if (!s.state) return report(s.refresh_error);
            account_->show_session(s.state->session);
            apply_state(*s.state);
            account_->close_login();
            prompts().info(root_, "Thành công",
                           "Đăng nhập thành công!\nChào mừng " + username +
                               ".\n\n✅ Đã tự động nạp API Key của bạn vào hệ thống!");
        });
}

bool DesktopGui::do_logout() {
    return ops_->run<WindowState>(
        "● Đang đăng xuất...",
        [] {
            // The refresh shows the catalogue the reset used, fetched as a guest.
            const auto effective = sign_out(true);
            return effective ? read_window_state(*effective) : fetch_window_state();
        },
        [this](Outcome<WindowState>& out) {
            account_->set_key_text("");
            if (!out.value) return report(out.error);
            account_->show_session(out.value->session);
            apply_state(*out.value);
            async_ping_all();
            prompts().info(root_, "Đã Đăng Xuất",
                           "✅ Đã đăng xuất và reset cấu hình Codex về mặc định (ChatGPT Gốc)!");
        });
}

bool DesktopGui::on_save_manual_key() {
    struct Saved {
        bool changed = false;
        WindowState state;
    };
    const std::string key = trim(account_->key_text());
    return ops_->run<Saved>(
        "● Đang lưu API Key...",
        [key] {
            Saved s;
            s.changed = save_manual_key(key);
            // After the key is saved: the catalogue's keys follow the session.
            s.state = fetch_window_state();
            return s;
        },
        [this](Outcome<Saved>& out) {
            if (!out.value) return report(out.error);
            apply_state(out.value->state);
            prompts().info(
                root_, "Đã lưu Key",
                out.value->changed
                    ? "Đã lưu API Key và tự động đồng bộ ngay vào file config.toml của Codex!"
                    : "Đã lưu API Key thành công và cập nhật vào cấu hình Zentavo!");
        });
}

bool DesktopGui::on_test_key() {
    const std::string key = trim(account_->key_text());
    return ops_->run<StatusResult>(
        "● Đang kiểm tra API Key...", [key] { return ZentavoSession::test_api_key(key); },
        [this](Outcome<StatusResult>& out) {
            if (!out.value) return report(out.error);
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
            if (!out.value) return report(out.error);
            if (!manager_) return;
            manager_->show_auth_store(out.value->auth_store);
            manager_->show_store(out.value->store);
        });
}

bool DesktopGui::on_swap_selected() {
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
            const Json accounts = accounts_of(OfficialAuthManager::load_store());
            if (static_cast<std::size_t>(row) >= accounts.size()) {
                // The store changed behind the list's back.
                r.stale = true;
                r.store = OfficialAuthManager::load_store();
                return r;
            }
            const Json account = accounts[static_cast<std::size_t>(row)];
            r.name = text_member(account, "name");
            try {
                const auto effective = swap_account(text_member(account, "id"), true);
                r.store = OfficialAuthManager::load_store();
                r.state = read_window_state(effective);
            } catch (...) {
                r.error = current_failure_message();
            }
            return r;
        },
        [this](Outcome<Swapped>& out) {
            QWidget* over = manager_ ? static_cast<QWidget*>(manager_) : root_.data();
            if (!out.value) return prompts().error(over, "Lỗi", out.error);
            const Swapped& r = *out.value;
            if (r.store && manager_) manager_->show_store(*r.store);
            if (r.stale) {
                return prompts().error(
                    over, "Lỗi", "Tài khoản đã chọn không còn trong danh sách. Vui lòng chọn lại.");
            }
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
            s.store = OfficialAuthManager::load_store();
            return s;
        },
        [this](Outcome<Saved>& out) {
            QWidget* over = manager_ ? static_cast<QWidget*>(manager_) : root_.data();
            if (!out.value) return prompts().error(over, "Lỗi", out.error);
            if (manager_) manager_->show_store(out.value->store);
            prompts().info(over, "Thành công",
                           "✅ Đã lưu snapshot tài khoản hiện tại từ máy:\n" +
                               text_member(out.value->account, "name"));
        });
}

}  // namespace vexaro
