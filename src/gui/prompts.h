#pragma once

#include <functional>
#include <string>

#include "common/seam.h"

class QWidget;

namespace vexaro {

enum class MessageBoxKind { info, warning, error, question };

// Every message box of the desktop windows goes through here. It shows a
// modal box and waits until the user dismisses it, unless a test installed a
// recorder that answers at once (message_box_seam, question_box_seam below).
class Prompts {
  public:
    using Kind = MessageBoxKind;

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
    // A yes/no question; true for yes. Closing the box answers no.
    virtual bool ask(QWidget* parent, const std::string& title, const std::string& text) = 0;
};

Prompts& prompts();

// Answers a message box at once instead of showing it.
extern Seam<std::function<void(MessageBoxKind, QWidget* parent, const std::string& title,
                               const std::string& text)>>& message_box_seam;
// Answers a yes/no question at once (true for yes).
extern Seam<std::function<bool(QWidget* parent, const std::string& title,
                               const std::string& text)>>& question_box_seam;

}  // namespace vexaro
