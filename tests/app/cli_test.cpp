/*
 * Feeds the console menu whole scripts of input and compares what it prints, often down to the
 * last character. Each run starts the program anew in the test process, so what carries over
 * between runs is the sandbox's files, such as the session and config.toml, and the fake server's
 * replies. Tests therefore set those up first, then send one line per prompt; input that runs out
 * ends the program.
 */
#include <gtest/gtest.h>

#include "account/session.h"
#include "app_fixtures.h"
#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "in_process.h"
#include "support/service_fixture.h"
#include "support/version.h"

namespace vexaro {
namespace {

using test::run_in_process;
using test::ToolServerTest;

using test::kHeader;
using test::kRule;
const std::string kDash = std::string(65, '-');
const std::string kLettered =
    "  [L] Đăng nhập tài khoản Zentavo\n"
    "  [K] Nhập API Key Zentavo thủ công\n"
    "  [U] Kiểm tra & Cập nhật phiên bản mới (Hiện tại: v" +
    test::kVersion + ")\n" +
    "  [G] Mở Giao diện Windows Desktop GUI\n"
    "  [W] Mở Web Dashboard (http://localhost:5055)\n"
    "  [P] Kiểm tra Ping tất cả Server\n"
    "  [B] Lịch sử sao lưu & Khôi phục config.toml / auth.json\n"
    "  [0] Thoát\n";

class CliTest : public test::CliFixture {
  protected:
    test::ProgramRun cli(const std::string& input) { return run_in_process({"--cli"}, input); }
    // Builds the full expected screen in printing order. Only the status lines and the profile
    // list vary, so a test passes those two and an added or reordered menu line fails every exact
    // comparison.
    static std::string screen(const std::string& middle, const std::string& profiles) {
        return kHeader + middle + kDash + "\n" + profiles + kLettered + kDash + "\nNhập lựa chọn: ";
    }
    const std::string kSignedOutOfficial =
        "📢 Server: Chào mừng\n👉 Profile hiện tại: ChatGPT Gốc (OAuth) | Model: default\n"
        "👤 Zentavo: Chưa đăng nhập (dùng key mặc định)\n";
    const std::string kProfilesOfficialActive =
        "  [1] ChatGPT Gốc (OAuth) (Đang dùng)\n  [2] Relay Chung\n  [3] Relay VIP [CẦN "
        "VIP/ADMIN]\n"
        "  [4] Relay Tắt [BẢO TRÌ]\n";
};

TEST_F(CliTest, OfficialScreenAndChoicesThatDoNothing) {
    // The list has four profiles, so 5 is the first number without one, and 00000000005 is the
    // same 5 with leading zeros. The twenty nines exceed what 64 bits can hold and must be ignored
    // without wrapping round to a valid choice. The empty string is input that ends at once.
    for (const char* answer : {"0\n", "00\n", "5\n", "\n", "x\n", "", "0000000000\n",
                               "00000000005\n", "99999999999999999999\n"}) {
        const auto run = cli(answer);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, screen(kSignedOutOfficial, kProfilesOfficialActive)) << answer;
    }
}

TEST_F(CliTest, ProfileScreenSignedInWithSwitchByNumber) {
    auto record = ZentavoSession::default_record();
    record["logged_in"] = true;
    record["username"] = "an";
    record["role"] = 10;
    record["role_name"] = "Quản trị viên (Admin)";
    record["quota"] = 1234567;
    ZentavoSession::save(record);
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));

    const auto run = cli(" 3 \n");
    // The screen is drawn before the choice is read, so Relay Chung is still marked as in use
    // above the message that Relay VIP has taken over. The quota 1234567 is printed in groups of
    // three, and the blanks around 3 are ignored.
    EXPECT_EQ(run.out,
              screen("📢 Server: Chào mừng\n👉 Profile hiện tại: Relay Chung | Model: gpt-5.5\n"
                     "👤 Zentavo: an (Quản trị viên (Admin)) - Quota: 1,234,567 Tokens\n",
                     "  [1] ChatGPT Gốc (OAuth)\n  [2] Relay Chung (Đang dùng)\n  [3] Relay VIP\n"
                     "  [4] Relay Tắt [BẢO TRÌ]\n") +
                  "\n✅ ĐÃ CHUYỂN SANG: Relay VIP\n");
    // Leading zeros name the same profile, however many there are.
    EXPECT_TRUE(cli("0000000002\n").out.ends_with("\n✅ ĐÃ CHUYỂN SANG: Relay Chung\n"));
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "relay");
    // The switched-off relay is refused even with the admin role, which lifts only the role
    // restriction.
    const auto failed = cli("4\n");
    EXPECT_TRUE(failed.out.ends_with("\n❌ Lỗi: Server Relay Tắt hiện đang bảo trì hoặc tạm tắt!\n"))
        << failed.out;
}

