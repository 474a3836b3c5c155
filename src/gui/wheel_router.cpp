/*
 * Watches the application's wheel events and turns those that no inner scrollable box would use
 * into steps of the list's scroll bar.
 */
#include "gui/wheel_router.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include "gui/gui_support.h"

namespace vexaro {

WheelRouter::WheelRouter(QScrollArea* canvas, QObject* parent) : QObject(parent), canvas_(canvas) {}

int WheelRouter::wheel_units(int delta, platform::Os os) {
    // Qt's delta is positive when scrolling up while a scroll bar's value grows downwards, hence
    // the minus: on macOS 3 gives -3, elsewhere 240 gives -2 and 60 gives 0.
    if (os == platform::Os::macos) return -delta;
    return -(delta / 120);  // truncates toward zero: small deltas scroll nothing
}

void WheelRouter::scroll(int units) {
    if (!canvas_ || units == 0) return;
    QScrollBar* bar = canvas_->verticalScrollBar();
    const int visible = canvas_->viewport()->height();
    // One unit is a tenth of the visible height: -2 units at 600 px move up by 120, and setValue
    // clamps at the ends.
    bar->setValue(bar->value() + units * visible / 10);
}

bool WheelRouter::scrolls_under_pointer(QObject* watched, QEvent* event) const {
    // A box of its own that can scroll (the changelog, the account list)
    // takes the wheel; everything else hands it to the list.
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const bool vertical = wheel->angleDelta().y() != 0;
    for (auto* w = qobject_cast<QWidget*>(watched); w; w = w->parentWidget()) {
        // Tested before the cast, since the list is itself a scroll area.
        if (w == canvas_) return false;
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area) continue;
        const QScrollBar* bar = vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
        return bar && bar->maximum() > bar->minimum();
    }
    return false;
}

bool WheelRouter::eventFilter(QObject* watched, QEvent* event) {
    // A wheel event also passes through the window object, which is no widget; consuming it there
    // would keep it from the widget under the pointer.
    if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
    if (scrolls_under_pointer(watched, event)) return false;
    run_guarded([&] {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        scroll(wheel_units(wheel->angleDelta().y(), platform::os()));
    });
    return true;
}

}  // namespace vexaro
