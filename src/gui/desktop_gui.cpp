// The main window: frame, header, scroll area, footer and the refresh on
// focus. The parts it is made of live in their own files; the operations of
// its buttons are in window_actions.cpp and window_account.cpp, the update
// checks in window_updates.cpp, the wheel in wheel_router.cpp.
#include "gui/desktop_gui.h"

#include <filesystem>
#include <vector>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "codex/app_control.h"
#include "common/settings.h"
#include "gui/account_box.h"
#include "gui/account_manager.h"
#include "gui/backup_dialog.h"
#include "gui/dark_button.h"
#include "gui/doctor_dialog.h"
#include "gui/gui_support.h"
#include "gui/linked_homes_dialog.h"
#include "gui/prompts.h"
#include "gui/status_banner.h"
#include "gui/theme.h"
#include "gui/translations.h"
#include "gui/tray_menu.h"
#include "gui/update_dialog.h"
#include "gui/wheel_router.h"

namespace fs = std::filesystem;

namespace vexaro {

// A constructor that throws never reaches its destructor, so the catch block repeats the
// destructor's two cleanup steps by hand before it passes the error on.
DesktopGui::DesktopGui(Options options) : options_(std::move(options)) {
    try {
        build();
    } catch (...) {
        // A window that failed to start must not linger as a hidden orphan.
        if (qApp) qApp->removeEventFilter(this);
        delete root_.data();
        throw;
    }
}

// The order matters here: the operation callbacks reach the banner, the controls and the tray menu
// only when they run, so they may be set before those exist, but nothing may start an operation
// until the header, scroll area, footer and tray are built. That is why start_up() comes near the
// end.
void DesktopGui::build() {
    install_vietnamese_toolkit_texts();
    // The window has no parent widget, so this object owns it and deletes it in the destructor.
    // The guarded pointer turns null if the widget goes away earlier.
    root_ = new QWidget(nullptr);
    root_->setObjectName("root");
    root_->setWindowTitle(qstr("Vexaro (v" + std::string(CLIENT_VERSION) + ") - Dynamic Edition"));
    root_->resize(740, 890);
    root_->setMinimumSize(680, 780);
    set_window_icon();

    fill_window_background(root_);

    ops_ = new WindowOperations(this);
    ops_->on_start = [this](const std::string& status) {
        set_controls_enabled(false);
        // The old text must be read before the busy status replaces it below. Both strings are
        // kept, because on_end compares the banner with one and restores the other.
        status_before_busy_ = banner_->text_value();
        busy_status_ = status;
        banner_->set_text(status);
    };
    // If the banner read "A" and the operation started with status "B", a banner still showing "B"
    // at the end goes back to "A". If the operation wrote "C" meanwhile, "C" stays.
    ops_->on_end = [this] {
        // An operation that showed nothing new leaves the banner as it was.
        if (banner_->text_value() == busy_status_) banner_->set_text(status_before_busy_);
        set_controls_enabled(true);
        if (focus_check_pending_) {
            // Cleared before the call, because on_window_focus sets the flag again when it finds
            // another operation running. Clearing it afterwards would lose that request.
            focus_check_pending_ = false;
            on_window_focus(root_);
        }
    };

    // The layout stacks its widgets in the order they are added: header, scroll area, then the two
    // rows that build_footer adds.
    auto* outer = new QVBoxLayout(root_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    build_header(outer);
    build_scroll_area(outer);
    build_footer(outer);
    build_tray();

    qApp->installEventFilter(this);
    root_->installEventFilter(this);
    // The router is given the scroll area, so it can only be made once build_scroll_area has run.
    wheel_ = new WheelRouter(scroll_area_, this);
    // Qt asks the filter installed last first, so the wheel router sees an application event
    // before this object's own filter does.
    qApp->installEventFilter(wheel_);

    // The list shows its placeholder before the start-up work begins, so the window has something
    // to display until the first state arrives.
    list_->show_placeholder();
    start_up();

    // With this object as the timer's context, Qt drops the call if the object is destroyed within
    // that second.
    QTimer::singleShot(1000, this,
                       [this] { run_guarded([this] { start_silent_update_check(); }); });

    // Runs the pending layout now instead of waiting for the first show, so the widgets have their
    // geometry before the window is centred.
    if (auto* layout = root_->layout()) layout->activate();
    center_on_screen(root_);
}

DesktopGui::~DesktopGui() {
    // Removed before the widgets are deleted, so events sent during their teardown no longer come
    // through the application-wide filter. The application object may already be gone, hence the
    // test.
    if (qApp) qApp->removeEventFilter(this);
    delete root_.data();
}

void DesktopGui::show() {
    root_->show();
    if (platform::os() != platform::Os::macos) return;
    // The window can open behind others on macOS; keep it on top a moment.
    root_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Changing a window flag hides a window that is already visible, so it has to be shown again.
    // The same holds when the flag is taken off in the timer below.
    root_->show();
    root_->raise();
    root_->activateWindow();
    // The widget can be deleted within the 300 ms, so the timer holds a guarded pointer and tests
    // it before use.
    QPointer<QWidget> window = root_;
    QTimer::singleShot(300, this, [window] {
        if (!window) return;
        window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        window->show();
    });
}

void DesktopGui::set_window_icon() {
    try {
        const auto exe_dir = platform::executable_path().parent_path();
        std::vector<fs::path> dirs{exe_dir};
        // With an error code the file checks report failure instead of throwing, so a folder that
        // can't be examined counts as absent and the search goes on.
        std::error_code ec;
        // Installed trees keep the icons in share/vexaro, a macOS bundle in Resources.
        for (const auto& extra :
             {exe_dir / ".." / "share" / "vexaro", exe_dir / ".." / "Resources"}) {
            if (fs::is_directory(extra, ec)) dirs.push_back(extra);
        }
        // The program's own folder is tried first, then the extra ones. Within a folder, Windows
        // takes the .ico for this window alone; otherwise the .png is preferred to the .ico and
        // the icon is set for the whole application.
        for (const auto& dir : dirs) {
            const auto ico = dir / "app.ico";
            const auto png = dir / "app.png";
            if (platform::os() == platform::Os::windows && fs::exists(ico, ec)) {
                root_->setWindowIcon(QIcon(qstr(ico.string())));
                return;
            }
            for (const auto& file : {png, ico}) {
                if (!fs::exists(file, ec)) continue;
                QIcon icon(qstr(file.string()));
                if (!icon.isNull()) QApplication::setWindowIcon(icon);
                return;
            }
        }
    } catch (...) {
        // An icon is a nicety; the window works without one.
    }
}

void DesktopGui::build_header(QVBoxLayout* outer) {
    auto* header = new QWidget(root_);
    header->setObjectName("header");
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(0);

    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(0);
    title_row->addWidget(
        make_label(header, "VEXARO", ui_font(16, true), "#ffffff", c_bg, "title_lbl"));
    // The stretch takes up the spare width, which keeps the title at the left edge and the version
    // badge at the right.
    title_row->addStretch(1);
    auto* badge = new DarkButton(
        header, {{"text", "🚀 v" + std::string(CLIENT_VERSION) + " | Kiểm Tra Bản Mới"},
                 {"font", ui_font(9, true)},
                 {"fg", "#60a5fa"},
                 {"bg", "#1e293b"},
                 {"activebackground", "#475569"},
                 {"padx", 10},
                 {"pady", 3},
                 {"cursor", "hand2"},
                 {"command", [this] { trigger_manual_update_check(); }}});
    badge->setObjectName("version_badge");
    title_row->addWidget(badge);
    layout->addLayout(title_row);

    layout->addSpacing(2);
    auto* subtitle =
        make_label(header, "Đồng bộ Server, Đăng nhập Zentavo & Tự Động Nạp Key Thông Minh",
                   ui_font(9), c_muted, c_bg, "subtitle_lbl");
    subtitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(subtitle);
    layout->addSpacing(8);

    // The callbacks set in build() read and write this banner, so it must exist before the first
    // operation starts.
    banner_ = new StatusBanner(header);
    layout->addWidget(banner_);
    outer->addWidget(header);
}

void DesktopGui::build_scroll_area(QVBoxLayout* outer) {
    auto* frame = new QWidget(root_);
    frame->setObjectName("scroll_frame");
    auto* frame_layout = new QHBoxLayout(frame);
    frame_layout->setContentsMargins(20, 6, 20, 10);
    frame_layout->setSpacing(0);

    scroll_area_ = new QScrollArea(frame);
    scroll_area_->setObjectName("canvas");
    scroll_area_->setFrameShape(QFrame::NoFrame);
    scroll_area_->setFocusPolicy(Qt::NoFocus);
    // A bar that is always there keeps the width steady as the list grows. At the opening width of
    // 740, the two margins of 20 leave 700 and the 14 pixel bar leaves 686, enough for the 680 of
    // the inner frame.
    scroll_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_area_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_area_->setStyleSheet(
        QString("QScrollArea#canvas, QWidget#canvas_viewport { background-color: %1; }"
                " QScrollBar:vertical { background: %2; width: 14px; margin: 0; }"
                " QScrollBar::handle:vertical { background: %3; min-height: 24px;"
                " border-radius: 4px; margin: 2px; }"
                " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                " { height: 0; }")
            .arg(c_bg, c_card, "#475569"));
    // This name must match the QWidget#canvas_viewport selector in the style sheet above, or the
    // viewport loses its background colour.
    scroll_area_->viewport()->setObjectName("canvas_viewport");

    // Made without a parent, as setWidget() below hands it to the scroll area, which then owns it.
    auto* inner = new QWidget();
    inner->setObjectName("inner_frame");
    inner->setFixedWidth(680);
    // The selector names this one widget, so the background rule does not cascade to the account
    // box and the cards inside it.
    inner->setStyleSheet(QString("#inner_frame { background-color: %1; }").arg(c_bg));
    auto* inner_layout = new QVBoxLayout(inner);
    inner_layout->setContentsMargins(0, 0, 0, 0);
    inner_layout->setSpacing(0);

    // The handlers are matched by position: reload, log out, save key, test key, submit. They
    // share one signature here, so the compiler would not notice two of them swapped.
    account_ = new AccountBox(
        inner, {[this] { on_reload(); }, [this] { do_logout(); }, [this] { on_save_manual_key(); },
                [this] { on_test_key(); }, [this] { on_submit(); }});
    inner_layout->addWidget(account_);
    list_ = new ProfileList(inner, {[this](const std::string& id) { on_switch(id); },
                                    [this] { open_account_manager(); }});
    inner_layout->addWidget(list_);
    inner_ = inner;
    // The stretch absorbs the height left over when the content is shorter than the view, so the
    // account box and the list stay at the top.
    inner_layout->addStretch(1);

    // Qt wants the layout in place before the widget is handed over; a layout added later would
    // leave the content invisible.
    scroll_area_->setWidget(inner);
    scroll_area_->setWidgetResizable(true);
    frame_layout->addWidget(scroll_area_);
    // Only the scroll area has a stretch factor, so it takes the extra height when the window
    // grows while the header and the footer rows keep theirs.
    outer->addWidget(frame, 1);
}

void DesktopGui::build_footer(QVBoxLayout* outer) {
    auto* footer = new QWidget(root_);
    footer->setObjectName("footer");
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(0);

    // The rows below fill these fields by position, so a new field has to be added to each row in
    // the same place. The texts are literals and outlive the buttons, which get copies as
    // std::string.
    struct Spec {
        const char* name;
        const char* text;
        bool bold;
        const char* fg;
        const char* bg;
        int padx;
        const char* hover;
        DarkButton::Command action;
    };
    const Spec left[] = {
        {"footer_ping_all", "⚡ Test Ping Tất Cả", true, c_text, "#334155", 10, "#475569",
         [this] { async_ping_all(); }},
        {"footer_sync", "🔄 Đồng Bộ Server", true, "#ffffff", "#0284c7", 10, "#475569",
         [this] { on_sync_server(); }},
        {"footer_web", "🌐 Web Dashboard", true, "#ffffff", "#2563eb", 10, "#3b82f6",
         [this] { on_web_dashboard(); }},
    };
    // Placed from the right edge: the folder button ends at it. The openers
    // wait for xdg-open or open to return, so they run off the window's thread.
    const Spec right[] = {
        {"footer_config", "📝 config.toml", false, c_muted, "#1e293b", 8, "#475569",
         [] {
             // Nothing of the window is captured here, so the background work does not depend on
             // the window still being open.
             run_in_background(
                 [] { open_text_file(platform::os(), locations().CONFIG_PATH.string()); });
         }},
        {"footer_folder", "📁 Thư mục .codex", false, c_muted, "#1e293b", 8, "#475569",
         [] {
             run_in_background(
                 [] { open_folder(platform::os(), locations().CONFIG_DIR.string()); });
         }},
    };
    // The tools beyond the footer's five: a row of their own above it, as one
    // row cannot hold them all at the window's minimum width.
    const Spec tools[] = {
        {"footer_backups", "🕘 Khôi phục", false, c_muted, "#1e293b", 8, "#475569",
         [this] { open_backup_dialog(); }},
        {"footer_doctor", "🩺 Kiểm tra", false, c_muted, "#1e293b", 8, "#475569",
         [this] { open_doctor_dialog(root_); }},
        {"footer_homes", "🔗 Thư mục liên kết", false, c_muted, "#1e293b", 8, "#475569",
         [this] { open_linked_homes_dialog(root_); }},
    };
    auto* tools_row = new QWidget(root_);
    tools_row->setObjectName("footer_tools");
    auto* tools_layout = new QHBoxLayout(tools_row);
    tools_layout->setContentsMargins(20, 0, 20, 0);
    tools_layout->setSpacing(0);
    tools_layout->addStretch(1);
    // Each button gets 3 pixels on both sides, which puts 6 between neighbours.
    auto add_to = [&](const Spec& s, QWidget* parent, QHBoxLayout* row_layout) {
        auto* b = new DarkButton(parent, {{"text", std::string(s.text)},
                                          {"font", ui_font(9, s.bold)},
                                          {"fg", std::string(s.fg)},
                                          {"bg", std::string(s.bg)},
                                          {"activebackground", std::string(s.hover)},
                                          {"relief", "flat"},
                                          {"padx", s.padx},
                                          {"pady", 5},
                                          {"cursor", "hand2"},
                                          {"command", s.action}});
        b->setObjectName(s.name);
        // This button lies outside the inner frame that set_controls_enabled searches, so it is
        // remembered here to be disabled with the others.
        if (std::string(s.name) == "footer_sync") sync_button_ = b;
        row_layout->addSpacing(3);
        row_layout->addWidget(b);
        row_layout->addSpacing(3);
    };
    auto add = [&](const Spec& s) { add_to(s, footer, layout); };
    for (const auto& s : left) add(s);
    layout->addStretch(1);
    for (const auto& s : right) add(s);
    for (const auto& s : tools) add_to(s, tools_row, tools_layout);
    outer->addWidget(tools_row);
    outer->addWidget(footer);
}

std::string DesktopGui::status_text() const { return banner_->text_value(); }

std::string DesktopGui::key_input_text() const { return account_->key_text(); }

QWidget* DesktopGui::login_dialog() const { return account_->login_dialog(); }

QWidget* DesktopGui::account_manager() const { return manager_; }

void DesktopGui::set_controls_enabled(bool on) {
    // The buttons that would start a second operation; the fields keep their
    // focus and text, and the probes, the update check and the file buttons
    // stay free, as they never touch what an operation changes.
    std::vector<QWidget*> controls{sync_button_};
    // The buttons are looked up afresh on each call, so no list has to be kept in step as cards
    // come and go. Card buttons that probe a connection are left out by their name prefix.
    for (auto* b : inner_->findChildren<DarkButton*>()) {
        if (!b->objectName().startsWith("ping_btn_")) controls.push_back(b);
    }
    // The login dialog, the account manager and the backup window are separate from the inner
    // frame, and each may be absent, so they are searched one by one.
    if (QWidget* dialog = account_->login_dialog()) {
        for (auto* b : dialog->findChildren<DarkButton*>()) controls.push_back(b);
    }
    if (manager_) {
        for (auto* b : manager_->findChildren<DarkButton*>()) controls.push_back(b);
    }
    if (backups_) {
        for (auto* b : backups_->findChildren<DarkButton*>()) controls.push_back(b);
    }
    for (QWidget* w : controls) {
        if (w) w->setEnabled(on);
    }
    if (tray_) tray_->set_busy(!on);
}

void DesktopGui::on_web_dashboard() {
    // The server keeps its thread until the process ends; a second click
    // finds it running and returns at once.
    if (!options_.start_dashboard) return;
    run_in_background(options_.start_dashboard);
}

void DesktopGui::on_window_focus(QObject* target) {
    // The filter passes on the object that was activated, and on_end passes the window itself, so
    // a check held back during an operation gets through this test too.
    if (!root_ || target != root_.data()) return;
    if (busy()) {
        // Never a refresh inside another operation: look again once it is over.
        focus_check_pending_ = true;
        return;
    }
    QPointer<DesktopGui> self(this);
    // The file time is read on a worker to keep the window responsive. The comparison is for
    // equality, not for a later time, so a file replaced by an older copy (100.0, then 90.0) also
    // leads to a refresh.
    run_on_worker<std::optional<double>>(
        this, [] { return config_mtime(); },
        [self](Outcome<std::optional<double>>& out) {
            // Coming back to the window must never bother the user.
            if (!out.value || !*out.value || **out.value == self->last_cfg_mtime_) return;
            // An operation may have started while the worker was reading. The stored time is left
            // alone here, so the later check still sees the difference.
            if (self->busy()) {
                self->focus_check_pending_ = true;
                return;
            }
            // Stored before the refresh starts, so another activation with the file unchanged
            // finds equal times and does nothing.
            self->last_cfg_mtime_ = **out.value;
            self->refresh_profiles_ui();
        });
}

// As an application-wide filter this sees the events of other objects too, which is why each case
// compares the watched object with the main window. Returning false lets an event go on to its
// receiver.
bool DesktopGui::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowActivate:
            if (watched == root_.data()) run_guarded([&] { on_window_focus(watched); });
            return false;
        case QEvent::Close:
            // hide_to_tray() both decides and acts: when it returns true the window is already
            // hidden.
            if (watched == root_.data() && hide_to_tray()) {
                // A close event starts out accepted, so stopping it here is not enough; it must
                // also be marked ignored for Qt to keep the window open.
                event->ignore();
                return true;
            }
            if (watched == root_.data() && on_closed) {
                // The copy keeps the function alive while it runs, even if the callback replaces
                // on_closed or destroys this object.
                const auto done = on_closed;
                run_guarded(done);
            }
            return false;
        default:
            return false;
    }
}

}  // namespace vexaro
