#pragma once

#include <functional>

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
    // The selected row, or -1.
    int selected_row() const;

  private:
    Actions actions_;
    QListWidget* lb_ = nullptr;
};

// The accounts of a store ([] when it has none).
Json accounts_of(const AccountStore& store);

}  // namespace vexaro
