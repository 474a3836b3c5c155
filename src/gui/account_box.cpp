// The account box, the login dialog and the key row of the main window.
#include "gui/account_box.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

#include "common/json_file.h"
#include "common/text.h"
#include "gui/dark_button.h"
#include "gui/gui_support.h"
#include "gui/theme.h"

namespace vexaro {

namespace {

// Entry fields: dark, flat, and masked ones show "•" for every character.
QString entry_style(const std::string& fg, int pady) {
    // The two-argument arg() fills %1 and %2 in one pass, then each later arg() takes the lowest
    // marker left, so pady lands in %3 and the accent colour in %4. With pady 4 the rule reads
    // "padding: 4px 2px": pady is the space above and below, while the sides stay at 2. Adding a
    // marker means adding its arg() in the same order.
    return QString(
               "QLineEdit { color: %1; background-color: %2; border: none; padding: %3px 2px;"
               " selection-background-color: %4; lineedit-password-character: 8226; }")
        .arg(qstr(fg), c_card)
        .arg(pady)
        .arg(c_accent);
}

}  // namespace

// Stacks the account box above the key row in one column without margins. The button lambdas
// capture this and look into actions_ at click time, so actions_ has to live as long as the
// widget. Once built, the box shows no status text and no button until show_session() is called.
AccountBox::AccountBox(QWidget* parent, Actions actions)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("account_area");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    build_box(layout);
    build_key_row(layout);
}

// Creates the status label and all three buttons once and keeps pointers to them. show_session()
// later only changes the text and which buttons are visible, so no widget is rebuilt when the
// session changes.
void AccountBox::build_box(QVBoxLayout* inner) {
    auto* box = new QGroupBox(" 👤 TÀI KHOẢN HỆ THỐNG ZENTAVO ", this);
    box->setObjectName("account_box");
    box->setFont(ui_font(10, true));
    // The title takes the same background as the box (%1 is used in both rules), which keeps the
    // border line from running through the words. The 9px top margin leaves room for the title
    // above the frame.
    box->setStyleSheet(QString("QGroupBox#account_box { background-color: %1; border: 1px solid %2;"
                               " margin-top: 9px; }"
                               " QGroupBox#account_box::title { subcontrol-origin: margin;"
                               " subcontrol-position: top left; left: 8px; padding: 0px 0px;"
                               " color: %3; background-color: %1; }")
                           .arg(c_card, c_border, c_gold));
    auto* row = new QHBoxLayout(box);
    // The order is left, top, right, bottom, so this comes to 14, 18, 18 and 10.
    row->setContentsMargins(14, 10 + 8, 14 + 4, 10);
    row->setSpacing(8);

    user_status_lbl_ = make_label(box, "", ui_font(9, true), "#e2e8f0", c_card, "user_status_lbl");
    user_status_lbl_->setStyleSheet(label_style("#e2e8f0", c_card, 0, 4));
    // A long name or quota wraps onto a second line rather than slipping
    // under the buttons; whatever still does not fit is in the tooltip.
    user_status_lbl_->setWordWrap(true);
    // Ignored makes the layout disregard the label's width hint, so a long status text cannot push
    // the window wider. With the stretch of 1 below, the label gets whatever width the visible
    // buttons leave.
    user_status_lbl_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(user_status_lbl_, 1);

    // window() is evaluated at the click, not here: by then the box sits in its final top-level
    // window, and the dialog opens over that one.
    login_button_ = new DarkButton(box, {{"text", "🔑 Đăng Nhập"},
                                         {"font", ui_font(9, true)},
                                         {"fg", "#ffffff"},
                                         {"bg", c_accent},
                                         {"activebackground", "#3b82f6"},
                                         {"relief", "flat"},
                                         {"padx", 10},
                                         {"pady", 3},
                                         {"cursor", "hand2"},
                                         {"command", [this] { open_login(window()); }}});
    login_button_->setObjectName("login_btn");
    reload_button_ = new DarkButton(box, {{"text", "🔄 Làm Mới"},
                                          {"font", ui_font(9)},
                                          {"fg", "#ffffff"},
                                          {"bg", "#334155"},
                                          {"activebackground", "#475569"},
                                          {"relief", "flat"},
                                          {"padx", 8},
                                          {"pady", 3},
                                          {"cursor", "hand2"},
                                          {"command", [this] {
                                               // Calling an empty std::function throws, so each
                                               // button tests its action first; a caller may leave
                                               // out any member of Actions.
                                               if (actions_.reload) actions_.reload();
                                           }}});
    reload_button_->setObjectName("reload_btn");
    logout_button_ = new DarkButton(box, {{"text", "🚪 Đăng Xuất"},
                                          {"font", ui_font(9)},
                                          {"fg", "#ffffff"},
                                          {"bg", "#475569"},
                                          {"activebackground", "#475569"},
                                          {"relief", "flat"},
                                          {"padx", 10},
                                          {"pady", 3},
                                          {"cursor", "hand2"},
                                          {"command", [this] {
                                               if (actions_.logout) actions_.logout();
                                           }}});
    logout_button_->setObjectName("logout_btn");
    // Right to left: sign-out at the edge, reload to its left.
    row->addWidget(login_button_);
    row->addWidget(reload_button_);
    row->addWidget(logout_button_);
    // Which buttons apply is not known before the first show_session(). Hidden widgets take no
    // space in the row, so the label has the full width until then.
    login_button_->hide();
    reload_button_->hide();
    logout_button_->hide();

    inner->addWidget(box);
    inner->addSpacing(14);
}

