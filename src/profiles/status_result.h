#pragma once

#include <optional>
#include <string>

namespace vexaro {

// Outcome of an endpoint probe or a key check: whether it worked, and the
// text shown to the user. A successful key check also carries the model
// count and the latency.
struct StatusResult {
    bool ok = false;
    std::string status;
    std::optional<long long> count;
    std::optional<long long> latency;
};

}  // namespace vexaro
