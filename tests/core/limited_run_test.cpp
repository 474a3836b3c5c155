#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vexaro {
namespace {

// A program that floods its output keeps only the start of it, and still runs
// to its end: were the rest left unread it would stall on a full pipe until
// the limit cut it off, and its exit code would be lost.
TEST(LimitedRun, FloodIsCappedAndTheExitCodeStillArrives) {
    const auto run = platform::run_process_limited(
        {"sh", "-c", "head -c 4000000 /dev/zero | tr '\\000' x; echo; echo tail >&2; exit 7"},
        std::chrono::seconds(60));
    ASSERT_TRUE(run.has_value()) << "the flooding program was cut off by the limit";
    EXPECT_EQ(run->exit_code, 7);
    EXPECT_EQ(run->output, std::string(platform::limited_output_cap, 'x'));
}

}  // namespace
}  // namespace vexaro