// Builds the caption and, under it, a row with the key field and its two buttons. Only key_input_
// is kept as a member, because the other widgets are not touched again after this.
void AccountBox::build_key_row(QVBoxLayout* inner) {
    auto* frame = new QWidget(this);
    frame->setObjectName("key_row");
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* caption = make_label(frame, "🔑 API Key Zentavo (Tự nạp khi đăng nhập hoặc nhập tay):",
                               ui_font(9, true), c_muted, c_bg, "key_caption");
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(caption);
    layout->addSpacing(4);

    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    key_input_ = new QLineEdit(frame);
    key_input_->setObjectName("key_input");
    key_input_->setFont(mono_font(10));
    // Only the display is masked: text() still returns the real characters, which key_text() and
    // fill_key_if_blank() depend on.
    key_input_->setEchoMode(QLineEdit::Password);
    key_input_->setStyleSheet(entry_style("#38bdf8", 4));
    row->addWidget(key_input_, 1);

    auto* save = new DarkButton(frame, {{"text", "💾 Lưu Key"},
                                        {"font", ui_font(9, true)},
                                        {"fg", "#ffffff"},
                                        {"bg", "#15803d"},
                                        {"activebackground", "#475569"},
                                        {"relief", "flat"},
                                        {"padx", 10},
                                        {"pady", 3},
                                        {"cursor", "hand2"},
                                        {"command", [this] {
                                             // The callback takes no argument, so whoever supplies
                                             // it has to fetch the typed key through key_text().
                                             if (actions_.save_key) actions_.save_key();
                                         }}});
    save->setObjectName("save_key_btn");
    auto* test = new DarkButton(frame, {{"text", "⚡ Test Key"},
                                        {"font", ui_font(9)},
                                        {"fg", "#ffffff"},
                                        {"bg", "#334155"},
                                        {"activebackground", "#475569"},
                                        {"relief", "flat"},
                                        {"padx", 8},
                                        {"pady", 3},
                                        {"cursor", "hand2"},
                                        {"command", [this] {
                                             if (actions_.test_key) actions_.test_key();
                                         }}});
    test->setObjectName("test_key_btn");
    // The row's own spacing is 0, so these calls make all the gaps: 4 before the save button, 4 +
    // 2 = 6 between the two buttons and 2 after the last.
    row->addSpacing(4);
    row->addWidget(save);
    row->addSpacing(4);
    row->addSpacing(2);
    row->addWidget(test);
    row->addSpacing(2);
    layout->addLayout(row);

    inner->addWidget(frame);
    inner->addSpacing(14);
}

// Both branches set the visibility of all three buttons, so this can be called repeatedly and in
// any order of sessions. Sign-in never shows together with reload and sign-out.
void AccountBox::show_session(const SessionView& session) {
    if (session.logged_in) {
        user_status_lbl_->setText(qstr("✓ Đã đăng nhập: " + session_summary(session, " | ")));
        login_button_->hide();
        reload_button_->show();
        logout_button_->show();
    } else {
        user_status_lbl_->setText(
            "Chưa đăng nhập tài khoản Zentavo (dùng key mặc định hoặc nhập tay)");
        reload_button_->hide();
        logout_button_->hide();
        login_button_->show();
    }
    // Copied from the label after either branch, so the tooltip cannot differ from the status line
    // and carries the text in full when the label is too narrow.
    user_status_lbl_->setToolTip(user_status_lbl_->text());
}

