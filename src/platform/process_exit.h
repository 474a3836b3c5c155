#pragma once

#include <functional>

#include "common/seam.h"

namespace vexaro {

// Ends the process at once with code, after flushing the log: no shutdown
// handlers, no waiting for other threads. Tests install a hook that throws
// instead (end_process_seam), so the path can be exercised in-process.
[[noreturn]] void end_process_now(int code);
// Called instead of ending the process; it throws.
extern Seam<std::function<void(int code)>>& end_process_seam;

}  // namespace vexaro
