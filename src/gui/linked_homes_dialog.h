#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "ops/linked_homes.h"
#include "ops/wsl_homes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace vexaro {

class DarkButton;

// The agent folders that follow the main one, in a small dark window over the
// main window: each with the profile it is on, a field to add one by path and,
// where WSL has distributions, the agent's folder of the one the user picks.
// Every read and write runs on a worker; the window's thread lays out results.
class LinkedHomesDialog : public QWidget {
    Q_OBJECT

  public:
    explicit LinkedHomesDialog(QWidget* root);

    // Reads the list, each home's profile (one catalogue request) and WSL's
    // distributions again, unless a job is still going (then false).
    bool reload();
    bool busy() const { return busy_; }

  signals:
    // A job has ended and its result is on screen.
    void settled();

  private:
    struct Snapshot {
        std::vector<LinkedHomeProfile> homes;
        std::vector<WslHomeChoice> wsl;
        std::string main_profile;  // the main folder's, to flag a home on another
        std::string warning;
    };
    void show_snapshot(const Snapshot& snapshot);
    // Runs an edit, shows its message, then reads everything again.
    void run_edit(std::function<std::string()> edit);
    void set_busy(bool busy);
    void show_status(const std::string& text, bool failed);

    QLabel* status_ = nullptr;
    QListWidget* list_ = nullptr;
    QLineEdit* path_input_ = nullptr;
    DarkButton* add_ = nullptr;
    DarkButton* remove_ = nullptr;
    QWidget* wsl_row_ = nullptr;
    QComboBox* wsl_choices_ = nullptr;
    DarkButton* wsl_add_ = nullptr;
    std::vector<std::string> listed_;  // the list's homes, row by row
    bool busy_ = false;
};

// Raises the open window over root, or opens one and fills it.
LinkedHomesDialog* open_linked_homes_dialog(QWidget* root);

}  // namespace vexaro
