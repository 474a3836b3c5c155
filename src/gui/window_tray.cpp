// The main window's tray: the icon where the system has a tray, its menu's
// actions, keep-in-tray on closing and the notifications shown while the
// window is hidden.
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QSystemTrayIcon>

#include "codex/config_parser.h"
#include "common/preferences.h"
#include "gui/desktop_gui.h"
#include "gui/doctor_dialog.h"
#include "gui/gui_support.h"
#include "gui/theme.h"
#include "gui/tray_menu.h"
#include "ops/active_profile.h"
#include "profiles/remote_config.h"

namespace vexaro {

// Called before anything here uses tray_, since show_keep_in_tray and has_tray's callers rely on
// what it sets up. The menu object and its connections are made even where the system has no tray;
// the checkbox and the icon come after that test.
void DesktopGui::build_tray() {
    keep_in_tray_ = options_.keep_in_tray;
    tray_ = new TrayMenu(this);
    // The checkbox does not exist yet, so this marks the menu entry alone; build_keep_in_tray_box
    // reads keep_in_tray_ for its own first mark.
    show_keep_in_tray(keep_in_tray_);
    connect(tray_, &TrayMenu::opening, this, [this] { run_guarded([this] { refresh_tray(); }); });
    // A profile chosen while an operation runs is dropped, not queued: on_switch then returns
    // false and the result is ignored here.
    connect(tray_, &TrayMenu::switch_requested, this,
            [this](const QString& id) { run_guarded([&] { on_switch(id.toStdString()); }); });
    connect(tray_, &TrayMenu::open_requested, this,
            [this] { run_guarded([this] { bring_forward(); }); });
    connect(tray_, &TrayMenu::check_requested, this, [this] {
        run_guarded([this] {
            // The report opens over the window, so the window comes too.
            bring_forward();
            open_doctor_dialog(root_);
        });
    });
    connect(tray_, &TrayMenu::keep_in_tray_changed, this,
            [this](bool on) { run_guarded([this, on] { set_keep_in_tray(on); }); });
    connect(tray_, &TrayMenu::quit_requested, this, [this] { run_guarded([this] { quit(); }); });

    // Where the system has no tray, the program works as it always has.
    if (!tray_notification_seam.get() && !QSystemTrayIcon::isSystemTrayAvailable()) return;
    build_keep_in_tray_box();
    // With the seam set there is a checkbox but no icon: has_tray still answers true and notify
    // hands its texts to the seam.
    if (tray_notification_seam.get()) return;
    tray_icon_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    if (!root_->windowIcon().isNull()) tray_icon_->setIcon(root_->windowIcon());
    tray_icon_->setContextMenu(tray_->menu());
    tray_icon_->setToolTip(tray_->tooltip());
    connect(tray_, &TrayMenu::tooltip_changed, tray_icon_, &QSystemTrayIcon::setToolTip);
    connect(tray_icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as the right click that opens the context menu, must not
                // bring the window up.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    run_guarded([this] { bring_forward(); });
                }
            });
    tray_icon_->show();
}

void DesktopGui::build_keep_in_tray_box() {
    // Without a footer row laid out horizontally no box is made and keep_box_ is left alone; the
    // menu entry still offers the setting.
    auto* row = root_->findChild<QWidget*>("footer_tools");
    auto* layout = row ? qobject_cast<QHBoxLayout*>(row->layout()) : nullptr;
    if (!layout) return;
    keep_box_ = new QCheckBox(qstr("Chạy nền trong khay khi đóng cửa sổ"), row);
    keep_box_->setObjectName("keep_in_tray_box");
    keep_box_->setFont(ui_font(9));
    keep_box_->setCursor(Qt::PointingHandCursor);
    keep_box_->setStyleSheet(
        QString("QCheckBox { color: %1; background: transparent; }").arg(c_muted));
    // Set before toggled is connected, so the first mark does not count as a user's choice and
    // write the preference again.
    keep_box_->setChecked(keep_in_tray_);
    connect(keep_box_, &QCheckBox::toggled, this,
            [this](bool on) { run_guarded([this, on] { set_keep_in_tray(on); }); });
    layout->insertWidget(0, keep_box_);
}

void DesktopGui::show_keep_in_tray(bool on) {
    tray_->set_keep_in_tray(on);
    if (keep_box_) {
        // Without the blocker, setChecked would emit toggled and start another set_keep_in_tray,
        // which ends by calling this method again.
        const QSignalBlocker quiet(keep_box_);
        keep_box_->setChecked(on);
    }
}

bool DesktopGui::has_tray() const {
    return tray_icon_ != nullptr || static_cast<bool>(tray_notification_seam.get());
}

