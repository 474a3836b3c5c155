#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "ops/backups.h"

class QLabel;
class QListWidget;

namespace vexaro {

// The backup history: a small modal window over the main window with one
// row per copy and a restore button. Widgets only: the button's action goes
// to the main window, which runs it off the window's thread.
class BackupDialog : public QWidget {
    Q_OBJECT

  public:
    BackupDialog(QWidget* root, std::function<void()> restore);

    // One row per copy, newest first; an empty history says so.
    void show_items(const std::vector<BackupListItem>& items);
    // The copy of the selected row, or nothing.
    const BackupListItem* selected_item() const;
    // Its file name, or empty.
    std::string selected_file() const;
    // The line a row shows for a copy.
    static std::string row_text(const BackupListItem& item);

  private:
    std::function<void()> restore_;
    QListWidget* list_ = nullptr;
    QLabel* empty_label_ = nullptr;
    std::vector<BackupListItem> items_;  // one per row
};

}  // namespace vexaro
