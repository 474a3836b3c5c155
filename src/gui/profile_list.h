#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <QPointer>
#include <QWidget>

#include "gui/profile_card.h"
#include "gui/window_state.h"

class QVBoxLayout;

namespace vexaro {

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

// The lower part of the scroll area: notice strip, custom card and one card
// per usable profile, with the probes of the cards.
class ProfileList : public QWidget {
    Q_OBJECT

  public:
    struct Actions {
        std::function<void(const std::string& id)> on_switch;
        std::function<void()> open_manager;
    };
    ProfileList(QWidget* parent, Actions actions);

    // Until the first catalogue arrives.
    void show_placeholder();
    void clear();
    // Rebuilds the list from the state, in catalogue order.
    void rebuild(const WindowState& s);

    // A card's own probe asks the server for the catalogue afresh; the probes
    // of all cards belong to the refresh that built them and use its snapshot.
    void test_single_ping(const std::string& pid);
    void async_ping_all();
    const ShownCards& shown() const { return *shown_; }

  private:
    void set_ping_text(const std::string& pid, const std::string& text);
    void add_notice_strip(const std::string& notice);
    void add_custom_card(const ParsedConfig& cfg);
    void add_profile_card(const std::string& id, const ProfileView& profile, bool active,
                          const ParsedConfig& cfg);

    Actions actions_;
    QVBoxLayout* layout_ = nullptr;
    std::map<std::string, QPointer<ProfileCard>> cards_;
    std::shared_ptr<ShownCards> shown_ = std::make_shared<ShownCards>();
    // The profiles of the last rebuild, for its probes.
    std::shared_ptr<const EffectiveProfiles> profiles_ =
        std::make_shared<const EffectiveProfiles>();
};

}  // namespace vexaro
