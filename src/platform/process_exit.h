#pragma once

namespace vexaro {

// Ends the process at once with code, after flushing the log: no shutdown
// handlers, no waiting for other threads. Tests install a hook that throws
// instead (TestHooks::end_process), so the path can be exercised in-process.
[[noreturn]] void end_process_now(int code);

}  // namespace vexaro
