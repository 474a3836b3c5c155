#pragma once

#include <functional>
#include <string>

#include <QLabel>

#include <QListWidget>
#include <QWidget>

#include "official/official_auth.h"

namespace vexaro {

// The official account manager: a modal window over the main window with
// the saved ChatGPT sign-ins and two buttons. Widgets only: the buttons'
// actions go to the main window, which runs them off the window's thread.
class AccountManager : public QWidget {
    Q_OBJECT

  public:
    struct Actions {
        std::function<void()> swap;
        std::function<void()> save_current;
    };
    AccountManager(QWidget* root, Actions actions);

    // refresh_lb: one row per account of the store, in its order.
    void show_store(const AccountStore& store);
    // Where the agent keeps its sign-in (auth_store_text).
    void show_auth_store(const std::string& text);
    // The selected row, or -1.
    int selected_row() const;

  private:
    Actions actions_;
    QListWidget* lb_ = nullptr;
    QLabel* store_label_ = nullptr;
};

// The store the agent keeps its sign-in in, and what that means for swaps.
// Reads the configuration: call it off the window's thread.
std::string auth_store_text();

}  // namespace vexaro
