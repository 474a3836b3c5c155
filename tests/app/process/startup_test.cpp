// Start-up as only a process of its own shows it: the log it opens, and the
// window and the dashboard with their fallbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "platform/single_instance.h"
#include "run_program.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::run_program;
using test::ToolServerTest;

// Unlike the fixtures that prepare cases in the test's process, vexaro() here starts the built
// program on each call, so exit code, streams and log come from a real start.
class StartupTest : public ToolServerTest {
  protected:
    test::ProgramRun vexaro(const std::vector<std::string>& args, const std::string& input = "") {
        return run_program(VEXARO_BINARY, args, input);
    }
};

TEST_F(StartupTest, LogHoldsStartRecordsInTheirLayout) {
    vexaro({"-s"});
    const auto log = sandbox.log_text();
    // Two records in a row, each with a time to the millisecond after a comma. The version is
    // written into the pattern, so it has to change along with the program's.
    const std::regex first(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[INFO\] === Vexaro v2\.4\.0 Started ===\n)"
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[INFO\] Runtime: .*\n)");
    EXPECT_TRUE(std::regex_search(log, first)) << log;
    vexaro({"-s"});
    const auto again = sandbox.log_text();
    EXPECT_TRUE(again.starts_with(log)) << "appended, never truncated";
    // The search begins where the first log ended; from the start it would find the first run's
    // record and prove nothing.
    EXPECT_NE(again.find("Started ===", log.size()), std::string::npos);
}

TEST_F(StartupTest, WebIgnoresFurtherArguments) {
    // The dashboard goes on serving once it is up, so the run is given three seconds.
    const auto run = run_program(VEXARO_BINARY, {"--WEB", "--cli"}, "", std::chrono::seconds(3));
    // The port is fixed and another application on the machine may hold it. Either outcome shows
    // that the web start was chosen, so one of them is enough.
    const bool served =
        run.out.find("🚀 Codex Web Dashboard đang chạy tại: http://localhost:5055") !=
        std::string::npos;
    const bool port_taken =
        sandbox.log_text().find("Cổng 5055 đã có ứng dụng khác") != std::string::npos;
    EXPECT_TRUE(served || port_taken) << run.out;
    EXPECT_EQ(run.out.find("VEXARO (Dynamic Edition"), std::string::npos) << "the menu did not run";
    EXPECT_EQ(sandbox.calls("xdg-open"),
              (std::vector<std::vector<std::string>>{{"http://localhost:5055"}}));
}

TEST_F(StartupTest, GuiWithoutDisplayFailsWithClearMessage) {
    // All three are cleared because a platform named in QT_QPA_PLATFORM could let Qt start without
    // a display.
    sandbox.set_env("DISPLAY", std::nullopt);
    sandbox.set_env("WAYLAND_DISPLAY", std::nullopt);
    sandbox.set_env("QT_QPA_PLATFORM", std::nullopt);
    const auto run = vexaro({"--gui"});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_FALSE(run.err.empty());
    // The next test finds this level in the log when a start without arguments falls back, so its
    // absence here means --gui just fails.
    EXPECT_EQ(sandbox.log_text().find("[CRITICAL]"), std::string::npos)
        << "no fallback chain for --gui";
}

TEST_F(StartupTest, DesktopFailureWithoutTerminalLogsAndShowsTheErrorBox) {
    sandbox.set_env("DISPLAY", std::nullopt);
    sandbox.set_env("WAYLAND_DISPLAY", std::nullopt);
    sandbox.set_env("QT_QPA_PLATFORM", std::nullopt);
    const auto run = vexaro({});
    // With no arguments the failed window is handled by the fallback and the program ends with 0,
    // where --gui gives an error code.
    EXPECT_EQ(run.exit_code, 0);
    const auto log = sandbox.log_text();
    EXPECT_NE(log.find("[INFO] Khởi chạy giao diện Desktop GUI..."), std::string::npos);
    EXPECT_NE(log.find("[CRITICAL] Lỗi nghiêm trọng khi khởi động Desktop GUI:\n"),
              std::string::npos)
        << log;
    EXPECT_NE(run.err.find("Lỗi khởi động giao diện:\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Xem chi tiết tại file log: " + sandbox.log_path().string()),
              std::string::npos);
}

TEST_F(StartupTest, AWindowStartHandsOverToTheOneRunningInTheTray) {
#ifndef VEXARO_PROGRAM_HAS_WINDOW
    // GTEST_SKIP returns from the test, so nothing below runs in such a build.
    GTEST_SKIP() << "the program under test is built without the window: it has none to hand over";
#endif
    // No display at all: a start that tried to open a window would fail.
    sandbox.set_env("DISPLAY", std::nullopt);
    sandbox.set_env("WAYLAND_DISPLAY", std::nullopt);
    sandbox.set_env("QT_QPA_PLATFORM", std::nullopt);
    sandbox.set_env("XDG_RUNTIME_DIR", std::nullopt);
    sandbox.write("vexaro_settings.json", R"({"keep_in_tray": true})");
    // The count goes up while this thread is waiting for the started program, hence the atomic.
    std::atomic<int> asked{0};
    // The test's process plays the window already running. It claims after the environment is set,
    // so the programs started below see the same variables.
    auto running =
        platform::claim_instance(platform::instance_address("window"), [&asked] { ++asked; });
    ASSERT_EQ(running.status, platform::InstanceClaim::Status::owner) << running.error;

    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--gui"}}) {
        SCOPED_TRACE(args.empty() ? "(no arguments)" : args[0]);
        const int before = asked;
        const auto run = vexaro(args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        // Each start asks exactly once: 0 becomes 1 without arguments, then 2 with --gui.
        EXPECT_EQ(asked, before + 1);
    }
    const auto log = sandbox.log_text();
    EXPECT_NE(log.find("Vexaro đang chạy sẵn"), std::string::npos) << log;
    EXPECT_EQ(log.find("[CRITICAL]"), std::string::npos) << log;

    // Commands never ask.
    const auto status = vexaro({"-s"});
    EXPECT_EQ(status.exit_code, 0);
    // Still the 2 from the loop: the status command added nothing.
    EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace vexaro
