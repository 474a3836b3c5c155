/*
 * Runs the built program while reads of one chosen file fail, and checks that the error is
 * reported and the files on disk keep their content. Each test writes its files first, then names
 * the failing one to vexaro(), which arranges the failure through the environment for that run
 * alone. The test then reads the files itself and compares them with what it wrote.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run_program.h"
#include "support/service_fixture.h"
#include "support/version.h"

namespace vexaro {
namespace {

using test::ToolServerTest;

// The program with read() failing (EIO) on the named files of CODEX_HOME.
class UnreadableFilesTest : public ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        // The server offers the version already installed, so no update question takes the input
        // meant for the menu.
        tool.set_update_reply(200,
                              R"({"success": true, "latest_version": ")" + test::kVersion + "\"}");
    }
    test::ProgramRun vexaro(const std::string& failing, const std::vector<std::string>& args,
                            const std::string& input = "") {
        // Kept as an optional so that an unset variable is unset again afterwards. During the run
        // it would then hold just ":verify_asan_link_order=0".
        const auto asan = platform::env("ASAN_OPTIONS");
        // The loader reads this when a process starts, so it acts on the program and not on the
        // test already running.
        sandbox.set_env("LD_PRELOAD", VEXARO_READ_EIO_PRELOAD);
        sandbox.set_env("VEXARO_TEST_EIO_FILES", failing);
        // Under AddressSanitizer the shim stands before its runtime, which is fine here.
        sandbox.set_env("ASAN_OPTIONS", asan.value_or("") + ":verify_asan_link_order=0");
        auto run = test::run_program(VEXARO_BINARY, args, input);
        sandbox.set_env("LD_PRELOAD", std::nullopt);
        sandbox.set_env("VEXARO_TEST_EIO_FILES", std::nullopt);
        sandbox.set_env("ASAN_OPTIONS", asan);
        return run;
    }
};

TEST_F(UnreadableFilesTest, ConfigThatFailsToReadIsAnErrorAndNothingIsWritten) {
    // The tables for servers, projects and tui would be lost if an unreadable file were taken for
    // an empty one and written anew.
    const std::string config =
        "model = \"gpt-4o\"\n\n[mcp_servers.docs]\ncommand = \"npx\"\n\n"
        "[projects.\"/home/me/src\"]\ntrust_level = \"trusted\"\n\n[tui]\nnotifications = true\n";
    const std::string backup = "# the backup of an earlier switch\n";
    sandbox.write("config.toml", config);
    sandbox.write("config.toml.bak_vexaro", backup);

    const auto status = vexaro("config.toml", {"--status"});
    EXPECT_EQ(status.exit_code, 1);
    // The status must not name a mode it could not read.
    EXPECT_EQ(status.out.find("official"), std::string::npos) << status.out;
    EXPECT_NE(status.err.find("config.toml"), std::string::npos) << status.err;

    // "2" would switch to the relay, were the menu ever shown.
    const auto menu = vexaro("config.toml", {"--cli"}, "2\n");
    EXPECT_EQ(menu.out.find("ĐÃ CHUYỂN SANG"), std::string::npos) << menu.out;
    EXPECT_EQ(sandbox.read("config.toml").value(), config);
    EXPECT_EQ(sandbox.read("config.toml.bak_vexaro").value(), backup);
}

TEST_F(UnreadableFilesTest, AccountStoreThatFailsToReadIsNotReplaced) {
    const std::string store = R"({
  "accounts": [
    {"id": "acc_1", "name": "Một", "email": "mot@example.com", "auth_raw": "{\"a\": 1}"},
    {"id": "acc_2", "name": "Hai", "email": "hai@example.com", "auth_raw": "{\"a\": 2}"}
  ],
  "active_id": "acc_1"
})";
    sandbox.write("official_accounts.json", store);
    // A login for the menu to bring into the store. If the failed read counted as an empty store,
    // saving it could drop both accounts.
    sandbox.write("auth.json", "{\"auth_mode\": \"chatgpt\", \"tokens\": {}}");
    const auto menu = vexaro("official_accounts.json", {"--cli"}, "0\n");
    // The failed sync is reported but does not stop the menu, which still ends with 0.
    EXPECT_EQ(menu.exit_code, 0) << menu.err;
    EXPECT_NE(menu.out.find("Lỗi đồng bộ auth.json: "), std::string::npos) << menu.out;
    EXPECT_EQ(sandbox.read("official_accounts.json").value(), store);
}

}  // namespace
}  // namespace vexaro
