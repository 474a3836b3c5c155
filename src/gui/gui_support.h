#pragma once

#include <functional>

#include "common/seam.h"

class QWidget;

namespace vexaro {

// Runs one event handler, timer action or posted call. A failure ends that
// handler only: it goes to standard error (and the log) and the window stays
// usable.
void run_guarded(const std::function<void()>& fn) noexcept;

// Queues fn onto the UI thread's event loop. Safe from any thread; fn runs
// later, on the UI thread, guarded.
void post_to_ui(std::function<void()> fn);

// Starts work on a detached thread that never keeps the process alive. Tests
// install a launcher of their own (background_launcher_seam) so they can
// wait for the work or hold it.
void run_in_background(std::function<void()> work);
extern Seam<std::function<void(std::function<void()>)>>& background_launcher_seam;

// Moves a window so it sits in the middle of its screen, using its actual
// size; on a screen smaller than the window the position is negative.
void center_on_screen(QWidget* window);

}  // namespace vexaro
