#pragma once

#include <QObject>
#include <QPointer>

#include "platform/platform.h"

class QEvent;
class QScrollArea;

namespace vexaro {

// The window's wheel: wherever the pointer is, it scrolls the profile list,
// unless the pointer is over a box of its own that can scroll (the changelog,
// the account list). Installed on the application, since a wheel event goes
// to the widget under the pointer, not to the list.
class WheelRouter : public QObject {
    Q_OBJECT

  public:
    explicit WheelRouter(QScrollArea* canvas, QObject* parent = nullptr);

    // The wheel rule: how many units a wheel delta scrolls the list.
    static int wheel_units(int delta, platform::Os os);
    void scroll(int units);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool scrolls_under_pointer(QObject* watched, QEvent* event) const;

    QPointer<QScrollArea> canvas_;
};

}  // namespace vexaro
