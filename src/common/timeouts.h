#pragma once
// The time limits of the network clients, in one place. The program uses the
// defaults below; the network-fault tests shorten them so that every limit is
// still seen to end a stalled exchange without the suite waiting it out.
#include <chrono>
#include <optional>

#include "common/seam.h"

namespace vexaro {

struct NetworkTimeouts {
    using ms = std::chrono::milliseconds;
    ms catalogue{3500};              // the whole catalogue request
    ms sign_in{8000};                // the account service's sign-in
    ms token_list{6000};             // listing the account's keys
    ms token_create{6000};           // creating a key
    ms tool_sign_in{5000};           // the tool server's sign-in
    ms key_check{6000};              // the key check's model list
    ms update_check_silence{5000};   // update check: connect, and each read
    ms update_check_ceiling{20000};  // update check: the whole exchange
    ms download_silence{45000};      // release and signature: connect, and each read
};

// The limits in force: the defaults unless a test replaced them
// (network_timeouts_seam).
NetworkTimeouts network_timeouts();
// Shorter limits, so a stalled exchange is seen to end without waiting.
extern Seam<std::optional<NetworkTimeouts>>& network_timeouts_seam;

}  // namespace vexaro
