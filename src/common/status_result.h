#pragma once

#include <optional>
#include <string>
#include <utility>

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

// A result without the key check's count and latency.
inline StatusResult status_result(bool ok, std::string status) {
    StatusResult r;
    r.ok = ok;
    r.status = std::move(status);
    return r;
}

}  // namespace vexaro
