#include "platform/window.h"

#include <windows.h>

#include <dwmapi.h>

namespace vexaro::platform {

bool use_dark_title_bar(std::uintptr_t native_window) {
    if (const auto hook = dark_title_bar_seam.get()) return hook(native_window);
    const auto window = reinterpret_cast<HWND>(native_window);
    if (window == nullptr) return false;
    // DWMWA_USE_IMMERSIVE_DARK_MODE: 20 since Windows 10 20H1; the builds
    // 1809 to 1909 knew it as 19 before it was documented. Older systems
    // refuse both and keep their light frame.
    const BOOL dark = TRUE;
    for (const DWORD attribute : {DWORD{20}, DWORD{19}}) {
        if (SUCCEEDED(::DwmSetWindowAttribute(window, attribute, &dark, sizeof dark))) return true;
    }
    return false;
}

}  // namespace vexaro::platform
