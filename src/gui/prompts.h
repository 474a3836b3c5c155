#pragma once

#include <string>

class QWidget;

namespace vexaro {

// Every message box of the desktop windows goes through here. The default
// shows a modal box and waits until the user dismisses it; tests install a
// recorder that answers at once.
class Prompts {
  public:
    enum class Kind { info, warning, error };

    virtual ~Prompts() = default;
    virtual void show(Kind kind, QWidget* parent, const std::string& title,
                      const std::string& text) = 0;

    void info(QWidget* parent, const std::string& title, const std::string& text) {
        show(Kind::info, parent, title, text);
    }
    void warning(QWidget* parent, const std::string& title, const std::string& text) {
        show(Kind::warning, parent, title, text);
    }
    void error(QWidget* parent, const std::string& title, const std::string& text) {
        show(Kind::error, parent, title, text);
    }
};

Prompts& prompts();
// nullptr restores the real message boxes. The caller keeps ownership.
void set_prompts(Prompts* replacement);

}  // namespace vexaro
