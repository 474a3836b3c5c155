// The tray icon's menu: the profiles, the window, the health check, the
// keep-in-tray choice and quitting.
#include "gui/tray_menu.h"

#include <algorithm>

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>

#include "codex/switcher.h"
#include "gui/gui_support.h"
#include "gui/profile_card.h"
#include "gui/theme.h"

namespace vexaro {

VEXARO_SEAM(Seam<std::function<void(const std::string&, const std::string&)>>,
            tray_notification_seam);

// Compares ids and their order only: {a, b} and {b, a} differ, while a changed name, mark or
// refusal still counts as the same, because update_in_place can apply those to the existing items.
bool TrayView::same_items(const TrayView& other) const {
    if (entries.size() != other.entries.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].id != other.entries[i].id) return false;
    }
    return true;
}

TrayView tray_view(const EffectiveProfiles& effective, const ActiveProfileSummary& active) {
    TrayView view;
    for (const auto& profile : effective.profiles) {
        TrayEntry entry;
        entry.id = profile.id;
        entry.name = shown_or(profile.name, "");
        // A profile with no name to show is listed under its id, not as a blank line.
        if (entry.name.empty()) entry.name = profile.id;
        entry.active = profile.id == active.id;
        // The switch's own check says why not, so the menu and the switch
        // can never disagree.
        try {
            checked_profile(effective, profile.id);
        } catch (const std::exception& e) {
            entry.refusal = e.what();
        }
        view.entries.push_back(std::move(entry));
    }
    view.tooltip = "Vexaro\n● Đang kích hoạt: " + active_banner_text(active, false);
    return view;
}

TrayView tray_view(const WindowState& state) { return tray_view(state.effective, state.banner); }

TrayMenu::TrayMenu(QObject* parent) : QObject(parent) {
    // No parent, since a QMenu can only have a widget as one and this class is a plain QObject;
    // the destructor deletes it, and its items with it.
    menu_ = new QMenu();
    menu_->setObjectName("tray_menu");
    menu_->setToolTipsVisible(true);
    menu_->setFont(ui_font(10));

    placeholder_ = menu_->addAction(qstr("⏳ Đang tải danh sách server..."));
    placeholder_->setObjectName("tray_placeholder");
    placeholder_->setEnabled(false);
    first_fixed_ = menu_->addSeparator();

    auto add = [this](const char* name, const std::string& text, void (TrayMenu::*signal)()) {
        QAction* action = menu_->addAction(qstr(text));
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, signal] { emit(this->*signal)(); });
        return action;
    };
    add("tray_open", "Mở Vexaro", &TrayMenu::open_requested);
    add("tray_check", "Kiểm tra", &TrayMenu::check_requested);
    menu_->addSeparator();
    keep_ = menu_->addAction(qstr("Chạy nền trong khay khi đóng cửa sổ"));
    keep_->setObjectName("tray_keep");
    keep_->setCheckable(true);
    // triggered fires for the user's click but not for setChecked, so set_keep_in_tray never comes
    // back as a request.
    connect(keep_, &QAction::triggered, this, [this](bool on) { emit keep_in_tray_changed(on); });
    menu_->addSeparator();
    add("tray_quit", "Thoát", &TrayMenu::quit_requested);

    connect(menu_, &QMenu::aboutToShow, this, [this] { emit opening(); });
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        // Later, not now: the click that closes the menu is still being
        // delivered to one of its items.
        QMetaObject::invokeMethod(
            this, [this] { run_guarded([this] { on_closed(); }); }, Qt::QueuedConnection);
    });
}

TrayMenu::~TrayMenu() { delete menu_; }

QString TrayMenu::tooltip() const { return qstr(shown_.tooltip); }

QAction* TrayMenu::profile_action(const std::string& id) const {
    const auto it = profile_actions_.find(id);
    return it == profile_actions_.end() ? nullptr : it->second;
}

void TrayMenu::show_view(const TrayView& view) {
    const bool tooltip_changes = view.tooltip != shown_.tooltip;
    if (menu_->isVisible() && !view.same_items(shown_)) {
        // Other profiles: their items wait until the menu is closed.
        pending_ = view;
        // The tooltip belongs to the icon, not to the open menu, so it is announced at once;
        // shown_ and tooltip() keep the old one until the view is applied.
        if (tooltip_changes) emit tooltip_changed(qstr(view.tooltip));
        return;
    }
    // This view is newer than one still waiting, which must not replace it when the menu closes.
    pending_.reset();
    // Before the first view shown_ is empty, so an empty catalogue would pass as the same items;
    // the placeholder test forces the rebuild that removes the loading line.
    const bool same = view.same_items(shown_) && !placeholder_;
    shown_ = view;
    if (same) {
        update_in_place();
    } else {
        rebuild();
    }
    if (tooltip_changes) emit tooltip_changed(tooltip());
}

void TrayMenu::set_busy(bool busy) {
    // Kept as well as applied, so that items a later rebuild creates are disabled too.
    busy_ = busy;
    update_in_place();
}

void TrayMenu::set_keep_in_tray(bool on) {
    const QSignalBlocker quiet(keep_);
    keep_->setChecked(on);
}

void TrayMenu::dress(QAction* action, const TrayEntry& entry) const {
    action->setCheckable(true);
    action->setChecked(entry.active);
    if (entry.refusal.empty()) {
        action->setText(qstr(entry.name));
        action->setToolTip(qstr(entry.name));
    } else {
        action->setText(qstr("🔒 " + entry.name + " — " + entry.refusal));
        action->setToolTip(qstr(entry.refusal));
    }
    action->setEnabled(!busy_ && entry.refusal.empty());
}

void TrayMenu::update_in_place() {
    for (const auto& entry : shown_.entries) {
        if (QAction* action = profile_action(entry.id)) dress(action, entry);
    }
}

void TrayMenu::rebuild() {
    if (placeholder_) {
        menu_->removeAction(placeholder_);
        placeholder_->deleteLater();
        placeholder_ = nullptr;
    }
    for (auto& [id, action] : profile_actions_) {
        // Taken out of the menu at once but freed from the event loop: deleting an action while
        // its own signal is being handled would pull it away from under the handler.
        menu_->removeAction(action);
        action->deleteLater();
    }
    profile_actions_.clear();
    for (const auto& entry : shown_.entries) {
        auto* action = new QAction(menu_);
        action->setObjectName(qstr("tray_profile_" + entry.id));
        dress(action, entry);
        const std::string id = entry.id;
        connect(action, &QAction::triggered, this, [this, action, id] {
            // The mark moves when the switch is done, not at the click.
            const auto it = std::find_if(shown_.entries.begin(), shown_.entries.end(),
                                         [&](const TrayEntry& e) { return e.id == id; });
            // Qt has already toggled the mark on the click, so it is set back from shown_, looked
            // up by id because the entries may have changed since the item was built. Clicking the
            // active profile asks for nothing.
            const bool active = it != shown_.entries.end() && it->active;
            action->setChecked(active);
            if (!active) emit switch_requested(qstr(id));
        });
        // Each insertion goes just before the same fixed separator, so a, b, c end up in that
        // order above it.
        menu_->insertAction(first_fixed_, action);
        profile_actions_[id] = action;
    }
}

void TrayMenu::on_closed() {
    // The call was queued, so the menu may be open again by now; the view then waits for the next
    // close.
    if (!pending_ || menu_->isVisible()) return;
    // Moved out first, as show_view resets pending_ and would otherwise destroy the very view it
    // was given.
    const TrayView view = std::move(*pending_);
    pending_.reset();
    show_view(view);
}

}  // namespace vexaro
