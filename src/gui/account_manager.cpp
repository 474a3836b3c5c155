// The official account manager: saved ChatGPT sign-ins, swapping between
// them and saving the machine's current one.
#include <exception>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "common/json_file.h"
#include "gui/dark_button.h"
#include "gui/desktop_gui.h"
#include "gui/prompts.h"
#include "gui/theme.h"
#include "official/official_auth.h"

namespace vexaro {

namespace {

// A member of a store record, null when absent, so that "no id" and "no
// active id" compare as equal the way the store's own reader sees them.
Json member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

Json accounts_of(const AccountStore& store) {
    const Json accounts = member(store, "accounts");
    return accounts.is_array() ? accounts : Json::array();
}

}  // namespace

void DesktopGui::open_account_manager() {
    auto* window = make_modal_window(root_, "account_manager",
                                     "Quản Lý & Swap Account Gốc (ChatGPT Plus OAuth)", 640, 520);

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

    auto* body = new QHBoxLayout();
    body->setContentsMargins(16, 10, 16, 10);
    body->setSpacing(0);
    auto* list = new QListWidget(window);
    list->setObjectName("account_list");
    list->setFont(ui_font(10));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setStyleSheet(
        QString("QListWidget { color: #ffffff; background-color: %1; border: none; }"
                " QListWidget::item:selected { background-color: %2; color: #ffffff; }")
            .arg(c_card, c_accent));
    body->addWidget(list, 1);
    body->addSpacing(12);

    auto* column = new QWidget(window);
    column->setObjectName("manager_column");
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
                                         {"command", [this] { on_swap_selected(); }}});
    swap->setObjectName("swap_btn");
    auto* save = new DarkButton(column, {{"text", "💾 Lưu Auth Hiện Tại Của Máy"},
                                         {"font", ui_font(9)},
                                         {"fg", "#ffffff"},
                                         {"bg", "#15803d"},
                                         {"activebackground", "#475569"},
                                         {"padx", 10},
                                         {"pady", 6},
                                         {"cursor", "hand2"},
                                         {"command", [this] { on_save_current(); }}});
    save->setObjectName("save_auth_btn");
    for (auto* b : {swap, save}) {
        column_layout->addSpacing(4);
        column_layout->addWidget(b);
        column_layout->addSpacing(4);
    }
    column_layout->addStretch(1);
    body->addWidget(column);
    layout->addLayout(body, 1);

    manager_ = window;
    lb_ = list;
    refresh_lb();
    window->show();
    window->activateWindow();
}

void DesktopGui::refresh_lb() {
    if (!lb_) return;
    lb_->clear();
    AccountStore store;
    try {
        store = OfficialAuthManager::load_store();
    } catch (const std::exception& e) {
        // An unreadable store is shown as empty; nothing is written back.
        prompts().error(manager_, "Lỗi", e.what());
        return;
    }
    const Json active_id = member(store, "active_id");
    for (const auto& account : accounts_of(store)) {
        const std::string prefix = member(account, "id") == active_id ? "✓ [ACTIVE] " : "   ";
        lb_->addItem(qstr(prefix + text_member(account, "name")));
    }
}

void DesktopGui::on_swap_selected() {
    if (!lb_) return;
    const auto selected = lb_->selectedItems();
    if (selected.isEmpty()) {
        prompts().warning(manager_, "Chú ý", "Vui lòng chọn tài khoản muốn Swap!");
        return;
    }
    const int row = lb_->row(selected.front());
    Json accounts;
    try {
        accounts = accounts_of(OfficialAuthManager::load_store());
    } catch (const std::exception& e) {
        prompts().error(manager_, "Lỗi", e.what());
        return;
    }
    if (row < 0 || static_cast<std::size_t>(row) >= accounts.size()) {
        // The store changed behind the list's back; show it as it is now.
        refresh_lb();
        prompts().error(manager_, "Lỗi",
                        "Tài khoản đã chọn không còn trong danh sách. Vui lòng chọn lại.");
        return;
    }
    const Json account = accounts[static_cast<std::size_t>(row)];
    try {
        OfficialAuthManager::swap_account(text_member(account, "id"), true);
        refresh_lb();
        refresh_profiles_ui();
        prompts().info(manager_, "Thành công",
                       "✅ Đã Swap thành công sang tài khoản:\n" + text_member(account, "name"));
    } catch (const std::exception& e) {
        prompts().error(manager_, "Lỗi", e.what());
    }
}

void DesktopGui::on_save_current() {
    try {
        const OfficialAccount account = OfficialAuthManager::save_current_auth();
        refresh_lb();
        prompts().info(
            manager_, "Thành công",
            "✅ Đã lưu snapshot tài khoản hiện tại từ máy:\n" + text_member(account, "name"));
    } catch (const std::exception& e) {
        prompts().error(manager_, "Lỗi", e.what());
    }
}

}  // namespace vexaro
