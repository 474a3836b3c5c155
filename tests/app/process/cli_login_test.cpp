// The menu's sign-in at a terminal: the hidden password and Ctrl-C.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app_fixtures.h"
#include "run_program.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using CliLoginTest = test::CliLoginFixture;

using test::read_until;

TEST_F(CliLoginTest, PasswordIsNotEchoedOnATerminal) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(VEXARO_BINARY, VEXARO_BINARY, "--cli", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    ASSERT_TRUE(read_until(master, seen, "Nhập lựa chọn: ")) << seen;
    ASSERT_EQ(::write(master, "l\nalice\n", 8), 8);
    ASSERT_TRUE(read_until(master, seen, "Mật khẩu: ")) << seen;
    // Type the password only once the program has switched echo off.
    termios attr{};
    for (int i = 0; i < 3000; ++i) {
        ::tcgetattr(master, &attr);
        if (!(attr.c_lflag & ECHO)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(attr.c_lflag & ECHO);
    ASSERT_EQ(::write(master, "secret\n", 7), 7);
    ASSERT_TRUE(read_until(master, seen, "Đăng nhập thành công")) << seen;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_NE(seen.find("alice"), std::string::npos) << "the user name is echoed as typed";
    EXPECT_EQ(seen.find("secret"), std::string::npos) << seen;
}

TEST_F(CliLoginTest, CtrlCAtTheHiddenPasswordGivesTheTerminalItsEchoBack) {
    test::TerminalRun run(VEXARO_BINARY, {"--cli"});
    ASSERT_TRUE(run.read_until("Nhập lựa chọn: ")) << run.seen();
    run.type("l\nalice\n");
    ASSERT_TRUE(run.read_until("Mật khẩu: ")) << run.seen();
    ASSERT_TRUE(run.wait_for_echo(false));
    run.type("\x03");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_TRUE(run.settings().c_lflag & ECHO) << "the user's terminal is left without echo";
    EXPECT_NE(run.seen().find("Đã hủy: bạn đã bấm Ctrl-C."), std::string::npos) << run.seen();
    EXPECT_EQ(run.seen().find("không còn dữ liệu nhập"), std::string::npos) << run.seen();
}

}  // namespace
}  // namespace vexaro
