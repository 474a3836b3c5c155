#include "platform/process_exit.h"

#include <cstdio>

#include "common/log.h"
#include "common/test_hooks.h"
#include "platform/system.h"

namespace vexaro {

void end_process_now(int code) {
    // A test's hook throws and never returns here.
    if (const auto hook = test_hook(&TestHooks::end_process)) hook(code);
    flush_log();
    std::fflush(stdout);
    std::fflush(stderr);
    platform::exit_now(code);
}

}  // namespace vexaro
