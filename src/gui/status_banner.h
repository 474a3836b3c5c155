#pragma once

#include <string>

#include <QLabel>

#include "gui/window_state.h"

namespace vexaro {

// The status banner at the top of the main window: which profile the agent
// runs with, or what the window is busy with.
class StatusBanner : public QLabel {
    Q_OBJECT

  public:
    explicit StatusBanner(QWidget* parent);
    void set_text(const std::string& text);
    const std::string& text_value() const { return text_; }
    void set_colors(const std::string& fg, const std::string& bg);
    // The profile in force, with the colours of its kind.
    void show_state(const WindowState& s);

  private:
    std::string text_;
};

}  // namespace vexaro
