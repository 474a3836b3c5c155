/*
 * Shows modal message boxes and yes/no questions through one shared object. Each call first looks
 * for a function installed in its seam and, if there is one, lets it take the place of the box;
 * otherwise a QMessageBox runs its own event loop until it is dismissed. Callers reach the object
 * through prompts() and need not know which of the two happened.
 */
#include "gui/prompts.h"

#include <QMessageBox>

#include "gui/theme.h"

namespace vexaro {

VEXARO_SEAM(
    Seam<std::function<void(MessageBoxKind, QWidget*, const std::string&, const std::string&)>>,
    message_box_seam);
VEXARO_SEAM(Seam<std::function<bool(QWidget*, const std::string&, const std::string&)>>,
            question_box_seam);

namespace {

class MessageBoxPrompts : public Prompts {
  public:
    void show(Kind kind, QWidget* parent, const std::string& title,
              const std::string& text) override {
        if (const auto recorder = message_box_seam.get()) {
            recorder(kind, parent, title, text);
            return;
        }
        const auto icon = kind == Kind::info      ? QMessageBox::Information
                          : kind == Kind::warning ? QMessageBox::Warning
                                                  : QMessageBox::Critical;
        QMessageBox box(icon, qstr(title), qstr(text), QMessageBox::Ok, parent);
        // Without this Qt guesses the format, and text that looks like markup would be rendered
        // instead of shown literally.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    bool ask(QWidget* parent, const std::string& title, const std::string& text) override {
        if (const auto answer = question_box_seam.get()) return answer(parent, title, text);
        QMessageBox box(QMessageBox::Question, qstr(title), qstr(text),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setTextFormat(Qt::PlainText);
        // Enter answers no unless the user moves to Yes, so a question is not confirmed by
        // accident.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
};

MessageBoxPrompts g_message_boxes;

}  // namespace

Prompts& prompts() { return g_message_boxes; }

}  // namespace vexaro
