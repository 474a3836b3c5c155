// The backup history window, and the main window's actions behind it.
#include "gui/backup_dialog.h"

#include <QColor>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QVBoxLayout>

#include "common/text.h"
#include "gui/dark_button.h"
#include "gui/desktop_gui.h"
#include "gui/prompts.h"
#include "gui/theme.h"
#include "gui/window_state.h"

namespace vexaro {

BackupDialog::BackupDialog(QWidget* root, std::function<void()> restore)
    : QWidget(root, Qt::Dialog), restore_(std::move(restore)) {
    setObjectName("backup_dialog");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle("Khôi phục cấu hình Codex");
    resize(640, 420);
    fill_window_background(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    auto* heading =
        make_label(this, "🕘 LỊCH SỬ SAO LƯU", ui_font(12, true), "#ffffff", c_bg, "backup_heading");
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* sub = make_label(this,
                           "Bản sao của config.toml và auth.json trước mỗi lần Vexaro ghi đè "
                           "(20 bản mới nhất mỗi loại). Khôi phục cũng lưu lại bản đang dùng.",
                           ui_font(9), c_muted, c_bg, "backup_subtitle");
    sub->setAlignment(Qt::AlignCenter);
    sub->setWordWrap(true);
    layout->addWidget(sub);

    empty_label_ = make_label(this, "Đang tải...", ui_font(10), c_muted, c_bg, "backup_empty");
    empty_label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(empty_label_);

    list_ = new QListWidget(this);
    list_->setObjectName("backup_list");
    list_->setFont(mono_font(9));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    style_dark_list(list_, /*item_padding=*/3);
    layout->addWidget(list_, 1);

    auto* restore_btn = new DarkButton(this, {{"text", "↩ Khôi phục bản đã chọn"},
                                              {"font", ui_font(9, true)},
                                              {"fg", "#ffffff"},
                                              {"bg", c_accent},
                                              {"activebackground", "#3b82f6"},
                                              {"padx", 10},
                                              {"pady", 6},
                                              {"cursor", "hand2"},
                                              {"command", [this] {
                                                   if (restore_) restore_();
                                               }}});
    restore_btn->setObjectName("backup_restore_btn");
    layout->addWidget(restore_btn, 0, Qt::AlignRight);
}

std::string BackupDialog::row_text(const BackupListItem& item) {
    std::string text =
        pad_to_width(std::to_string(item.number), 3) + item.time_text + "  " +
        pad_to_width(std::string(backup_kind_name(item.entry.kind)), 11) + "  " +
        pad_to_width(group_thousands(static_cast<long long>(item.entry.size)) + " byte", 12);
    for (const auto& note : {backup_item_owner(item), backup_item_warning(item)}) {
        if (!note.empty()) text += "  " + note;
    }
    return text;
}

void BackupDialog::show_items(const std::vector<BackupListItem>& items) {
    list_->clear();
    items_ = items;
    for (const auto& item : items) list_->addItem(qstr(row_text(item)));
    empty_label_->setText(items.empty() ? "Chưa có bản sao lưu nào." : "");
    empty_label_->setVisible(items.empty());
}

const BackupListItem* BackupDialog::selected_item() const {
    const auto selected = list_->selectedItems();
    if (selected.isEmpty()) return nullptr;
    const auto row = static_cast<std::size_t>(list_->row(selected.front()));
    return row < items_.size() ? &items_[row] : nullptr;
}

std::string BackupDialog::selected_file() const {
    const auto* item = selected_item();
    return item ? item->file : "";
}

// --- the main window's side -----------------------------------------------------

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
