/*
 * Ends the process along one path: an installed hook runs first, then the log and both standard
 * streams are flushed, then the platform exit is called.
 */
#include "common/process_exit.h"

#include <cstdio>
#include <mutex>

#include "common/log.h"
#include "common/platform.h"

namespace vexaro {

namespace {
std::mutex g_mu;
std::function<void(int)> g_hook;
}  // namespace

void end_process_now(int code) {
    std::function<void(int)> hook;
    {
        std::lock_guard lock(g_mu);
        // Copied out so the hook runs with g_mu released.
        hook = g_hook;
    }
    if (hook) hook(code);  // a test hook throws and never returns here
    flush_log();
    std::fflush(stdout);
    std::fflush(stderr);
    platform::exit_now(code);
}

void set_end_process_hook_for_tests(std::function<void(int)> hook) {
    std::lock_guard lock(g_mu);
    g_hook = std::move(hook);
}

}  // namespace vexaro
