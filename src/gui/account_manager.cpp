// The official account manager: saved ChatGPT sign-ins, swapping between
// them and saving the machine's current one.
#include "gui/account_manager.h"

#include <filesystem>

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QVBoxLayout>

#include "codex/credentials_store.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "gui/dark_button.h"
#include "gui/theme.h"
#include "official/official_auth.h"

namespace vexaro {

namespace {

// A member of a store record, null when absent, so that "no id" and "no
// active id" compare as equal the way the store's own reader sees them.
Json member(const Json& object, const char* key) {
    // A value that is not an object is treated like one without the key, so a damaged store reads
    // as empty instead of raising an error.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

// The accounts of a store ([] when it has none).
Json accounts_of(const AccountStore& store) {
    // Returns a copy, so callers may loop over the result directly without holding on to the
    // store's own array. Anything but an array, null included, becomes an empty one and the loop
    // simply does not run.
    const Json accounts = member(store, "accounts");
    return accounts.is_array() ? accounts : Json::array();
}

}  // namespace

// The store the agent keeps its sign-in in, and what that means for swaps.
std::string auth_store_text() {
    // Read once, so the label, the refusal and the warning below all describe the same mode.
    const auto mode = read_auth_store_mode();
    std::string text = "Codex lưu đăng nhập ở: " + auth_store_label(mode);
    std::error_code ec;
    // Adds at most one extra line. A refusal comes first; the warning about the absent file
    // applies only in automatic mode, when there was no refusal.
    if (const auto refusal = auth_file_refusal(mode)) {
        text += "\n" + *refusal;
    } else if (mode == AuthStoreMode::automatic &&
               !std::filesystem::exists(locations().AUTH_PATH, ec)) {
        text += "\n" + auto_without_auth_file_warning();
    }
    return text;
}

// Lays out the window but neither shows it nor fills it: the list and the store line stay empty
// until show_store() and show_auth_store() are called. As a child of root with the Dialog flag it
// is a window of its own that root still owns.
AccountManager::AccountManager(QWidget* root, Actions actions)
    : QWidget(root, Qt::Dialog), actions_(std::move(actions)) {
    QWidget* window = this;
    setObjectName("account_manager");
    // Closing the window also destroys it, so code that keeps a pointer to it must notice that,
    // for example through a QPointer, before calling it again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle("Quản Lý & Swap Account Gốc (ChatGPT Plus OAuth)");
    resize(640, 520);
    fill_window_background(this);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(12);
    auto* heading = make_label(window, "QUẢN LÝ & SWAP TÀI KHOẢN GỐC OPENAI", ui_font(12, true),
                               "#ffffff", c_bg, "manager_heading");
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addSpacing(4);
    auto* sub =
        make_label(window, "Nhận diện tự động theo từng máy, không hardcode email của người khác",
                   ui_font(9), c_muted, c_bg, "manager_subtitle");
    sub->setAlignment(Qt::AlignCenter);
    layout->addWidget(sub);
    // Swaps only work while the agent keeps its sign-in in auth.json; say
    // where it is kept. Filled in with the store, off the window's thread.
    auto* store = make_label(window, "", ui_font(9), c_muted, c_bg, "manager_auth_store");
    store->setAlignment(Qt::AlignCenter);
    store->setWordWrap(true);
    layout->addWidget(store);
    store_label_ = store;

    auto* body = new QHBoxLayout();
    body->setContentsMargins(16, 10, 16, 10);
    body->setSpacing(0);
    auto* list = new QListWidget(window);
    list->setObjectName("account_list");
    list->setFont(ui_font(10));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    style_dark_list(list);
    body->addWidget(list, 1);
    body->addSpacing(12);

    auto* column = new QWidget(window);
    column->setObjectName("manager_column");
    // The buttons keep this width and the list takes the rest. At the initial 640 pixels that is
    // 640 - 2 * 16 - 12 - 220 = 376 for the list, and widening the window widens only the list.
    column->setFixedWidth(220);
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(0, 0, 0, 0);
    column_layout->setSpacing(0);
    auto* swap = new DarkButton(column, {{"text", "⚡ Swap Sang Nick Này"},
                                         {"font", ui_font(9, true)},
                                         {"fg", "#ffffff"},
                                         {"bg", c_accent},
                                         {"activebackground", "#3b82f6"},
                                         {"padx", 10},
                                         {"pady", 6},
                                         {"cursor", "hand2"},
                                         {"command", [this] {
                                              // The callback gets no account, so its receiver has
                                              // to ask selected_row() and be ready for -1.
                                              if (actions_.swap) actions_.swap();
                                          }}});
    swap->setObjectName("swap_btn");
    auto* save = new DarkButton(column, {{"text", "💾 Lưu Auth Hiện Tại Của Máy"},
                                         {"font", ui_font(9)},
                                         {"fg", "#ffffff"},
                                         {"bg", "#15803d"},
                                         {"activebackground", "#475569"},
                                         {"padx", 10},
                                         {"pady", 6},
                                         {"cursor", "hand2"},
                                         {"command", [this] {
                                              if (actions_.save_current) actions_.save_current();
                                          }}});
    save->setObjectName("save_auth_btn");
    // The column's own spacing is 0, so each button has 4 above and below it, which makes 8
    // between the two.
    for (auto* b : {swap, save}) {
        column_layout->addSpacing(4);
        column_layout->addWidget(b);
        column_layout->addSpacing(4);
    }
    column_layout->addStretch(1);
    body->addWidget(column);
    layout->addLayout(body, 1);

    lb_ = list;
}

// Replaces the whole line. The text may hold a line break, as auth_store_text() puts its warning
// on a second line.
void AccountManager::show_auth_store(const std::string& text) {
    if (store_label_) store_label_->setText(qstr(text));
}

// Adds the rows in the order of the accounts array without skipping any, so row 2 is accounts[2]
// and selected_row() can serve as an index into the same store. Clearing the list drops the
// selection, so the user has to pick again after each refresh.
void AccountManager::show_store(const AccountStore& store) {
    lb_->clear();
    const Json active_id = member(store, "active_id");
    for (const auto& account : accounts_of(store)) {
        // With active_id "a", the account whose id is "a" gets the tick. Without an active_id the
        // comparison is against null, which only accounts without an id match.
        const std::string prefix = member(account, "id") == active_id ? "✓ [ACTIVE] " : "   ";
        lb_->addItem(qstr(prefix + read_account(account).name));
    }
}

int AccountManager::selected_row() const {
    // The list allows a single selection, so the first entry is the only one. No selection gives
    // -1, which must not be used as an index.
    const auto selected = lb_->selectedItems();
    return selected.isEmpty() ? -1 : lb_->row(selected.front());
}

}  // namespace vexaro