TEST_F(CliTest, CustomConfigurationLine) {
    // The provider is not one from the catalogue, so the screen shows its address in place of a
    // profile name. No model is set, hence default.
    sandbox.write("config.toml",
                  "model_provider = \"mine\"\nbase_url = \"https://mine.example/v1\"\n");
    const auto run = cli("0\n");
    EXPECT_NE(
        run.out.find("👉 Profile hiện tại: Cấu hình tùy chỉnh (Custom) | https://mine.example/v1 | "
                     "Model: default\n"),
        std::string::npos)
        << run.out;
}

TEST_F(CliTest, ForcedUpdateThatFailsLeadsToTheMenu) {
    // force_update arrives as the text "false", not as a boolean, and the forced prompt with Y as
    // its default is still expected.
    tool.set_update_reply(
        200, R"({"success": true, "latest_version": "9.0.0", "force_update": "false"})");
    // No release key is configured, so the download is refused; the menu follows.
    const auto run = cli("Y\n0\n");
    // Y answers the update prompt and 0 the menu. The welcome line directly after the download
    // message shows that the failure did not end the program.
    EXPECT_NE(
        run.out.find(
            "Cập nhật ngay? (Y/n): Đang tải và cập nhật phiên bản mới...\n📢 Server: Chào mừng"),
        std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with("Nhập lựa chọn: "));
}

TEST_F(CliTest, OptionalUpdateNoticeAndTheUChoice) {
    // U picks the menu entry and the empty line answers its y/N question, whose default is no, so
    // the output stops at that prompt. The notice appears twice, once at the start and once for
    // the choice, and an empty changelog keeps its line.
    tool.set_update_reply(200, R"({"success": true, "latest_version": "9.5", "changelog": ""})");
    auto run = cli("U\n\n");
    EXPECT_EQ(run.out, kHeader + kRule + "\n💡 ĐÃ CÓ BẢN CẬP NHẬT MỚI: v9.5 (Hiện tại: v" +
                           test::kVersion + ")\nChangelog: \n" + kRule + "\n" + kSignedOutOfficial +
                           kDash + "\n" + kProfilesOfficialActive + kLettered + kDash +
                           "\nNhập lựa chọn: \n● Đang kiểm tra bản cập nhật...\n🎉 Đã có bản mới "
                           "v9.5 (Hiện tại: v" +
                           test::kVersion +
                           ")\nChangelog: \nBạn có muốn tải và cập nhật ngay không? (y/N): ");

    // A successful reply that names no version counts as being up to date.
    tool.set_update_reply(200, R"({"success": true})");
    run = cli(" u \n");
    EXPECT_TRUE(run.out.ends_with(
        "\n● Đang kiểm tra bản cập nhật...\n✅ Bạn đang sử dụng phiên bản mới nhất (v" +
        test::kVersion + ")!\n"))
        << run.out;

    tool.set_update_reply(500, "");
    run = cli("u\n");
    EXPECT_TRUE(run.out.ends_with("❌ Không thể kết nối đến máy chủ cập nhật.\n")) << run.out;
}

// The same menu entry has two outcomes. While official is in use the key is kept in the session
// only; once a relay is active it also replaces the bearer token in config.toml.
TEST_F(CliTest, ManualKeyGoesIntoConfigOnlyForProviders) {
    auto run = cli("k\n sk-typed \n");
    EXPECT_TRUE(run.out.ends_with("Nhập API Key Zentavo (sk-...): ✅ Đã lưu Key thành công!\n"))
        << run.out;
    EXPECT_EQ(ZentavoSession::load()["manual_token_key"], "sk-typed");

    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    run = cli("K\nsk-next\n");
    EXPECT_TRUE(
        run.out.ends_with("✅ Đã lưu Key và tự động đồng bộ ngay vào config.toml của Codex!\n"));
    EXPECT_NE(sandbox.read("config.toml").value().find("Bearer sk-next"), std::string::npos);
}

TEST_F(CliTest, PingListingPadsNamesByCharacters) {
    Json doc = {{"servers",
                 {{"official", {{"name", "Gốc"}}},
                  {"long", {{"name", std::string(40, 'x')}, {"endpoint", "ftp://nowhere"}}}}}};
    tool.set_catalogue(doc);
    const auto run = cli("p\n");
    // Names are padded to 35 columns: Gốc is three characters and gets 32 spaces, though it takes
    // five bytes in UTF-8. The 40-character name is longer than the column and is printed whole.
    // An ftp address is reported as a missing URL.
    EXPECT_TRUE(run.out.ends_with("Nhập lựa chọn:   Gốc" + std::string(32, ' ') +
                                  " : 🟢 OpenAI OAuth (Sẵn sàng)\n  " + std::string(40, 'x') +
                                  " : Cấu hình thiếu URL\n"))
        << run.out;
}

// The input stops before the password, which must end the program normally with exit code 0 and a
// cancel message.
TEST_F(CliTest, InputEndingAfterTheChoiceEndsCleanly) {
    const auto run = cli("l\nuser\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(
        run.out.ends_with("Tài khoản Zentavo: Mật khẩu: \nĐã hủy: không còn dữ liệu nhập.\n"))
        << run.out;
}

}  // namespace
}  // namespace vexaro
