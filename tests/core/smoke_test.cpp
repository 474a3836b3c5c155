/*
 * Checks the basics the larger tests rest on: the configuration and log paths lie inside the
 * sandbox, and the HTTPS client can fetch from the local fake server, whose route is registered
 * before it starts and whose base URL is read afterwards.
 */
#include <gtest/gtest.h>

#include "common/http.h"
#include "common/settings.h"
#include "support/fake_https.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

using test::FakeHttpsServer;
using test::SandboxTest;

TEST_F(SandboxTest, LocationsFollowCodexHome) {
    EXPECT_EQ(locations().CONFIG_PATH, sandbox.codex_dir() / "config.toml");
    EXPECT_EQ(locations().LOG_PATH, sandbox.temp_dir() / "vexaro.log");
}

TEST_F(SandboxTest, HttpsClientTalksToFakeServer) {
    FakeHttpsServer fake;
    fake.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hi", "text/plain");
    });
    fake.start();
    HttpRequest req;
    req.url = fake.base_url() + "/hello";
    req.timeout = std::chrono::milliseconds(3500);
    auto resp = http_send(req);
    EXPECT_TRUE(resp.ok()) << resp.failure();
    EXPECT_EQ(resp.body, "hi");
}

}  // namespace
}  // namespace vexaro
