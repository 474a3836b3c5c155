/*
 * Pings catalogue entries that each lead to one kind of outcome and checks the ok flag and the
 * text shown to the user. SetUp registers the relay's routes and starts it before it writes the
 * catalogue, because the endpoints are built from the relay's base URL. The tests fetch the
 * effective profiles, ping one by id, and read the relay's recorded requests to see what went out.
 * Latency rounding is checked separately, without a server.
 */
#include <gtest/gtest.h>

#include <regex>

#include "common/json_file.h"
#include "common/text.h"
#include "profiles/probe.h"
#include "support/service_fixture.h"
#include "support/version.h"

namespace vexaro {
namespace {

using test::FakeHttpsServer;
using test::ToolServerTest;

class ProbeTest : public ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        relay.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1 << 20, 'x'), "text/plain");
        });
        relay.server().Get(
            "/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        relay.server().Get(
            "/locked", [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
        // The target answers 404, so a ping that follows the redirect reports HTTP 404; the
        // "moved" case expects that final status rather than the redirect's own.
        relay.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/missing");
        });
        // The handler calls hang() and sets no answer, so this case can only end by the client
        // giving up; it must then read the same as a refused connection.
        relay.server().Get("/silent",
                           [this](const httplib::Request&, httplib::Response&) { relay.hang(); });
        relay.start();
        const auto base = relay.base_url();
        tool.set_catalogue(Json::parse(R"({"servers": {
            "official": {"name": "Gốc"},
            "ok": {"name": "OK", "endpoint": ")" +
                                       base + R"(/ok"},
            "missing": {"name": "Missing", "endpoint": ")" +
                                       base + R"(/missing"},
            "locked": {"name": "Locked", "endpoint": ")" +
                                       base + R"(/locked"},
            "moved": {"name": "Moved", "endpoint": ")" +
                                       base + R"(/moved"},
            "silent": {"name": "Silent", "endpoint": ")" +
                                       base + R"(/silent"},
            "down": {"name": "Down", "endpoint": "https://127.0.0.1:1/"},
            "caps": {"name": "Caps", "endpoint": "HTTPS://example.invalid"},
            "ftp": {"name": "Ftp", "endpoint": "ftp://example.invalid"}
        }})"));
    }
    FakeHttpsServer relay;
};

TEST_F(ProbeTest, OutcomesAsShownToTheUser) {
    struct Case {
        const char* id;
        bool ok;
        const char* pattern;
    } cases[] = {
        {"nope", false, "Không tồn tại"},
        {"official", true, "🟢 OpenAI OAuth \\(Sẵn sàng\\)"},
        {"ok", true, "🟢 [0-9]+ms \\(OK 200\\)"},
        {"missing", true, "🟢 [0-9]+ms \\(HTTP 404\\)"},
        {"locked", true, "🟢 [0-9]+ms \\(HTTP 401\\)"},
        {"moved", true, "🟢 [0-9]+ms \\(HTTP 404\\)"},
        {"down", false, "🔴 Mất kết nối"},
        {"silent", false, "🔴 Mất kết nối"},
        {"caps", false, "Cấu hình thiếu URL"},
        {"ftp", false, "Cấu hình thiếu URL"},
    };
    // regex_match must cover the whole status, so stray text before the mark or after the closing
    // bracket fails the case. Only the digits of the latency are left open.
    for (const auto& c : cases) {
        const auto r = ping_endpoint(RemoteConfigManager::fetch_effective_profiles(), c.id);
        EXPECT_EQ(r.ok, c.ok) << c.id;
        EXPECT_TRUE(std::regex_match(r.status, std::regex(c.pattern))) << c.id << ": " << r.status;
    }
    for (const auto& req : relay.requests()) {
        EXPECT_EQ(req.header("User-Agent"), "Vexaro/" + test::kVersion);
        EXPECT_FALSE(req.has_header("Authorization"));
    }
}

TEST_F(ProbeTest, OfficialSendsNothingToARelay) {
    ping_endpoint(RemoteConfigManager::fetch_effective_profiles(), "official");
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(ProbeTest, OfflineCatalogueKnowsOnlyOfficial) {
    make_tool_server_unreachable();
    EXPECT_EQ(ping_endpoint(RemoteConfigManager::fetch_effective_profiles(), "ok").status,
              "Không tồn tại");
    EXPECT_TRUE(ping_endpoint(RemoteConfigManager::fetch_effective_profiles(), "official").ok);
}

TEST(LatencyRounding, HalvesGoToEven) {
    // 12.5, 13.5 and 0.5 are exact in binary, so they are true ties and go to 12, 14 and 0. 13.49
    // is no tie and goes to the nearest integer, 13.
    EXPECT_EQ(round_half_even(12.5), 12);
    EXPECT_EQ(round_half_even(13.5), 14);
    EXPECT_EQ(round_half_even(13.49), 13);
    EXPECT_EQ(round_half_even(0.5), 0);
}

}  // namespace
}  // namespace vexaro
