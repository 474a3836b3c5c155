#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "gui/profile_list.h"
#include "gui/prompts.h"
#include "gui/status_banner.h"
#include "gui/window_state.h"
#include "gui/worker.h"
#include "platform/platform.h"
#include "update/auto_update.h"

class QCheckBox;
class QEvent;
class QScrollArea;
class QSystemTrayIcon;
class QVBoxLayout;

namespace vexaro {

class AccountBox;
class AccountManager;
class BackupDialog;
class DarkButton;
class TrayMenu;
class WheelRouter;

// What the window is started with.
struct DesktopGuiOptions {
    // The dashboard button's action; it runs on a background thread.
    std::function<void()> start_dashboard;
    // Closing the window leaves the program in the tray (read before the
    // window is built, as the window's thread reads no file).
    bool keep_in_tray = false;
    // Called on a worker once the choice is stored, with its new value.
    std::function<void(bool on)> keep_in_tray_stored;
};

// The desktop window: frame, header, scroll area and footer, composed of the
// account box, the profile list and the status banner, plus the account
// manager and the update dialog it opens. Every slow step of its handlers
// runs on a worker through one WindowOperations; the window's thread only
// builds widgets and shows results.
class DesktopGui : public QObject {
    Q_OBJECT

  public:
    using Options = DesktopGuiOptions;

    // Builds the main window with a placeholder list and starts the start-up
    // synchronisation on a worker; the list fills in when it is done.
    explicit DesktopGui(Options options = {});
    ~DesktopGui() override;
    DesktopGui(const DesktopGui&) = delete;
    DesktopGui& operator=(const DesktopGui&) = delete;

    QWidget* root() const { return root_; }
    // Shows the window (and on macOS brings it to the front for a moment).
    void show();
    // Called once the main window has been closed, or "Thoát" was chosen.
    std::function<void()> on_closed;
    // Called when the start-up synchronisation failed, with its message.
    std::function<void(const std::string&)> on_start_failed;

    // Whether an operation runs; its end is signalled by operations().idle.
    bool busy() const { return ops_->busy(); }
    WindowOperations& operations() { return *ops_; }

    // Header and footer (the update checks: gui/window_updates.cpp).
    void trigger_manual_update_check();
    // The silent check; runs on a background thread and reaches the window
    // only through a posted call, so it holds the window by a guarded handle.
    static void trigger_startup_update_check(QPointer<DesktopGui> gui);
    void start_silent_update_check();
    void on_window_focus(QObject* target);
    bool on_sync_server();
    void on_web_dashboard();

    // The operations; each returns false when another one still runs.
    bool refresh_profiles_ui();
    bool update_user_box();
    bool on_switch(const std::string& profile_key);
    void async_ping_all();
    bool on_reload();
    bool on_submit();
    bool do_logout();
    bool on_save_manual_key();
    bool on_test_key();
    void open_account_manager();
    bool on_swap_selected();
    bool on_save_current();
    // The backup history window and its restore.
    void open_backup_dialog();
    bool on_restore_backup();

    // The tray (gui/window_tray.cpp). The menu exists wherever the program
    // runs; the icon only where the system has a tray.
    TrayMenu& tray_menu() { return *tray_; }
    bool has_tray() const;
    bool keep_in_tray() const { return keep_in_tray_; }
    // Shows, raises and activates the window, from the tray or a later start.
    void bring_forward();
    // Fetches the menu's profiles afresh unless an operation will bring them.
    void refresh_tray();
    // Stores the choice on a worker; the menu's mark follows the stored value.
    void set_keep_in_tray(bool on);
    // "Thoát": ends the program even when closing would only hide the window.
    void quit();

    // Read access for tests and for the posted results.
    std::string status_text() const;
    std::string key_input_text() const;
    QWidget* login_dialog() const;
    QWidget* account_manager() const;
    QWidget* backup_dialog() const;
    const ShownCards& shown_cards() const { return list_->shown(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    void build_header(QVBoxLayout* outer);
    void build_scroll_area(QVBoxLayout* outer);
    void build_footer(QVBoxLayout* outer);
    void set_window_icon();
    void start_up();

    void on_manual_check_result(const std::optional<UpdateInfo>& info);
    void show_reset_warning(const std::string& reason);
    // The second half of refresh_profiles_ui, on the window's thread.
    void apply_state(const WindowState& state);
    void set_controls_enabled(bool on);
    void build_tray();
    // The same choice in the window, where a tray is there to keep it in.
    void build_keep_in_tray_box();
    // The menu's and the window's marks, without asking for a change.
    void show_keep_in_tray(bool on);
    // Closing with keep-in-tray on and a tray there: hides the window
    // instead (true), telling the user where it went the first time.
    bool hide_to_tray();
    // A result for the user: a box over the window, or a tray notification
    // while the window is hidden in the tray.
    void tell(MessageBoxKind kind, const std::string& title, const std::string& text);
    void notify(const std::string& title, const std::string& text,
                MessageBoxKind kind = MessageBoxKind::info);
    // A refresh's state in the menu; counts it as the newest shown.
    void show_tray_state(const WindowState& state);

    Options options_;
    QPointer<QWidget> root_;
    WindowOperations* ops_ = nullptr;
    StatusBanner* banner_ = nullptr;
    AccountBox* account_ = nullptr;
    ProfileList* list_ = nullptr;
    QScrollArea* scroll_area_ = nullptr;
    WheelRouter* wheel_ = nullptr;
    QWidget* inner_ = nullptr;
    DarkButton* sync_button_ = nullptr;
    QPointer<AccountManager> manager_;
    QPointer<BackupDialog> backups_;

    double last_cfg_mtime_ = 0.0;
    // A focus refresh that arrived while an operation ran.
    bool focus_check_pending_ = false;
    std::string status_before_busy_;
    std::string busy_status_;

    TrayMenu* tray_ = nullptr;
    QSystemTrayIcon* tray_icon_ = nullptr;
    QCheckBox* keep_box_ = nullptr;
    bool keep_in_tray_ = false;
    bool told_about_tray_ = false;
    bool quitting_ = false;
    bool tray_fetching_ = false;
    // Counts the states shown, so a menu's fetch never overwrites a newer one.
    unsigned state_generation_ = 0;
};

}  // namespace vexaro
