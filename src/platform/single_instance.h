#pragma once

#include <functional>
#include <memory>
#include <string>

// One window per user: the first start holds an address that later starts
// reach to ask it to come forward. Nothing leaves the machine: a Unix-domain
// socket in a folder only the user may enter, or a named pipe that refuses
// remote clients.
namespace vexaro::platform {

// The address of the program named `name` for the user this process runs
// as: on POSIX a socket path in a user-private folder ($XDG_RUNTIME_DIR, else
// a vexaro-UID folder of mode 0700 in the temporary folder); on Windows a
// pipe name carrying the user's SID and the logon session. "" when no safe
// address can be made (the folder is someone else's, say).
std::string instance_address(const std::string& name);

// The first start's hold on an address. While it lives, a thread of its own
// answers each later start and calls on_request there (not on the caller's
// thread: hand it on with a queued call). Destruction stops the thread and
// frees the address.
class InstanceOwner {
  public:
    virtual ~InstanceOwner() = default;
};

struct InstanceClaim {
    enum class Status {
        owner,            // the address is ours; `owner` holds it
        another_running,  // another process holds it
        unavailable,      // neither: no address could be made or listened on
    };
    Status status = Status::unavailable;
    std::unique_ptr<InstanceOwner> owner;
    std::string error;  // why, for the log, when unavailable
};

// Claims the address. A socket left behind by a process that ended without
// cleaning up is taken over; only a live holder makes it another's. Never
// throws.
InstanceClaim claim_instance(const std::string& address, std::function<void()> on_request);

// Asks the holder of the address to come forward. True once it has answered
// that it took the request; false when nobody holds the address or the holder
// did not answer within a few seconds. Never throws.
bool notify_running_instance(const std::string& address);

}  // namespace vexaro::platform
