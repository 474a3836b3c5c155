#include "platform/window.h"

namespace vexaro::platform {

// The window manager decorates windows here, after the user's own theme.
bool use_dark_title_bar(std::uintptr_t native_window) {
    if (const auto hook = dark_title_bar_seam.get()) return hook(native_window);
    return false;
}

}  // namespace vexaro::platform
