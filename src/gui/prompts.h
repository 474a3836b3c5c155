#pragma once

#include <string>

#include "common/test_hooks.h"

class QWidget;

namespace vexaro {

// Every message box of the desktop windows goes through here. It shows a
// modal box and waits until the user dismisses it, unless a test installed a
// recorder that answers at once (TestHooks::message_box, TestHooks::question_box).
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

}  // namespace vexaro
