#pragma once

#include <functional>
#include <string>

#include <QFrame>
#include <QPointer>

#include "gui/window_state.h"

class QFont;
class QLabel;
class QWidget;

namespace vexaro {

// A profile member for display: its text, the JSON text of other values, or
// the fallback when it is absent or null.
std::string shown_or(const EntryText& member, const std::string& fallback);

// The frame every card of the list is drawn in: named, coloured, with a
// vertical layout of the list's margins.
void dress_card(QFrame* card, const std::string& name, const std::string& bg,
                const std::string& border);
QFrame* make_card(QWidget* parent, const std::string& name, const std::string& bg,
                  const std::string& border);
QLabel* padded_label(QWidget* parent, const std::string& text, const QFont& font,
                     const std::string& fg, const std::string& bg, int padx, int pady,
                     const std::string& name);

// One profile's card: badge, probe result, name, description, model line and
// its buttons. It owns the label its probe's result is shown in.
class ProfileCard : public QFrame {
    Q_OBJECT

  public:
    struct Actions {
        std::function<void()> test_ping;
        std::function<void()> on_switch;
        std::function<void()> open_manager;
    };
    ProfileCard(QWidget* parent, const std::string& id, const ProfileView& profile, bool active,
                const ParsedConfig& cfg, Actions actions);

    void set_ping_text(const std::string& text);

  private:
    Actions actions_;
    QPointer<QLabel> ping_;
};

}  // namespace vexaro
