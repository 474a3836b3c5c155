#include <gtest/gtest.h>

#include "codex/app_control.h"
#include "common/test_hooks.h"
#include "platform/platform.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

using platform::Os;
using test::SandboxTest;
using Calls = std::vector<std::vector<std::string>>;

TEST_F(SandboxTest, RestartSequencePerSystem) {
    std::vector<std::chrono::milliseconds> waits;
    set_test_hook(&TestHooks::sleep, [&](std::chrono::milliseconds d) { waits.push_back(d); });

    set_test_hook(&TestHooks::os, Os::linux_other);
    EXPECT_TRUE(restart_codex_app());
    EXPECT_EQ(sandbox.calls("pkill"), (Calls{{"chatgpt"}})) << "never -f: it would end editors too";

    set_test_hook(&TestHooks::os, Os::macos);
    EXPECT_TRUE(restart_codex_app());
    EXPECT_EQ(sandbox.calls("killall"), (Calls{{"ChatGPT"}}));
    EXPECT_EQ(sandbox.calls("open"), (Calls{{"-a", "ChatGPT"}}));

    set_test_hook(&TestHooks::os, Os::windows);
    EXPECT_TRUE(restart_codex_app());
    EXPECT_EQ(sandbox.calls("taskkill"),
              (Calls{{"/F", "/IM", "ChatGPT.exe", "/T"}, {"/F", "/IM", "codex.exe", "/T"}}));
    EXPECT_EQ(sandbox.calls("powershell"),
              (Calls{{"-WindowStyle", "Hidden", "-Command",
                      "Start-Process 'shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App' "
                      "-ErrorAction SilentlyContinue"}}));
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000),
                                                             std::chrono::milliseconds(1200)}));
}

TEST_F(SandboxTest, RestartSurvivesFailingCommandsButNotMissingOnes) {
    sandbox.add_stub("pkill", "exit 1");  // no such process: still counts as run
    EXPECT_TRUE(restart_codex_app());
    sandbox.set_env("PATH", (sandbox.root() / "empty").string());
    EXPECT_FALSE(restart_codex_app());
    EXPECT_NE(sandbox.log_text().find("[WARNING] Cảnh báo restart: pkill"), std::string::npos)
        << sandbox.log_text();
}

TEST_F(SandboxTest, OpenersPassPathsAsOneArgument) {
    const std::string odd = sandbox.root().string() + "/a b/'q' \"d\" $(x);&";
    open_folder(odd);
    open_text_file(odd);
    EXPECT_EQ(sandbox.calls("xdg-open"), (Calls{{odd}, {odd}}));

    set_test_hook(&TestHooks::os, Os::macos);
    open_text_file(odd);
    EXPECT_EQ(sandbox.calls("open"), (Calls{{"-t", odd}}));

    sandbox.set_env("PATH", (sandbox.root() / "empty").string());
    open_folder("/x");
    open_text_file("/y");
    const auto log = sandbox.log_text();
    EXPECT_NE(log.find("[WARNING] Không thể mở thư mục /x: "), std::string::npos) << log;
    EXPECT_NE(log.find("[WARNING] Không thể mở file /y: "), std::string::npos) << log;
}

}  // namespace
}  // namespace vexaro
