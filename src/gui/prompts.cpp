#include "gui/prompts.h"

#include <atomic>

#include <QMessageBox>

#include "gui/theme.h"

namespace vexaro {

namespace {

class MessageBoxPrompts : public Prompts {
  public:
    void show(Kind kind, QWidget* parent, const std::string& title,
              const std::string& text) override {
        const auto icon = kind == Kind::info      ? QMessageBox::Information
                          : kind == Kind::warning ? QMessageBox::Warning
                                                  : QMessageBox::Critical;
        QMessageBox box(icon, qstr(title), qstr(text), QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
};

MessageBoxPrompts g_default;
std::atomic<Prompts*> g_current{nullptr};

}  // namespace

Prompts& prompts() {
    Prompts* p = g_current.load();
    return p ? *p : g_default;
}

void set_prompts(Prompts* replacement) { g_current.store(replacement); }

}  // namespace vexaro
