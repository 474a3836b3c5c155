// How many catalogue requests each console action makes: one per action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codex/switcher.h"
#include "in_process.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::ToolServerTest;

class ConsoleRequestCountTest : public ToolServerTest {};

TEST_F(ConsoleRequestCountTest, EachActionFetchesTheCatalogueOnce) {
    tool.set_update_reply(200, R"({"success": true, "latest_version": "0.0.1"})");
    // Nothing listens at the relay's address: its probe fails at once.
    tool.set_catalogue(test::FakeToolServer::sample_catalogue("https://127.0.0.1:1"));
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::size_t requests;
    } cases[] = {
        {{"--status"}, "", 1},
        {{"status"}, "", 1},
        {{"status", "--json"}, "", 1},
        {{"list"}, "", 1},
        {{"probe"}, "", 1},
        {{"--cli"}, "0\n", 1},  // the screen alone
        {{"--cli"}, "p\n", 2},  // the screen, then the probes as an action of their own
        {{"--cli"}, "1\n", 2},  // the screen, then the switch
        {{"switch", "relay"}, "", 1},
        {{"key", "set", "sk-hand"}, "", 0},  // relay or official is told without the catalogue
        {{"logout"}, "", 1},                 // fetched once the credentials are gone
    };
    for (const auto& c : cases) {
        // A relay is active before every case: enforcement and detection have work to do.
        ASSERT_TRUE(
            switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
        tool.clear_requests();
        const auto run = test::run_in_process(c.args, c.input);
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        EXPECT_FALSE(run.timed_out) << what;
        EXPECT_EQ(tool.requests_to("/api/sync/config").size(), c.requests)
            << what << run.out << run.err;
    }
}

TEST_F(ConsoleRequestCountTest, ScreenAsksAgainWithTheKeyTheSyncAdopted) {
    // A guest whose configuration carries their own key: the catalogue
    // answers that key with its own notice and lets it use the VIP relay.
    auto keyed = test::FakeToolServer::sample_catalogue("https://127.0.0.1:1");
    keyed["notice"] = "Chào chủ key";
    keyed["servers"]["vip"]["is_allowed"] = true;
    tool.set_catalogue(test::FakeToolServer::sample_catalogue("https://127.0.0.1:1"));
    tool.set_catalogue_for_key("sk-own", keyed);
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    ASSERT_TRUE(update_api_key_in_config("sk-own"));
    tool.clear_requests();

    const auto run = test::run_in_process({"--cli"}, "0\n");
    const auto requests = tool.requests_to("/api/sync/config");
    ASSERT_EQ(requests.size(), 2u) << run.out << run.err;
    EXPECT_FALSE(requests[0].has_header("Authorization"));
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-own");
    EXPECT_NE(run.out.find("📢 Server: Chào chủ key"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Chào mừng"), std::string::npos) << run.out;

    // The key is the session's now: the next screen asks once, with it.
    tool.clear_requests();
    test::run_in_process({"--cli"}, "0\n");
    ASSERT_EQ(tool.requests_to("/api/sync/config").size(), 1u);
    EXPECT_EQ(tool.requests_to("/api/sync/config")[0].header("Authorization"), "Bearer sk-own");
}

}  // namespace
}  // namespace vexaro
