/*
 * Shows the saved copies in a modal list and reports which one the user picked. The window opens
 * with a loading message; show_items() then fills the list and keeps its own copy of the items in
 * the same order. A selected row is turned back into an item by its position, so the two must
 * change together. The restore button only calls the callback it was given, which has to ask for
 * the selection itself.
 */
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
    // The window is destroyed on close, and items_ with it; pointers from selected_item() do not
    // outlive that.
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

    // One label serves two purposes: it says that the list is loading until show_items() runs, and
    // after that it appears only for an empty history.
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
                                                   // The callback takes no argument and runs even when
                                                   // no row is selected, so it has to handle an empty
                                                   // selected_file().
                                                   if (restore_) restore_();
                                               }}});
    restore_btn->setObjectName("backup_restore_btn");
    layout->addWidget(restore_btn, 0, Qt::AlignRight);
}

// Pads the number to 3, the kind to 11 and the size to 12 places so that the columns line up,
// which also needs the fixed-width font set on the list. The owner and the warning come last
// because their length varies; an empty one adds nothing, not even the two spaces.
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
    // A copy, so the caller's vector may go away. Assigning it invalidates every pointer that
    // selected_item() returned earlier.
    items_ = items;
    for (const auto& item : items) list_->addItem(qstr(row_text(item)));
    empty_label_->setText(items.empty() ? "Chưa có bản sao lưu nào." : "");
    empty_label_->setVisible(items.empty());
}

const BackupListItem* BackupDialog::selected_item() const {
    const auto selected = list_->selectedItems();
    if (selected.isEmpty()) return nullptr;
    const auto row = static_cast<std::size_t>(list_->row(selected.front()));
    // The row is checked against items_ before use, so a row without an item gives nullptr rather
    // than a read past the end.
    return row < items_.size() ? &items_[row] : nullptr;
}

// Returns the name by value, so it stays usable after a refresh or after the dialog is gone,
// unlike the pointer from selected_item().
std::string BackupDialog::selected_file() const {
    const auto* item = selected_item();
    return item ? item->file : "";
}

}  // namespace vexaro
