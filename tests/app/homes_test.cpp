#include <gtest/gtest.h>

#include <filesystem>

#include "app_fixtures.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/preferences.h"
#include "common/settings.h"
#include "in_process.h"
#include "platform/path_utf8.h"
#include "support/encoding.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;
using test::run_in_process;

class HomesTest : public test::CommandsFixture {
  protected:
    ProgramRun vexaro(const std::vector<std::string>& args) { return run_in_process(args, ""); }
    fs::path folder(const std::string& name) {
        const auto dir = sandbox.root() / name;
        fs::create_directories(dir);
        return dir;
    }
};

TEST_F(HomesTest, AddListRemoveAndTheirRefusals) {
    auto run = vexaro({"homes", "list"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "Chưa có thư mục Codex liên kết nào. Thêm bằng: vexaro homes add ĐƯỜNG_DẪN\n");

    const auto wsl = utf8_of(folder("wsl"));
    run = vexaro({"homes", "add", wsl + "/"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "✅ Đã thêm thư mục Codex liên kết: " + wsl +
                           "\nTừ lần chuyển profile tới, thư mục này đi theo thư mục chính.\n");
    run = vexaro({"homes", "add", wsl});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Thư mục " + wsl + " đã có trong danh sách liên kết.\n");

    const auto gone = utf8_of(sandbox.root() / "gone");
    run = vexaro({"homes", "add", gone});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(
        run.out.find("⚠️ Hiện chưa ghi được vào đó: thư mục không tồn tại\n"),
        std::string::npos)
        << run.out;

    fs::create_directories(locations().CONFIG_DIR);
    run = vexaro({"homes", "add", utf8_of(locations().CONFIG_DIR)});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with("Thư mục " + utf8_of(locations().CONFIG_DIR) +
                                    " chính là thư mục Codex chính"))
        << run.err;
    EXPECT_EQ(read_preferences().values.linked_homes, (std::vector<std::string>{wsl, gone}));

    // A switch writes both homes it can; the one it cannot is a further line.
    run = vexaro({"switch", "relay"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "✅ ĐÃ CHUYỂN SANG: Relay Chung\n");
    EXPECT_EQ(run.err, "⚠️ Thư mục Codex liên kết " + gone +
                           " chưa được cập nhật: thư mục không tồn tại\n");

    run = vexaro({"homes", "list"});
    EXPECT_EQ(run.exit_code, 0);
    const auto main_line =
        "Thư mục Codex chính: " + utf8_of(locations().CONFIG_DIR) + " (profile relay)\n";
    EXPECT_EQ(run.out, main_line + "Thư mục Codex liên kết:\n  " + wsl + "  profile relay\n  " +
                           gone + "  không đọc được: thư mục không tồn tại\n");

    // A home that drifted is flagged; one that is not UTF-8 cannot be read.
    test::write_bytes(fs::path(wsl) / "config.toml", "model = \"gpt\"\n");
    run = vexaro({"homes", "list"});
    EXPECT_NE(run.out.find("  " + wsl + "  profile official  ⚠️ khác thư mục chính\n"),
              std::string::npos)
        << run.out;
    test::write_bytes(fs::path(wsl) / "config.toml", "model = \"\xff\"\n");
    run = vexaro({"homes", "list"});
    EXPECT_NE(run.out.find("  " + wsl + "  không đọc được config.toml (File cấu hình không phải "),
              std::string::npos)
        << run.out;

    run = vexaro({"homes", "remove", gone});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "✅ Đã bỏ thư mục Codex liên kết: " + gone + "\n");
    run = vexaro({"homes", "remove", gone});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Thư mục " + gone + " không có trong danh sách liên kết.\n");
    EXPECT_EQ(read_preferences().values.linked_homes, std::vector<std::string>{wsl});

    for (const std::vector<std::string>& args : {std::vector<std::string>{"homes"},
                                                 {"homes", "drop"},
                                                 {"homes", "add"},
                                                 {"homes", "remove", "a", "b"},
                                                 {"homes", "list", "x"}}) {
        run = vexaro(args);
        EXPECT_EQ(run.exit_code, 2) << args.size();
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(vexaro({"homes"}).err.starts_with(
        "Thiếu lệnh con: homes list, homes add hoặc homes remove."));
}

TEST_F(HomesTest, StatusJsonListsEachHomeOnlyWhenThereAreAny) {
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    const auto before = Json::parse(vexaro({"status", "--json"}).out);
    EXPECT_FALSE(before.contains("linked_homes"));

    const auto same = folder("same");
    const auto drifted = folder("drifted");
    const auto gone = sandbox.root() / "gone";
    for (const auto& dir : {same, drifted, gone}) ASSERT_TRUE(add_linked_home(utf8_of(dir)));
    ASSERT_EQ(vexaro({"switch", "relay"}).exit_code, 0);
    test::write_bytes(drifted / "config.toml", "model = \"gpt\"\n");

    auto after = Json::parse(vexaro({"status", "--json"}).out);
    ASSERT_TRUE(after.contains("linked_homes"));
    EXPECT_EQ(after["linked_homes"],
              Json::parse(R"([
        {"path": ")" + utf8_of(same) +
                          R"(", "profile": "relay", "same_as_main": true, "error": null},
        {"path": ")" + utf8_of(drifted) +
                          R"(", "profile": "official", "same_as_main": false, "error": null},
        {"path": ")" + utf8_of(gone) +
                          R"(", "profile": null, "same_as_main": false,
         "error": "không đọc được: thư mục không tồn tại"}])"));
    after.erase("linked_homes");
    EXPECT_EQ(after, before) << "every other member stays as it was";
}

class HomesMenuTest : public test::CliFixture {
  protected:
    ProgramRun cli(const std::string& input) { return run_in_process({"--cli"}, input); }
};

// The menu's H: the list with each home's profile, A to add, a number to
// remove; its line shows only once a folder is linked.
TEST_F(HomesMenuTest, MenuListsAddsAndRemoves) {
    const std::string line = "  [H] Thư mục Codex liên kết (1)\n";
    const auto dir = sandbox.root() / "wsl";
    fs::create_directories(dir);

    auto run = cli("h\na\n" + utf8_of(dir) + "/\n");
    EXPECT_EQ(run.out.find("  [H] "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  (chưa có thư mục nào)\n"), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("\n✅ Đã thêm thư mục Codex liên kết: " + utf8_of(dir) + "\n"))
        << run.out;

    run = cli("h\na\n" + utf8_of(dir) + "\n");
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  [1] " + utf8_of(dir) + "  profile official\n"), std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with("đã có trong danh sách liên kết.\n")) << run.out;

    run = cli("h\na\n" + utf8_of(locations().CONFIG_DIR) + "\n");
    EXPECT_NE(run.out.find("\n❌ Lỗi: Thư mục " + utf8_of(locations().CONFIG_DIR) +
                           " chính là thư mục Codex chính"),
              std::string::npos)
        << run.out;
    run = cli("h\n7\n");
    EXPECT_TRUE(run.out.ends_with("\n❌ Lỗi: Lựa chọn không hợp lệ: 7\n")) << run.out;

    run = cli("h\n1\n");
    EXPECT_TRUE(run.out.ends_with("\n✅ Đã bỏ thư mục Codex liên kết: " + utf8_of(dir) + "\n"))
        << run.out;
    EXPECT_TRUE(read_preferences().values.linked_homes.empty());
}

}  // namespace
}  // namespace vexaro
