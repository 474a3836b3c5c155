#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "codex/config_parser.h"
#include "common/platform.h"
#include "profiles/remote_config.h"
#include "update/auto_update.h"

class QEvent;
class QScrollArea;
class QVBoxLayout;

namespace vexaro {

class DarkButton;

// The ids of the profile cards on screen, as the UI thread last published
// them. Probe threads read it without touching any widget.
class ShownCards {
  public:
    void publish(std::set<std::string> ids);
    std::shared_ptr<const std::set<std::string>> get() const;
    bool contains(const std::string& id) const;

  private:
    mutable std::mutex mu_;
    std::shared_ptr<const std::set<std::string>> ids_ =
        std::make_shared<const std::set<std::string>>();
};

// The desktop window: its widgets and the state its handlers share. Every
// member belongs to the UI thread; background work reports back by posting.
class DesktopGui : public QObject {
    Q_OBJECT

  public:
    // Builds the main window and fills it (start-up synchronisation, account
    // box, profile list, first probes, the delayed update check) and centres
    // it. Failures of the first refresh reach the caller.
    DesktopGui();
    ~DesktopGui() override;
    DesktopGui(const DesktopGui&) = delete;
    DesktopGui& operator=(const DesktopGui&) = delete;

    QWidget* root() const { return root_; }
    // Shows the window (and on macOS brings it to the front for a moment).
    void show();
    // Called once the main window has been closed.
    std::function<void()> on_closed;

    // Header and footer.
    void trigger_manual_update_check();
    // The silent check; runs on a background thread and reaches the window
    // only through a posted call, so it holds the window by a guarded handle.
    static void trigger_startup_update_check(QPointer<DesktopGui> gui);
    // Starts the silent check on a background thread.
    void start_silent_update_check();
    void on_window_focus(QObject* target);
    void on_sync_server();
    void on_web_dashboard();

    // The wheel rule: how many units a wheel delta scrolls the list.
    static int wheel_units(int delta, platform::Os os);
    void scroll_canvas(int units);

    // Profile list and status banner.
    void refresh_profiles_ui();
    void update_current_status_label();
    void on_switch(const std::string& profile_key);
    void test_single_ping(const std::string& pid);
    void async_ping_all();

    // Account box, login dialog and key row.
    void update_user_box();
    void do_open_login();
    void on_submit();
    void on_u_enter();
    void on_p_enter();
    void do_logout();
    void on_save_manual_key();
    void on_test_key();

    // Official account manager.
    void open_account_manager();
    void refresh_lb();
    void on_swap_selected();
    void on_save_current();

    // Read access for tests and for the posted results.
    std::string status_text() const;
    std::string key_input_text() const;
    QWidget* login_dialog() const { return login_dialog_; }
    QWidget* account_manager() const { return manager_; }
    const ShownCards& shown_cards() const { return *shown_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    void set_status_var(const std::string& text);
    void on_manual_check_result(const std::optional<UpdateInfo>& info);
    void set_status_colors(const std::string& fg, const std::string& bg);
    void set_ping_text(const std::string& pid, const std::string& text);
    void show_reset_warning(const std::string& reason);
    void set_window_icon();

    void build_header(QVBoxLayout* outer);
    void build_scroll_area(QVBoxLayout* outer);
    void build_footer(QVBoxLayout* outer);
    void build_account_box(QVBoxLayout* inner);
    void build_key_row(QVBoxLayout* inner);

    void clear_profiles_container();
    void add_notice_strip(const std::string& notice);
    void add_custom_card(const ParsedConfig& cfg);
    void add_profile_card(const std::string& id, const Profile& profile, bool active,
                          const ParsedConfig& cfg);

    QPointer<QWidget> root_;
    std::string status_var_;
    QLabel* status_lbl_ = nullptr;
    QLabel* user_status_lbl_ = nullptr;  // shows user_status_var
    QLineEdit* key_input_ = nullptr;     // holds key_input_var
    std::map<std::string, QPointer<QLabel>> ping_vars_;
    QWidget* profiles_container_ = nullptr;
    QVBoxLayout* profiles_layout_ = nullptr;
    double last_cfg_mtime_ = 0.0;

    QScrollArea* scroll_area_ = nullptr;
    DarkButton* login_button_ = nullptr;
    DarkButton* logout_button_ = nullptr;
    DarkButton* reload_button_ = nullptr;

    QPointer<QWidget> login_dialog_;
    QPointer<QLineEdit> user_entry_;
    QPointer<QLineEdit> pass_entry_;

    QPointer<QWidget> manager_;
    QPointer<QListWidget> lb_;

    std::shared_ptr<ShownCards> shown_ = std::make_shared<ShownCards>();
};

}  // namespace vexaro
