// The menu's sign-in at a terminal: the hidden password and Ctrl-C.
#include <gtest/gtest.h>

#include <termios.h>

#include "app_fixtures.h"
#include "run_program.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using CliLoginTest = test::CliLoginFixture;

TEST_F(CliLoginTest, PasswordIsNotEchoedOnATerminal) {
    test::TerminalRun run(VEXARO_BINARY, {"--cli"});
    ASSERT_TRUE(run.read_until("Nhập lựa chọn: ")) << run.seen();
    run.type("l\nalice\n");
    ASSERT_TRUE(run.read_until("Mật khẩu: ")) << run.seen();
    // Type the password only once the program has switched echo off.
    ASSERT_TRUE(run.wait_for_echo(false));
    run.type("secret\n");
    ASSERT_TRUE(run.read_until("Đăng nhập thành công")) << run.seen();
    run.wait();
    // The echoed user name shows that typed text does reach what the run has seen. Without it, the
    // missing password below could just mean that echo is never captured.
    EXPECT_NE(run.seen().find("alice"), std::string::npos) << "the user name is echoed as typed";
    EXPECT_EQ(run.seen().find("secret"), std::string::npos) << run.seen();
}

TEST_F(CliLoginTest, CtrlCAtTheHiddenPasswordGivesTheTerminalItsEchoBack) {
    test::TerminalRun run(VEXARO_BINARY, {"--cli"});
    ASSERT_TRUE(run.read_until("Nhập lựa chọn: ")) << run.seen();
    run.type("l\nalice\n");
    ASSERT_TRUE(run.read_until("Mật khẩu: ")) << run.seen();
    ASSERT_TRUE(run.wait_for_echo(false));
    // The byte a terminal sends for Ctrl-C. It is typed only after echo has gone off, so the
    // interrupt falls in the hidden prompt.
    run.type("\x03");
    EXPECT_EQ(run.wait(), 0);
    // Echo is a setting of the terminal, not of the process, so it would stay off after the
    // program has ended.
    EXPECT_TRUE(run.settings().c_lflag & ECHO) << "the user's terminal is left without echo";
    EXPECT_NE(run.seen().find("Đã hủy: bạn đã bấm Ctrl-C."), std::string::npos) << run.seen();
    // An interrupt must be told apart from an input that ended, which has this other message.
    EXPECT_EQ(run.seen().find("không còn dữ liệu nhập"), std::string::npos) << run.seen();
}

}  // namespace
}  // namespace vexaro