// Builds a new dialog on each call and returns as soon as it is shown; it does not wait for the
// user. The result comes later through actions_.submit, whose receiver reads credentials() and can
// end the dialog with close_login().
void AccountBox::open_login(QWidget* root) {
    auto* dialog = make_modal_window(root, "login_dialog", "Đăng Nhập Zentavo", 380, 280);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(16);
    auto* heading = make_label(dialog, "ĐĂNG NHẬP ZENTAVO", ui_font(12, true), "#ffffff", c_bg,
                               "login_heading");
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addSpacing(12);

    auto* form = new QVBoxLayout();
    form->setContentsMargins(30, 0, 30, 0);
    form->setSpacing(0);
    // Both helpers append to the form as they are called, so the order of the calls below is the
    // order on screen and also the order in which Tab moves through the fields.
    auto caption = [&](const char* text) {
        auto* c = make_label(dialog, text, ui_font(9), c_muted, c_bg);
        c->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        form->addWidget(c);
    };
    // Puts 2 pixels between a caption and its field and the given gap after the field: 10 after
    // the user name, 16 between the password and the submit button.
    auto field = [&](const char* name, bool masked, int below) {
        auto* e = new QLineEdit(dialog);
        e->setObjectName(name);
        e->setFont(ui_font(10));
        e->setStyleSheet(entry_style("#ffffff", 2));
        if (masked) e->setEchoMode(QLineEdit::Password);
        form->addSpacing(2);
        form->addWidget(e);
        form->addSpacing(below);
        return e;
    };
    caption("Tài khoản / Email:");
    auto* user = field("login_user", false, 10);
    caption("Mật khẩu:");
    auto* password = field("login_password", true, 16);
    auto* submit = new DarkButton(dialog, {{"text", "Đăng Nhập Ngay (Enter ↵)"},
                                           {"font", ui_font(10, true)},
                                           {"fg", "#ffffff"},
                                           {"bg", c_accent},
                                           {"activebackground", "#3b82f6"},
                                           {"relief", "flat"},
                                           {"padx", 10},
                                           {"pady", 6},
                                           {"cursor", "hand2"},
                                           {"command", [this] {
                                                // No run_guarded here, because DarkButton already
                                                // wraps its command in it. The returnPressed
                                                // handlers below come straight from Qt and have to
                                                // do that themselves.
                                                if (actions_.submit) actions_.submit();
                                            }}});
    submit->setObjectName("login_submit");
    form->addWidget(submit);
    layout->addLayout(form);
    layout->addStretch(1);

    // The dialog is the context object of these connections, so Qt drops them when the dialog is
    // destroyed. Enter in the user field goes through on_u_enter(), which may only move the focus;
    // Enter in the password field submits at once.
    QObject::connect(user, &QLineEdit::returnPressed, dialog,
                     [this] { run_guarded([this] { on_u_enter(); }); });
    QObject::connect(password, &QLineEdit::returnPressed, dialog, [this] {
        run_guarded([this] {
            if (actions_.submit) actions_.submit();
        });
    });
    // The shortcut belongs to the dialog, so it reacts only while that window is active, and it
    // closes the dialog the same way as close_login().
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
    QObject::connect(escape, &QShortcut::activated, dialog, [dialog] { dialog->close(); });

    // These are QPointers: they turn null by themselves when the dialog and its fields are
    // destroyed, so the methods below test them instead of needing a notice. They are set before
    // show(), so the accessors already work when the dialog appears. A second open_login() points
    // them at the new dialog.
    login_dialog_ = dialog;
    user_entry_ = user;
    pass_entry_ = password;
    dialog->show();
    dialog->activateWindow();
    // Comes after show() and activateWindow(), since a widget gets the keyboard focus only once
    // its window is active.
    user->setFocus();
}

// Lets Enter in the user field do the sensible next thing. With a password typed it submits; with
// an empty password, or one of only white space such as "  ", it moves the cursor to the password
// field.
void AccountBox::on_u_enter() {
    if (!pass_entry_) return;
    if (!trim(to_std(pass_entry_->text())).empty()) {
        if (actions_.submit) actions_.submit();
    } else {
        pass_entry_->setFocus();
    }
}

// Does nothing when no dialog was opened or the last one is already destroyed, so callers need not
// check first.
void AccountBox::close_login() {
    if (login_dialog_) login_dialog_->close();
}

// Gives two empty strings when the dialog does not exist, which looks the same as two blank
// fields. Read the values while the dialog is still there, before closing it.
std::pair<std::string, std::string> AccountBox::credentials() const {
    if (!user_entry_ || !pass_entry_) return {};
    return {trim(to_std(user_entry_->text())), trim(to_std(pass_entry_->text()))};
}

// Returned as typed, without the trimming that credentials() does, so a caller that compares or
// stores the key has to deal with white space itself.
std::string AccountBox::key_text() const { return to_std(key_input_->text()); }

// Overwrites whatever is in the field, even a key typed by hand; use fill_key_if_blank() where the
// user's own entry should win.
void AccountBox::set_key_text(const std::string& key) { key_input_->setText(qstr(key)); }

// A field holding "  " takes the new key, while a field holding "x" keeps "x". An empty key is
// ignored, so the call never clears the field.
void AccountBox::fill_key_if_blank(const std::string& key) {
    if (!key.empty() && trim(to_std(key_input_->text())).empty()) key_input_->setText(qstr(key));
}

}  // namespace vexaro
