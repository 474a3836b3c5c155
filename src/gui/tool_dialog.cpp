/*
 * Builds the common parts of the tool dialogs: the caller passes an already created widget, gets
 * back a vertical layout with the heading in it, fills that and adds the close button itself.
 */
#include "gui/tool_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "gui/dark_button.h"
#include "gui/theme.h"

namespace vexaro {

QVBoxLayout* frame_tool_dialog(QWidget* dialog, const char* name, const std::string& title,
                               QSize size, const std::string& heading, const char* heading_name) {
    // The same name must go to raise_open_dialog, which finds an open dialog by it.
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(qstr(title));
    dialog->resize(size);
    fill_window_background(dialog);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    auto* label = make_label(dialog, heading, ui_font(12, true), "#ffffff", c_bg, heading_name);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return layout;
}

DarkButton* make_close_button(QWidget* dialog, const char* name) {
    // Built but not placed: the caller adds it to a layout. The command may hold the bare dialog
    // pointer because the button is the dialog's child and goes with it.
    auto* button = new DarkButton(dialog, {{"text", "Đóng"},
                                           {"font", ui_font(9)},
                                           {"fg", c_muted},
                                           {"bg", c_card},
                                           {"activebackground", "#475569"},
                                           {"padx", 10},
                                           {"pady", 5},
                                           {"cursor", "hand2"},
                                           {"command", [dialog] { dialog->close(); }}});
    button->setObjectName(name);
    return button;
}

}  // namespace vexaro
