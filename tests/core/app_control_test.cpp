#include <gtest/gtest.h>

#include "codex/app_control.h"
#include "platform/platform.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

using platform::Os;
using test::SandboxTest;
using Calls = std::vector<std::vector<std::string>>;

TEST_F(SandboxTest, RestartSequencePerSystem) {
    std::vector<std::chrono::milliseconds> waits;
    platform::sleep_seam.set([&](std::chrono::milliseconds d) { waits.push_back(d); });

    EXPECT_TRUE(restart_codex_app(Os::linux_other));
    EXPECT_EQ(sandbox.calls("pkill"), (Calls{{"chatgpt"}})) << "never -f: it would end editors too";

    EXPECT_TRUE(restart_codex_app(Os::macos));
    EXPECT_EQ(sandbox.calls("killall"), (Calls{{"ChatGPT"}}));
    EXPECT_EQ(sandbox.calls("open"), (Calls{{"-a", "ChatGPT"}}));

    platform::process_table_seam.set([] { return std::vector<platform::ProcessEntry>{}; });
    EXPECT_TRUE(restart_codex_app(Os::windows));
    EXPECT_EQ(sandbox.calls("taskkill"), Calls{}) << "nothing of the app runs";
    EXPECT_EQ(sandbox.calls("powershell"),
              (Calls{{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
                      "Start-Process 'shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App' "
                      "-ErrorAction SilentlyContinue"}}));
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000),
                                                             std::chrono::milliseconds(1200)}));
}

// Vexaro started from a terminal inside the app descends from the app's
// processes: those are left alone, the others are ended by id with what
// they started. A parent chain that loops (ids reused) still ends.
TEST_F(SandboxTest, WindowsEndsTheAppByIdButNeverWhatVexaroRunsIn) {
    const auto self = platform::current_process_id();
    platform::process_table_seam.set([self] {
        return std::vector<platform::ProcessEntry>{
            {self, 500, "vexaro.exe"}, {500, 400, "codex.exe"}, {400, 500, "ChatGPT.exe"},
            {600, 4, "ChatGPT.exe"},   {700, 600, "CODEX.EXE"}, {800, 600, "codex-helper.exe"},
            {4, 0, "explorer.exe"},
        };
    });
    EXPECT_TRUE(end_codex_app(Os::windows));
    EXPECT_EQ(sandbox.calls("taskkill"),
              (Calls{{"/F", "/PID", "600", "/T"}, {"/F", "/PID", "700", "/T"}}));
    const auto log = sandbox.log_text();
    EXPECT_NE(log.find("Không tắt codex.exe (tiến trình 500): Vexaro đang chạy bên trong nó"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Không tắt ChatGPT.exe (tiến trình 400)"), std::string::npos) << log;
}

// A PowerShell that never returns (a profile script asking something) does
// not hold the switch: the start is left to itself after the limit.
TEST_F(SandboxTest, WindowsAppStartIsNotWaitedForBeyondItsLimit) {
    const auto release = sandbox.root() / "release";
    // It also ends once the sandbox is gone, so no test leaves it behind.
    sandbox.add_stub("powershell", "while [ ! -e '" + release.string() + "' ] && [ -d '" +
                                       sandbox.root().string() + "' ]; do sleep 0.05; done");
    app_start_limit_seam.set(std::chrono::milliseconds(100));
    EXPECT_TRUE(start_codex_app(Os::windows));
    test::write_bytes(release, "");
    EXPECT_NE(sandbox.log_text().find(
                  "[WARNING] Cảnh báo restart: PowerShell chưa xong sau 100 ms, không chờ thêm"),
              std::string::npos)
        << sandbox.log_text();
}

TEST_F(SandboxTest, RestartSurvivesFailingCommandsButNotMissingOnes) {
    sandbox.add_stub("pkill", "exit 1");  // no such process: still counts as run
    EXPECT_TRUE(restart_codex_app(Os::linux_other));
    sandbox.set_env("PATH", (sandbox.root() / "empty").string());
    EXPECT_FALSE(restart_codex_app(Os::linux_other));
    EXPECT_NE(sandbox.log_text().find("[WARNING] Cảnh báo restart: pkill"), std::string::npos)
        << sandbox.log_text();
}

TEST_F(SandboxTest, OpenersPassPathsAsOneArgument) {
    const std::string odd = sandbox.root().string() + "/a b/'q' \"d\" $(x);&";
    open_folder(Os::linux_other, odd);
    open_text_file(Os::linux_other, odd);
    EXPECT_EQ(sandbox.calls("xdg-open"), (Calls{{odd}, {odd}}));

    open_text_file(Os::macos, odd);
    EXPECT_EQ(sandbox.calls("open"), (Calls{{"-t", odd}}));

    sandbox.set_env("PATH", (sandbox.root() / "empty").string());
    open_folder(Os::macos, "/x");
    open_text_file(Os::macos, "/y");
    const auto log = sandbox.log_text();
    EXPECT_NE(log.find("[WARNING] Không thể mở thư mục /x: "), std::string::npos) << log;
    EXPECT_NE(log.find("[WARNING] Không thể mở file /y: "), std::string::npos) << log;
}

}  // namespace
}  // namespace vexaro
