#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "common/seam.h"
#include "gui/window_state.h"

class QAction;
class QMenu;

namespace vexaro {

// One profile as the tray's menu lists it.
struct TrayEntry {
    std::string id;
    std::string name;
    bool active = false;
    // Why the user may not switch to it, in the switch's own words; "" when
    // they may.
    std::string refusal;
};

// What the tray shows: the catalogue's profiles in its order and the
// tooltip naming the one in force.
struct TrayView {
    std::vector<TrayEntry> entries;
    std::string tooltip;

    bool same_items(const TrayView& other) const;
};

// The view of a catalogue snapshot and the profile in force. Makes no
// request and reads no file.
TrayView tray_view(const EffectiveProfiles& effective, const ActiveProfileSummary& active);
TrayView tray_view(const WindowState& state);

// The tray icon's menu, a class of its own so it can be driven where the
// system has no tray (and offscreen, in tests): the profiles with the one in
// force checked, then the window, the health check, the keep-in-tray choice
// and quitting. It only shows and asks; the window does the work.
//
// While the menu is open it is never rebuilt: an answer with the same
// profiles only changes their check marks, texts and states in place, and
// one with other profiles waits until the menu closes. The item under the
// pointer is then always the one the user aimed at.
class TrayMenu : public QObject {
    Q_OBJECT

  public:
    explicit TrayMenu(QObject* parent = nullptr);
    ~TrayMenu() override;
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    QMenu* menu() const { return menu_; }

    void show_view(const TrayView& view);
    // While an operation runs, no second one may start from here either.
    void set_busy(bool busy);
    // The keep-in-tray item's check mark, set without asking for a change.
    void set_keep_in_tray(bool on);

    // What the menu shows now, and what waits for it to close.
    const TrayView& view() const { return shown_; }
    bool has_pending() const { return pending_.has_value(); }
    QString tooltip() const;
    QAction* profile_action(const std::string& id) const;

  signals:
    // The menu is about to open: time to fetch afresh.
    void opening();
    void switch_requested(const QString& id);
    void open_requested();
    void check_requested();
    void keep_in_tray_changed(bool on);
    void quit_requested();
    void tooltip_changed(const QString& text);

  private:
    void rebuild();
    void update_in_place();
    void dress(QAction* action, const TrayEntry& entry) const;
    void on_closed();

    QMenu* menu_ = nullptr;
    QAction* first_fixed_ = nullptr;
    QAction* keep_ = nullptr;
    std::map<std::string, QAction*> profile_actions_;
    QAction* placeholder_ = nullptr;
    TrayView shown_;
    std::optional<TrayView> pending_;
    bool busy_ = false;
};

// Stands in for the system's tray where there is none (offscreen, in tests):
// with it set, the window behaves as if a tray were there, makes no icon of
// its own, and hands each notification here instead of showing it.
extern Seam<std::function<void(const std::string& title, const std::string& text)>>&
    tray_notification_seam;

}  // namespace vexaro
