#pragma once

#include <string>

#include <QWidget>

#include "update/auto_update.h"

class QLabel;
class QProgressBar;
class QHBoxLayout;
class QVBoxLayout;

namespace vexaro {

class DarkButton;

// The desktop side of the self-update: a modal window that announces a newer
// release and, on request, downloads and installs it while showing the
// progress. Forced, the only way on is to update; refusing ends the program.
class UpdateDialog : public QWidget {
    Q_OBJECT

  public:
    UpdateDialog(QWidget* parent_root, UpdateInfo info);

    bool forced() const { return info_.force_update; }

    // The update button's action.
    void start_download();
    // One progress report, on the UI thread.
    void _update_ui(int percent, long long downloaded, long long total);
    // The download failed; on the UI thread.
    void on_download_failed(const std::string& message);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Starts the download on a background thread that reports back by posting.
    void _worker();

    UpdateInfo info_;
    QVBoxLayout* content_ = nullptr;
    QHBoxLayout* button_row_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    DarkButton* update_button_ = nullptr;
    DarkButton* other_button_ = nullptr;
};

// Builds the dialog over the main window, centres it on the screen, shows it
// and returns at once; the dialog then lives on the UI thread's event loop.
UpdateDialog* show_update_modal(QWidget* parent_root, const UpdateInfo& info);

}  // namespace vexaro
