/*
 * Checks what the console prints and which files it leaves when started with a status option or an
 * unknown one. Each run goes through the fixture's helper, inside the test process, against the
 * sandbox's files and the fake tool server.
 */
#include <gtest/gtest.h>

#include "in_process.h"
#include "support/service_fixture.h"
#include "support/version.h"

namespace vexaro {
namespace {

using test::run_in_process;
using test::ToolServerTest;

class StartupTest : public ToolServerTest {
  protected:
    test::ProgramRun vexaro(const std::vector<std::string>& args, const std::string& input = "") {
        return run_in_process(args, input);
    }
};

TEST_F(StartupTest, StatusWorksInAnyCaseAndCreatesTheConfig) {
    for (const char* arg : {"--status", "--STATUS", "-S", "-s"}) {
        const auto run = vexaro({arg, "--cli"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // Comparing the whole output shows that the status option wins over --cli: no screen is
        // printed.
        EXPECT_EQ(run.out, "Current: official (ChatGPT Gốc (OAuth))\n") << arg;
    }
    EXPECT_EQ(sandbox.read("config.toml").value(), "# Codex Configuration\n");
}

// Without TEMP the log goes to the home directory.
TEST_F(StartupTest, LogPlacesFollowTemp) {
    sandbox.set_env("TEMP", std::nullopt);
    vexaro({"-s"});
    EXPECT_TRUE(std::filesystem::exists(sandbox.home_dir() / "vexaro.log"));
}

TEST_F(StartupTest, StatusNamesWhatTheConfigUses) {
    const auto relay = test::FakeToolServer::sample_catalogue("https://relay.example");
    tool.set_catalogue(relay);
    // The address is compared beyond its host: with :443 and /zzz the relay's host counts as
    // custom. In the third case the provider's name decides, in any letter case: "relay vip" finds
    // Relay VIP although model_provider is "x".
    struct Case {
        const char* config;
        const char* line;
    } cases[] = {
        {"model_provider = \"morvane\"\nbase_url = \"https://relay.example/v1\"\n",
         "Current: relay (Relay Chung)\n"},
        {"model_provider = \"morvane\"\nbase_url = \"https://relay.example:443/zzz\"\n",
         "Current: custom (Cấu hình tùy chỉnh, không thuộc danh sách server)\n"},
        {"model_provider = \"x\"\n[model_providers.morvane]\nname = \"relay vip\"\n",
         "Current: vip (Relay VIP)\n"},
        {"model = \"m\"\n", "Current: official (ChatGPT Gốc (OAuth))\n"},
    };
    for (const auto& c : cases) {
        sandbox.write("config.toml", c.config);
        EXPECT_EQ(vexaro({"--status"}).out, c.line) << c.config;
    }
}

TEST_F(StartupTest, UnknownOptionOpensTheMenu) {
    // The input "0" leaves the menu, so the run ends with code 0.
    const auto run = vexaro({"--help-me"}, "0\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("        VEXARO (Dynamic Edition v" + test::kVersion + ")"),
              std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace vexaro
