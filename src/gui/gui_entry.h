#pragma once

#include <functional>
#include <string>

#include "platform/system.h"

namespace vexaro {

// Builds the desktop window and runs the event loop on the calling thread
// until the window is closed. start_dashboard is the dashboard button's
// action; the window runs it on a background thread. Throws std::runtime_error, before the toolkit
// is touched, when there is no display to open a window on; other start-up
// failures (for example the first profile refresh) reach the caller too.
void run_desktop_gui(std::function<void()> start_dashboard);

// The check run_desktop_gui makes before the toolkit starts: throws
// std::runtime_error with a message for the user when no display can be
// reached (on Linux: no offscreen platform asked for, and neither a Wayland
// nor an X display, or a local X display whose socket is gone), on the
// system os names (without it, platform::os()).
void ensure_display_available();
void ensure_display_available(platform::Os os);

// A modal error box, for the start-up fallback. Throws when no box can be
// shown (no display).
void show_error_box(const std::string& title, const std::string& text);

}  // namespace vexaro
