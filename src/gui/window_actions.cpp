// The operations of the main window's buttons for the profiles and the
// backup history (the account's are in window_account.cpp). Each one reads and writes on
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
#include "gui/backup_dialog.h"
#include "gui/dark_button.h"
#include "gui/desktop_gui.h"
#include "gui/prompts.h"
#include "gui/window_state.h"
#include "official/official_auth.h"
#include "ops/account_actions.h"
#include "ops/linked_homes.h"
#include "ops/startup_sync.h"

namespace vexaro {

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
                    report_handler_failure(out.error);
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
    show_tray_state(state);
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
                                      if (!out.value) return report_handler_failure(out.error);
                                      apply_state(*out.value);
                                  });
}

bool DesktopGui::update_user_box() {
    return ops_->run<SessionView>(
        "● Đang đọc thông tin tài khoản...", [] { return read_session(ZentavoSession::load()); },
        [this](Outcome<SessionView>& out) {
            if (!out.value) return report_handler_failure(out.error);
            account_->show_session(*out.value);
        });
}

void DesktopGui::async_ping_all() { list_->async_ping_all(); }

bool DesktopGui::on_sync_server() {
    return ops_->run<WindowState>(
        "● Đang đồng bộ server...", fetch_window_state, [this](Outcome<WindowState>& out) {
            if (!out.value) return report_handler_failure(out.error);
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
        std::string linked_note;  // the linked homes left behind, one a line
    };
    return ops_->run<Switched>(
        "● Đang chuyển cấu hình...",
        [profile_key] {
            Switched r;
            try {
                // One snapshot for the switch and the refresh that shows it.
                const auto effective = RemoteConfigManager::fetch_effective_profiles();
                r.linked_note = linked_home_failure_text(
                    switch_profile_everywhere(effective, profile_key, true));
                r.state = read_window_state(effective);
                const ProfileView* p = effective.find(profile_key);
                if (!p) {
                    throw std::runtime_error(
                        "Đã chuyển cấu hình nhưng không còn tìm thấy profile '" + profile_key +
                        "' trong danh sách server.");
                }
                r.name = shown_or(p->name, "");
            } catch (...) {
                r.error = current_failure_message();
            }
            return r;
        },
        [this](Outcome<Switched>& out) {
            // Chosen from the tray with the window hidden: a notification.
            if (!out.value) return tell(MessageBoxKind::error, "Lỗi chuyển đổi", out.error);
            const Switched& r = *out.value;
            if (r.state) apply_state(*r.state);
            if (!r.error.empty()) return tell(MessageBoxKind::error, "Lỗi chuyển đổi", r.error);
            tell(MessageBoxKind::info, "Thành công",
                 "Đã chuyển cấu hình sang: " + r.name +
                     "\n\n✅ Đã tự động khởi động lại ứng dụng ChatGPT / Codex để nạp "
                     "cấu hình mới!" +
                     (r.linked_note.empty() ? "" : "\n\n" + r.linked_note));
        });
}

bool DesktopGui::on_reload() {
    return ops_->run<WindowState>("● Đang tải lại thông tin tài khoản...", fetch_window_state,
                                  [this](Outcome<WindowState>& out) {
                                      if (!out.value) return report_handler_failure(out.error);
                                      account_->show_session(out.value->session);
                                      apply_state(*out.value);
                                      prompts().info(root_, "Đã cập nhật",
                                                     "Đã đồng bộ lại thông tin tài khoản!");
                                  });
}

// --- the backup history

void DesktopGui::open_backup_dialog() {
    if (backups_) {
        backups_->raise();
        backups_->activateWindow();
        return;
    }
    backups_ = new BackupDialog(root_, [this] { on_restore_backup(); });
    // Opened during an operation: its button waits for the end like the others.
    for (auto* b : backups_->findChildren<DarkButton*>()) b->setEnabled(!busy());
    backups_->show();
    backups_->activateWindow();
    // Only reads, so it need not wait for an operation that runs: the list
    // fills in even while the window is busy.
    QPointer<BackupDialog> dialog(backups_);
    run_on_worker<std::vector<BackupListItem>>(
        backups_, [] { return list_backup_history(); },
        [dialog](Outcome<std::vector<BackupListItem>>& out) {
            if (!out.value) return report_handler_failure(out.error);
            if (dialog) dialog->show_items(*out.value);
        });
}

bool DesktopGui::on_restore_backup() {
    if (!backups_ || busy()) return false;
    const auto* chosen = backups_->selected_item();
    if (!chosen) {
        prompts().warning(backups_, "Chú ý", "Vui lòng chọn bản sao lưu muốn khôi phục!");
        return false;
    }
    // A restore ends the agent's app: asked first, as the dashboard does.
    const auto file = chosen->file;
    if (!prompts().ask(backups_, "Xác nhận", backup_restore_question(*chosen))) return false;
    if (!backups_ || busy()) return false;  // closed or busy while the box was open
    struct Restored {
        std::string message;
        std::string error;
        std::vector<BackupListItem> items;
        std::optional<WindowState> state;
    };
    return ops_->run<Restored>(
        "● Đang khôi phục bản sao lưu...",
        [file] {
            Restored r;
            std::optional<BackupRestoreOutcome> outcome;
            try {
                outcome = restore_backup_file(file, /*auto_restart=*/true);
            } catch (...) {
                r.error = current_failure_message();
            }
            // One catalogue answer for the window's refresh and the list.
            const auto effective = RemoteConfigManager::fetch_effective_profiles();
            if (r.error.empty()) r.state = read_window_state(effective);
            r.items = list_backup_history(effective);
            if (outcome) {
                // The refresh may have taken back the restored profile, with a
                // newer copy of its own: the message names the undo copy by
                // the number it has in the list shown with it.
                if (outcome->undo) {
                    for (const auto& item : r.items) {
                        if (item.file == outcome->undo->file) outcome->undo->number = item.number;
                    }
                }
                r.message = trim(backup_restored_text(*outcome));
            }
            return r;
        },
        [this](Outcome<Restored>& out) {
            QWidget* over = backups_ ? static_cast<QWidget*>(backups_) : root_.data();
            if (!out.value) return prompts().error(over, "Lỗi", out.error);
            const Restored& r = *out.value;
            if (backups_) backups_->show_items(r.items);
            if (r.state) apply_state(*r.state);
            if (!r.error.empty()) return prompts().error(over, "Lỗi", r.error);
            prompts().info(over, "Thành công", r.message);
        });
}

QWidget* DesktopGui::backup_dialog() const { return backups_; }

}  // namespace vexaro
