/*
 * Signs in through the console menu with piped answers: the menu letter, the user name and the
 * password, one per line. The outcome is read from the output and the saved session.
 */
#include <gtest/gtest.h>

#include "account/session.h"
#include "app_fixtures.h"
#include "in_process.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::run_in_process;

using CliLoginTest = test::CliLoginFixture;

TEST_F(CliLoginTest, SignInThroughPipes) {
    auto run = run_in_process({"--cli"}, "L\n alice \n secret \n");
    EXPECT_TRUE(
        run.out.ends_with("Nhập lựa chọn: Tài khoản Zentavo: Mật khẩu: ✅ Đăng nhập thành công! "
                          "Đã tự động nạp API Key của bạn.\n"))
        << run.out;
    EXPECT_EQ(ZentavoSession::load()["username"], "alice");

    run = run_in_process({"--cli"}, "l\nalice\nwrong\n");
    EXPECT_NE(run.out.find("Mật khẩu: ❌ Thất bại: "), std::string::npos) << run.out;

    // A name of one space is empty once trimmed, so the form is refused as incomplete.
    run = run_in_process({"--cli"}, "l\n \nsecret\n");
    EXPECT_TRUE(run.out.ends_with("❌ Thất bại: Vui lòng nhập đầy đủ tài khoản và mật khẩu!\n"))
        << run.out;
}

}  // namespace
}  // namespace vexaro
