#include "common/timeouts.h"

#include "common/test_hooks.h"

namespace vexaro {

NetworkTimeouts network_timeouts() {
    if (auto shorter = test_hook(&TestHooks::network_timeouts)) return *shorter;
    return NetworkTimeouts{};
}

}  // namespace vexaro
