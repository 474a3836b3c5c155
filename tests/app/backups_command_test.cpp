/*
 * Drives the backup history as a user would, through the `backups` command and the console menu,
 * by running the program inside the test process and comparing its output, exit code and the
 * config.toml it leaves. Backups arise as a side effect of `switch relay`, which saves the file it
 * replaces, so the tests write a config.toml and switch before they restore. Number 1 is always
 * the newest copy, and a restore saves the current file too, which shifts the numbers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "codex/backup_history.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "in_process.h"
#include "support/service_fixture.h"
#include "support/version.h"

namespace vexaro {
namespace {

using test::ProgramRun;
using test::run_in_process;

class BackupsCommandTest : public test::ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        // The relay's endpoint is the fake tool server itself, so a switch to it has a local
        // address to deal with.
        tool.set_catalogue(test::FakeToolServer::sample_catalogue(tool.base_url()));
    }
    ProgramRun vexaro(const std::vector<std::string>& args) { return run_in_process(args); }
    std::string config() const { return sandbox.read("config.toml").value_or(""); }
};

// Follows one file through its whole life: no backups, one made by a switch, restored, and the
// restore undone. Each step depends on the numbering left by the one before.
TEST_F(BackupsCommandTest, ListRestoreAndUndoFromTheCommandLine) {
    EXPECT_EQ(vexaro({"backups", "list"}).out, "Chưa có bản sao lưu nào.\n");
    sandbox.write("config.toml", "model = \"o3\"\n");
    ASSERT_EQ(vexaro({"switch", "relay"}).exit_code, 0);
    // Kept to prove later that the undo brings back the switched file byte for byte.
    const auto relay_config = config();

    auto run = vexaro({"backups", "list", "--json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto doc = Json::parse(run.out);
    ASSERT_EQ(doc["backups"].size(), 1u);
    const auto& item = doc["backups"][0];
    EXPECT_EQ(item["number"], 1);
    EXPECT_EQ(item["kind"], "config.toml");
    // The 13 bytes are the saved text model = "o3" at 12 characters plus its newline. The profile
    // reads official because that file names no provider.
    EXPECT_EQ(item["size"], 13);
    EXPECT_EQ(item["profile"], "official");
    EXPECT_EQ(item["valid"], true);
    for (const char* member : {"file", "time", "time_text", "profile_name", "account", "problem"})
        EXPECT_TRUE(item.contains(member)) << member;

    run = vexaro({"backups", "list"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.starts_with("  1  ")) << run.out;
    EXPECT_NE(run.out.find("config.toml  13 byte"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("official"), std::string::npos) << run.out;

    // The count is taken just before the restore because the switch may already have called pkill;
    // only the one extra call belongs to the restore.
    const auto ended = sandbox.calls("pkill").size();
    run = vexaro({"backups", "restore", "1"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("✅ Đã khôi phục config.toml lúc ")) << run.out;
    EXPECT_NE(run.out.find("được lưu ở số 1 (khôi phục số 1 để hoàn tác)"), std::string::npos)
        << run.out;
    EXPECT_EQ(config(), "model = \"o3\"\n");
    EXPECT_EQ(sandbox.calls("pkill").size(), ended + 1)
        << "the agent's app restarts as after a switch";

    run = vexaro({"backups", "list", "--json"});
    // Number 1 is now the relay file that the restore replaced, so the profile has changed from
    // official to relay although the number is the same.
    EXPECT_EQ(Json::parse(run.out)["backups"][0]["profile"], "relay");
    EXPECT_EQ(Json::parse(run.out)["backups"][0]["profile_name"], "Relay Chung");
    ASSERT_EQ(vexaro({"backups", "restore", "1"}).exit_code, 0);
    EXPECT_EQ(config(), relay_config);

    // A copy the agent could not read is marked, and refused over a good file.
    save_backup(BackupKind::config, "model = [\n");
    // The broken copy was saved last and so becomes number 1, the one the restore below asks for.
    run = vexaro({"backups", "list"});
    EXPECT_NE(run.out.find("  ⚠️ không phải TOML hợp lệ\n"), std::string::npos)
        << run.out;
    run = vexaro({"backups", "restore", "1"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with("Không khôi phục config.toml lúc ")) << run.err;
    // Besides the exit code, the good file must be untouched: the refusal has to come before
    // anything is written.
    EXPECT_EQ(config(), relay_config);
}

// Exit code 2 means the command line could not be understood, 1 that it was understood but
// refused. So -1 gives 2, as it is not accepted as a number, while 0 and 7 give 1 for lying
// outside the range 1 to 1.
TEST_F(BackupsCommandTest, BadInputExitsTwoAndRefusalsOne) {
    const std::vector<std::vector<std::string>> usage = {
        {"backups"},
        {"backups", "drop"},
        {"backups", "list", "x"},
        {"backups", "restore"},
        {"backups", "restore", "x"},
        {"backups", "restore", "-1"},
        {"backups", "restore", "1", "2"},
        {"backups", "restore", "--json", "1"},
        {"backups", "list", "--all"},
    };
    for (const auto& args : usage) {
        const auto run = vexaro(args);
        EXPECT_EQ(run.exit_code, 2) << args.back() << " " << run.err;
        // Usage errors go to standard error only, so a script reading the output never takes one
        // for a listing.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Xem: vexaro help"), std::string::npos) << run.err;
    }
    // Still no backup exists at this point, which gives a message of its own without a range.
    auto run = vexaro({"backups", "restore", "1"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Chưa có bản sao lưu nào để khôi phục.\n");

    sandbox.write("config.toml", "model = \"o3\"\n");
    ASSERT_EQ(vexaro({"switch", "relay"}).exit_code, 0);
    const auto now = config();
    run = vexaro({"backups", "restore", "0"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Không có bản sao lưu số 0 (chọn từ 1 đến 1).\n");
    EXPECT_EQ(vexaro({"backups", "restore", "7"}).exit_code, 1);
    EXPECT_EQ(config(), now);
    EXPECT_NE(vexaro({"help"}).out.find("  backups restore N "), std::string::npos);
}

TEST_F(BackupsCommandTest, ConsoleMenuListsAndRestoresByNumber) {
    // The reply names the running version as the latest, so no update prompt appears to swallow
    // the first line of input.
    tool.set_update_reply(200, R"({"success": true, "latest_version": ")" + test::kVersion + "\"}");
    const auto menu = [&](const std::string& input) { return run_in_process({"--cli"}, input); };
    // With nothing to restore the menu ends without asking for a number, so one line of input is
    // enough.
    auto run = menu("b\n");
    EXPECT_TRUE(run.out.ends_with("Nhập lựa chọn: \nChưa có bản sao lưu nào.\n")) << run.out;

    sandbox.write("config.toml", "model = \"o3\"\n");
    ASSERT_EQ(vexaro({"switch", "relay"}).exit_code, 0);
    const auto relay_config = config();
    run = menu("B\n\n");  // Enter: nothing restored
    EXPECT_NE(run.out.find("  [B] Lịch sử sao lưu & Khôi phục config.toml / auth.json\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("  1  "), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("(Enter để bỏ qua): ")) << run.out;
    EXPECT_EQ(config(), relay_config);

    // The switch made one backup and pressing Enter made none, so 2 is just past the end.
    run = menu("b\n2\n");
    EXPECT_TRUE(run.out.ends_with("\n❌ Lỗi: Không có bản sao lưu số 2 (chọn từ 1 đến 1).\n"))
        << run.out;
    run = menu("b\nx\n");
    EXPECT_TRUE(run.out.ends_with("\n❌ Lỗi: Số bản sao lưu không hợp lệ: x\n")) << run.out;
    // Input that ends at the number prompt is reported as cancelled, unlike an empty line, which
    // skips quietly.
    run = menu("b\n");
    EXPECT_TRUE(run.out.ends_with("\nĐã hủy: không còn dữ liệu nhập.\n")) << run.out;
    EXPECT_EQ(config(), relay_config);

    run = menu("b\n1\n");
    EXPECT_NE(run.out.find("\n✅ Đã khôi phục config.toml lúc "), std::string::npos) << run.out;
    EXPECT_EQ(config(), "model = \"o3\"\n");
}

}  // namespace
}  // namespace vexaro
