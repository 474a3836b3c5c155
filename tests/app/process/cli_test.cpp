// The console menu where the process itself matters: at a terminal, and
// where the menu ends the program.
#include <gtest/gtest.h>

#include "account/session.h"
#include "app_fixtures.h"
#include "common/json_file.h"
#include "run_program.h"
#include "support/service_fixture.h"
#include "support/version.h"

namespace vexaro {
namespace {

using test::run_program;
using test::ToolServerTest;

using test::kHeader;
using test::kRule;

class CliTest : public test::CliFixture {
  protected:
    test::ProgramRun cli(const std::string& input) {
        return run_program(VEXARO_BINARY, {"--cli"}, input);
    }
};

TEST_F(CliTest, ForcedUpdateRefusedEndsTheProgram) {
    tool.set_update_reply(200, R"({"success": true, "latest_version": "9.0.0", "force_update": true,
                                   "changelog": "Sửa lỗi"})");
    // "n" declines the forced update. The refusal counts as a normal end, hence exit code 0.
    const auto run = cli("n\n");
    EXPECT_EQ(run.exit_code, 0);
    // The whole output is compared, so a menu printed after the refusal would fail here.
    EXPECT_EQ(
        run.out,
        kHeader + kRule +
            "\n⚠️  BẮT BUỘC CẬP NHẬT PHIÊN BẢN MỚI: v9.0.0 (Hiện tại: v" +
            test::kVersion + ")\nChangelog: Sửa lỗi\n" + kRule +
            "\nHệ thống yêu cầu cập nhật để tiếp tục. Cập nhật ngay? (Y/n): Ứng dụng kết thúc.\n");
}

TEST_F(CliTest, CtrlDAtTheForcedQuestionOnATerminalGoesOnToTheMenu) {
    tool.set_update_reply(200,
                          R"({"success": true, "latest_version": "9.0.0", "force_update": true})");
    test::TerminalRun run(VEXARO_BINARY, {"--cli"});
    ASSERT_TRUE(run.read_until("Cập nhật ngay? (Y/n): ")) << run.seen();
    // Ctrl-D on an empty line makes one read report the end of input, but a terminal can still
    // deliver more afterwards. This case therefore needs a terminal: a pipe that has ended stays
    // ended.
    run.type("\x04");
    ASSERT_TRUE(run.read_until("Nhập lựa chọn: ")) << run.seen();
    // The menu starts on a line of its own and its answer is read as usual.
    EXPECT_NE(run.seen().find("(Y/n): \r\n📢 Server: Chào mừng\r\n"), std::string::npos)
        << run.seen();
    // Choosing "k" and giving a key shows that the end of input at the question did not stick to
    // the later reads.
    run.type("k\n");
    ASSERT_TRUE(run.read_until("Nhập API Key Zentavo (sk-...): ")) << run.seen();
    run.type("sk-typed\n");
    ASSERT_TRUE(run.read_until("✅ Đã lưu Key thành công!")) << run.seen();
    EXPECT_EQ(run.wait(), 0);
    // The session is loaded in the test's process, so the key must have been stored, not just
    // reported as saved.
    EXPECT_EQ(ZentavoSession::load()["manual_token_key"], "sk-typed");
}

}  // namespace
}  // namespace vexaro
