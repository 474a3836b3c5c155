/*
 * Answers each limit lookup from the seam's value first, else from freshly built defaults.
 */
#include "common/timeouts.h"

namespace vexaro {

VEXARO_SEAM(Seam<std::optional<NetworkTimeouts>>, network_timeouts_seam);

NetworkTimeouts network_timeouts() {
    if (auto shorter = network_timeouts_seam.get()) return *shorter;
    return NetworkTimeouts{};
}

}  // namespace vexaro
