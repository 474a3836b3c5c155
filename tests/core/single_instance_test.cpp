// The single window's address on POSIX: who holds it, a socket left by a
// crash, and a later start's request reaching the holder's thread.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/single_instance.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;
using platform::InstanceClaim;
using Status = InstanceClaim::Status;
using test::SandboxTest;

// Counts the requests the holder's thread took, for the test to wait on.
struct Requests {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
    std::thread::id thread;

    std::function<void()> hook() {
        return [this] {
            std::lock_guard lock(mu);
            ++count;
            thread = std::this_thread::get_id();
            cv.notify_all();
        };
    }
};

TEST_F(SandboxTest, OneHolderPerAddressAndALaterStartReachesIt) {
    const std::string first = (sandbox.temp_dir() / "one.sock").string();
    const std::string second = (sandbox.temp_dir() / "two.sock").string();
    Requests one;
    Requests two;

    auto a = platform::claim_instance(first, one.hook());
    ASSERT_EQ(a.status, Status::owner) << a.error;
    ASSERT_NE(a.owner, nullptr);
    auto again = platform::claim_instance(first, nullptr);
    EXPECT_EQ(again.status, Status::another_running);
    EXPECT_EQ(again.owner, nullptr);
    // Another name is another program's: no interference.
    auto b = platform::claim_instance(second, two.hook());
    ASSERT_EQ(b.status, Status::owner) << b.error;

    // The answer comes once the holder has taken the request, on its own thread.
    EXPECT_TRUE(platform::notify_running_instance(first));
    EXPECT_TRUE(platform::notify_running_instance(first));
    {
        std::lock_guard lock(one.mu);
        EXPECT_EQ(one.count, 2);
        EXPECT_NE(one.thread, std::this_thread::get_id());
    }
    {
        std::lock_guard lock(two.mu);
        EXPECT_EQ(two.count, 0);
    }
    EXPECT_EQ(test::mode_of(first) & 077, 0u) << "the socket is the user's alone";

    // Once the holder has gone, nobody answers and the address is free again.
    a.owner.reset();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(platform::notify_running_instance(first));
    auto after = platform::claim_instance(first, nullptr);
    EXPECT_EQ(after.status, Status::owner) << after.error;
}

TEST_F(SandboxTest, ASocketLeftByACrashDoesNotBlockTheNextStart) {
    // What a holder killed outright leaves: the socket file, nobody listening.
    const std::string address = (sandbox.temp_dir() / "stale.sock").string();
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::strncpy(sa.sun_path, address.c_str(), sizeof sa.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
        ::close(fd);
    }
    test::write_bytes(address + ".lock", "");
    ASSERT_TRUE(fs::exists(address));
    EXPECT_FALSE(platform::notify_running_instance(address)) << "nobody answers there";

    Requests requests;
    auto claim = platform::claim_instance(address, requests.hook());
    ASSERT_EQ(claim.status, Status::owner) << claim.error;
    EXPECT_TRUE(platform::notify_running_instance(address));
    std::lock_guard lock(requests.mu);
    EXPECT_EQ(requests.count, 1);
}

TEST_F(SandboxTest, AnAddressThatCannotBeUsedIsUnavailableNotAnotherRunning) {
    const std::string too_long = (sandbox.temp_dir() / std::string(200, 'x')).string();
    const std::string no_folder = (sandbox.temp_dir() / "missing" / "a.sock").string();
    for (const auto& address : {std::string(), too_long, no_folder}) {
        SCOPED_TRACE(address);
        const auto claim = platform::claim_instance(address, nullptr);
        EXPECT_EQ(claim.status, Status::unavailable);
        EXPECT_FALSE(claim.error.empty());
        EXPECT_FALSE(platform::notify_running_instance(address));
    }
}

TEST_F(SandboxTest, TheAddressLivesInAFolderOnlyTheUserMayEnter) {
    // Without a runtime folder: one of its own in the temporary folder.
    sandbox.set_env("XDG_RUNTIME_DIR", std::nullopt);
    const std::string address = platform::instance_address("window");
    const fs::path folder = sandbox.temp_dir() / ("vexaro-" + std::to_string(::getuid()));
    EXPECT_EQ(address, (folder / "vexaro-window.sock").string());
    EXPECT_EQ(test::mode_of(folder) & 0777, 0700u);

    // A runtime folder others may enter is passed over for that one.
    const fs::path shared = sandbox.root() / "runtime";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 0755);
    sandbox.set_env("XDG_RUNTIME_DIR", shared.string());
    EXPECT_EQ(platform::instance_address("window"), address);
    ::chmod(shared.c_str(), 0700);
    EXPECT_EQ(platform::instance_address("window"), (shared / "vexaro-window.sock").string());

    // A folder of that name made open by someone else is never used.
    sandbox.set_env("XDG_RUNTIME_DIR", std::nullopt);
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(platform::instance_address("window"), "");
}

}  // namespace
}  // namespace vexaro
