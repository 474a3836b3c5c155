#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/fake_https.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

// Detached probe and update threads may still be inside a transfer, or
// logging, while the process runs its exit handlers. The HTTP client's
// shared connections and the log must then still be there.
TEST(ProcessExit, HttpClientAndLogOutliveStaticDestruction) {
    test::Sandbox sandbox;
    test::FakeHttpsServer server(test::test_pki(), /*keep_alive=*/true);
    server.server().set_keep_alive_timeout(60);
    server.server().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    server.start();
    const auto log = sandbox.temp_dir() / "exit_runner.log";
    const auto run = platform::run_process(
        {VEXARO_EXIT_RUNNER, server.base_url() + "/ping", log.string()}, true);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("early 200"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("late 200"), std::string::npos) << run.output;
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].remote_port, reqs[1].remote_port)
        << "the late request found the shared connection cache still alive";
    const auto text = test::read_bytes(log);
    EXPECT_NE(text.find("exit_runner: early record"), std::string::npos);
    EXPECT_NE(text.find("exit_runner: late record"), std::string::npos);
}

}  // namespace
}  // namespace vexaro
