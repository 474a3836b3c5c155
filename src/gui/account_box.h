#pragma once

#include <functional>
#include <string>
#include <utility>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "account/session.h"

class QVBoxLayout;

namespace vexaro {

class DarkButton;

// The top of the scroll area: the account box with its buttons, the key row
// below it, and the sign-in dialog the box opens. Widgets only: the actions
// go to the main window, which runs them off the window's thread.
class AccountBox : public QWidget {
    Q_OBJECT

  public:
    struct Actions {
        std::function<void()> reload;
        std::function<void()> logout;
        std::function<void()> save_key;
        std::function<void()> test_key;
        // The dialog's submit button, or Enter in its fields.
        std::function<void()> submit;
    };
    AccountBox(QWidget* parent, Actions actions);

    // The status line and the buttons that fit the stored session.
    void show_session(const SessionView& session);

    std::string key_text() const;
    void set_key_text(const std::string& key);
    // Puts the key into the field when the field holds only white space.
    void fill_key_if_blank(const std::string& key);

    // The sign-in dialog over root, and what is typed into it.
    void open_login(QWidget* root);
    QWidget* login_dialog() const { return login_dialog_; }
    void close_login();
    // The user name and password, trimmed.
    std::pair<std::string, std::string> credentials() const;
    void on_u_enter();

  private:
    void build_box(QVBoxLayout* layout);
    void build_key_row(QVBoxLayout* layout);

    Actions actions_;
    QLabel* user_status_lbl_ = nullptr;
    QLineEdit* key_input_ = nullptr;
    DarkButton* login_button_ = nullptr;
    DarkButton* logout_button_ = nullptr;
    DarkButton* reload_button_ = nullptr;
    QPointer<QWidget> login_dialog_;
    QPointer<QLineEdit> user_entry_;
    QPointer<QLineEdit> pass_entry_;
};

}  // namespace vexaro
