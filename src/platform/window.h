#pragma once

#include <cstdint>
#include <functional>

#include "common/seam.h"

// What the system draws round the program's windows.
namespace vexaro::platform {

// Asks the system to draw a top-level window's title bar and frame dark, to
// match the program's dark theme whatever the user's system theme is. The
// handle is the window's native one (Qt's winId()). Windows 10 1809 and
// later honour it; elsewhere, and on older Windows, nothing happens. Never
// fails; true when the system took the request.
bool use_dark_title_bar(std::uintptr_t native_window);

// Called instead of asking the system, with the window's handle.
extern Seam<std::function<bool(std::uintptr_t)>>& dark_title_bar_seam;

}  // namespace vexaro::platform
