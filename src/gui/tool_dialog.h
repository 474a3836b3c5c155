#pragma once

#include <string>

#include <QSize>
#include <QWidget>

class QVBoxLayout;

namespace vexaro {

class DarkButton;

// The frame the window's tool dialogs share (the health check, the linked
// homes): a dark window over the main one that holds the user's attention
// until closed, deleted once closed, with its heading on top. Returns the
// layout the dialog fills below the heading.
QVBoxLayout* frame_tool_dialog(QWidget* dialog, const char* name, const std::string& title,
                               QSize size, const std::string& heading, const char* heading_name);

// The quiet "Đóng" button of such a dialog.
DarkButton* make_close_button(QWidget* dialog, const char* name);

// The dialog of that name open over root, raised, or nullptr when there is
// none (a closed one waits hidden for its deletion and does not count).
template <class Dialog>
Dialog* raise_open_dialog(QWidget* root, const char* name) {
    if (!root) return nullptr;
    auto* open = root->findChild<Dialog*>(name, Qt::FindDirectChildrenOnly);
    if (!open || !open->isVisible()) return nullptr;
    open->raise();
    open->activateWindow();
    return open;
}

}  // namespace vexaro
