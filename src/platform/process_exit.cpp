#include "platform/process_exit.h"

#include <cstdio>

#include "common/log.h"
#include "platform/system.h"

namespace vexaro {

VEXARO_SEAM(Seam<std::function<void(int)>>, end_process_seam);

void end_process_now(int code) {
    // A test's hook throws and never returns here.
    if (const auto hook = end_process_seam.get()) hook(code);
    flush_log();
    std::fflush(stdout);
    std::fflush(stderr);
    platform::exit_now(code);
}

}  // namespace vexaro
