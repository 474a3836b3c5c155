#include "common/timeouts.h"

#include <mutex>

namespace vexaro {

namespace {
std::mutex g_mu;
NetworkTimeouts g_limits;
}  // namespace

NetworkTimeouts network_timeouts() {
    std::lock_guard lock(g_mu);
    return g_limits;
}

void set_network_timeouts_for_tests(const NetworkTimeouts& limits) {
    std::lock_guard lock(g_mu);
    g_limits = limits;
}

}  // namespace vexaro
