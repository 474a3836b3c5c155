// How many catalogue requests each console action makes: one per action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codex/switcher.h"
#include "run_program.h"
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
        {{"--cli"}, "0\n", 1},                   // the screen alone
        {{"--cli"}, "p\n", 2},                   // the screen, then the probes as an action of their own
        {{"--cli"}, "1\n", 2},                   // the screen, then the switch
        {{"switch", "relay"}, "", 1},
        {{"key", "set", "sk-hand"}, "", 0},      // relay or official is told without the catalogue
        {{"logout"}, "", 1},                     // fetched once the credentials are gone
    };
    for (const auto& c : cases) {
        // A relay is active before every case: enforcement and detection have work to do.
        ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
        tool.clear_requests();
        const auto run = test::run_program(VEXARO_BINARY, c.args, c.input);
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        EXPECT_FALSE(run.timed_out) << what;
        EXPECT_EQ(tool.requests_to("/api/sync/config").size(), c.requests) << what << run.out << run.err;
    }
}

}  // namespace
}  // namespace vexaro
