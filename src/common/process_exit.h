#pragma once

#include <functional>

namespace vexaro {

// Ends the process at once with code, after flushing the log: no shutdown
// handlers, no waiting for other threads. Tests install a hook that throws
// instead, so the path can be exercised in-process.
[[noreturn]] void end_process_now(int code);
void set_end_process_hook_for_tests(std::function<void(int)> hook);

}  // namespace vexaro