void DesktopGui::bring_forward() {
    if (!root_) return;
    // showNormal is kept for the minimised case, because it would also shrink a maximised window
    // back to its normal size.
    if (root_->isMinimized()) root_->showNormal();
    show();
    root_->raise();
    root_->activateWindow();
}

// Runs when the menu opens, which shows its last view until the worker answers. A second opening
// during that fetch starts no other one.
void DesktopGui::refresh_tray() {
    // A running operation ends by showing its state, in the menu too.
    if (busy() || tray_fetching_) return;
    tray_fetching_ = true;
    // The number tells whether a newer state was shown meanwhile. If it is 4 here and an operation
    // applies its result, show_tray_state makes it 5 and this older answer is thrown away. Testing
    // busy() alone would miss an operation that both began and ended during the fetch.
    const unsigned generation = state_generation_;
    QPointer<DesktopGui> self(this);
    run_on_worker<TrayView>(
        this,
        [] {
            // Only reads: it may run beside an operation the user starts
            // meanwhile, whose own answer then wins.
            const auto effective = RemoteConfigManager::fetch_effective_profiles();
            return tray_view(effective, summarize_active_profile(effective, parse_codex_config()));
        },
        [self, generation](Outcome<TrayView>& out) {
            // Cleared ahead of the early returns, or one failed fetch would stop every later
            // refresh. self needs no test, as run_on_worker delivers nothing once its owner, this
            // window, has gone.
            self->tray_fetching_ = false;
            if (!out.value) return report_handler_failure(out.error);
            if (self->busy() || self->state_generation_ != generation) return;
            self->tray_->show_view(*out.value);
        });
}

void DesktopGui::show_tray_state(const WindowState& state) {
    ++state_generation_;
    tray_->show_view(tray_view(state));
}

// keep_in_tray_ changes only once the worker has stored the choice, so closing the window before
// then still follows the old value. It does not go through ops_, so the window is not made busy.
void DesktopGui::set_keep_in_tray(bool on) {
    QPointer<DesktopGui> self(this);
    run_on_worker<bool>(
        this,
        [on, stored = options_.keep_in_tray_stored] {
            vexaro::set_keep_in_tray(on);
            // The value is read back, so the marks and the closing behaviour follow what the
            // preferences now hold rather than what was asked.
            const bool now = read_preferences().values.keep_in_tray;
            if (stored) stored(now);
            return now;
        },
        [self](Outcome<bool>& out) {
            if (!out.value) {
                // Not stored: the marks go back to what closing will do.
                self->show_keep_in_tray(self->keep_in_tray_);
                return self->tell(MessageBoxKind::error, "Lỗi", out.error);
            }
            self->keep_in_tray_ = *out.value;
            self->show_keep_in_tray(*out.value);
        });
}

bool DesktopGui::hide_to_tray() {
    // False means the window was left as it was. Without a tray a hidden window would have no icon
    // to bring it back.
    if (quitting_ || !keep_in_tray_ || !has_tray()) return false;
    root_->hide();
    if (!told_about_tray_) {
        // Told once in this object's life; later closings hide the window silently.
        told_about_tray_ = true;
        notify("Vexaro vẫn đang chạy",
               "Vexaro tiếp tục chạy trong khay hệ thống. "
               "Bấm vào biểu tượng để mở lại, chọn \"Thoát\" để tắt hẳn.");
    }
    return true;
}

void DesktopGui::quit() {
    // Set first, so that a close arriving while the program ends is not turned into hiding by
    // hide_to_tray.
    quitting_ = true;
    if (root_) root_->hide();
    if (on_closed) on_closed();
}

void DesktopGui::tell(MessageBoxKind kind, const std::string& title, const std::string& text) {
    // Qt counts a minimised window as visible, so it gets the box too. A hidden window gets one
    // only where no notification could be shown.
    if ((root_ && root_->isVisible()) || !has_tray()) {
        prompts().show(kind, root_, title, text);
        return;
    }
    notify(title, text, kind);
}

void DesktopGui::notify(const std::string& title, const std::string& text, MessageBoxKind kind) {
    // The seam receives the title and text only; the kind is lost on this path.
    if (const auto stand_in = tray_notification_seam.get()) {
        stand_in(title, text);
        return;
    }
    if (!tray_icon_) return;
    const auto icon = kind == MessageBoxKind::error     ? QSystemTrayIcon::Critical
                      : kind == MessageBoxKind::warning ? QSystemTrayIcon::Warning
                                                        : QSystemTrayIcon::Information;
    tray_icon_->showMessage(qstr(title), qstr(text), icon);
}

}  // namespace vexaro
