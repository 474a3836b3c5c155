/*
 * Tests linked Codex homes, extra folders that follow the main one when the profile, key or
 * sign-in changes. One fixture runs the homes commands and the other types the same work into the
 * menu, and both compare the output with the list kept in the preferences. A linked folder may be
 * missing or unreadable; the operation then still succeeds and adds a warning for that folder. WSL
 * is replaced by a fake registry and a folder tree inside the sandbox, so no Linux distribution is
 * needed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app_fixtures.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/preferences.h"
#include "common/settings.h"
#include "in_process.h"
#include "ops/linked_homes.h"
#include "platform/path_utf8.h"
#include "platform/wsl.h"
#include "support/encoding.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;
using test::run_in_process;

// WSL as the registry records it, with Ubuntu's files under a folder that
// stands in for the shares; Debian has none, so its home cannot be found.
void fake_wsl(const test::Sandbox& sandbox, std::vector<platform::WslRegistration>& registry) {
    platform::wsl_root_seam.set(sandbox.root() / "shares");
    // Holds the vector by reference, so a test can change the registrations between runs. The
    // vector must outlive the last run that reads it.
    platform::wsl_registry_seam.set([&registry] { return registry; });
    // Debian counts as running and Ubuntu as stopped, which the listings below show.
    platform::wsl_running_seam.set([] { return std::vector<std::string>{"Debian"}; });
    // User id 1000 in this entry is the default user id in the Ubuntu registration. That match is
    // how /home/u, and from it the .codex folder, is found.
    test::write_bytes(sandbox.root() / "shares/wsl.localhost/Ubuntu/etc/passwd",
                      "u:x:1000:1000::/home/u:/bin/bash\n");
}

// Where Ubuntu's agent folder is listed (on this system a relative name made absolute).
std::string ubuntu_home() { return linked_home_text(R"(\\wsl.localhost\Ubuntu\home\u\.codex)"); }

class HomesTest : public test::CommandsFixture {
  protected:
    ProgramRun vexaro(const std::vector<std::string>& args) { return run_in_process(args, ""); }
    // Creates the folder, so the tests get existing homes from here. The name "gone" is built by
    // hand and stays missing on purpose.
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
    // Added with a trailing slash but stored without it. That is why the same folder typed without
    // the slash is recognised as a duplicate in the next step.
    run = vexaro({"homes", "add", wsl + "/"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "✅ Đã thêm thư mục Codex liên kết: " + wsl +
                           "\nTừ lần chuyển profile tới, thư mục này đi theo thư mục chính.\n");
    run = vexaro({"homes", "add", wsl});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Thư mục " + wsl + " đã có trong danh sách liên kết.\n");

    // A folder that does not exist yet is accepted and merely brings a warning, so it can be
    // linked before it is created.
    const auto gone = utf8_of(sandbox.root() / "gone");
    run = vexaro({"homes", "add", gone});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(
        run.out.find("⚠️ Hiện chưa ghi được vào đó: thư mục không tồn tại\n"),
        std::string::npos)
        << run.out;

    // The main folder has to exist here, so that the refusal is about linking it to itself and not
    // about a missing folder.
    fs::create_directories(locations().CONFIG_DIR);
    run = vexaro({"homes", "add", utf8_of(locations().CONFIG_DIR)});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with("Thư mục " + utf8_of(locations().CONFIG_DIR) +
                                    " chính là thư mục Codex chính"))
        << run.err;
    // The duplicate and the main folder left no trace, and the list keeps the order in which
    // folders were added.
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
    // The main folder comes first as the reference, then the linked ones. A home that cannot be
    // read keeps its row, with the reason in place of a profile.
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

    // Removing works on the stored text, so a folder that does not exist can still be taken off
    // the list.
    run = vexaro({"homes", "remove", gone});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "✅ Đã bỏ thư mục Codex liên kết: " + gone + "\n");
    run = vexaro({"homes", "remove", gone});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Thư mục " + gone + " không có trong danh sách liên kết.\n");
    EXPECT_EQ(read_preferences().values.linked_homes, std::vector<std::string>{wsl});

    // The type is spelled out for the first element because the element type of a braced list is
    // deduced from it; the nested braces after it could not provide one.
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

TEST_F(HomesTest, WslListsTheDistributionsAndAddsTheOneNamed) {
    // Starts empty, which covers a machine without any distribution.
    std::vector<platform::WslRegistration> registry;
    fake_wsl(sandbox, registry);
    auto run = vexaro({"homes", "wsl"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Máy này không có bản Linux nào của WSL.\n");

    // The seam refers to this vector, so the assignment is enough for the next run to see both
    // distributions.
    registry = {{"Debian", false, 1000u}, {"Ubuntu", true, 1000u}};
    run = vexaro({"homes", "wsl"});
    EXPECT_EQ(run.exit_code, 0);
    // The default distribution is listed first although it is registered second. Completion gives
    // Debian first instead.
    EXPECT_EQ(run.out, "Ubuntu (mặc định, đang tắt)\nDebian (đang chạy)\n");
    EXPECT_EQ(vexaro({"__complete", "next", "homes", "wsl"}).out, "Debian\nUbuntu\n");
    EXPECT_NE(vexaro({"__complete", "next", "homes"}).out.find("wsl\n"), std::string::npos);
    EXPECT_NE(vexaro({"help"}).out.find("homes wsl [NAME]"), std::string::npos);

    // The name is matched regardless of case. Ubuntu is stopped in this setup and is linked
    // anyway, as its passwd file can be read; the warning appears because the .codex folder does
    // not exist.
    run = vexaro({"homes", "wsl", "ubuntu"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "✅ Đã thêm thư mục Codex liên kết: " + ubuntu_home() +
                  "\nTừ lần chuyển profile tới, thư mục này đi theo thư mục chính."
                  "\n⚠️ Hiện chưa ghi được vào đó: thư mục không tồn tại\n");
    EXPECT_EQ(read_preferences().values.linked_homes, std::vector<std::string>{ubuntu_home()});

    // Three refusals with different causes: already linked, not registered, and registered without
    // a readable passwd file.
    const std::pair<const char*, std::string> refused[] = {
        {"Ubuntu", "Thư mục " + ubuntu_home() + " đã có trong danh sách liên kết.\n"},
        {"Fedora", "WSL không có bản Linux tên \"Fedora\". Các bản hiện có: Debian, Ubuntu.\n"},
        {"Debian",
         "Không tìm được thư mục Codex của người dùng mặc định trong Debian: không đọc "
         "được /etc/passwd của bản Linux này, hoặc trong đó không có người dùng mặc "
         "định. Hãy mở Debian một lần rồi thử lại.\n"},
    };
    for (const auto& [name, err] : refused) {
        run = vexaro({"homes", "wsl", name});
        EXPECT_EQ(run.exit_code, 1) << name;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, err);
    }
    EXPECT_EQ(vexaro({"homes", "wsl", "a", "b"}).exit_code, 2);
    // None of the refused calls changed the stored list.
    EXPECT_EQ(read_preferences().values.linked_homes, std::vector<std::string>{ubuntu_home()});
}

// The key and the sign-out's reset reach the linked homes as the switch does,
// and name the ones left behind the same way, after their own message.
TEST_F(HomesTest, KeyAndLogoutNameTheHomesLeftBehind) {
    // One home that can be written and one that is missing, so each command below has something to
    // update and something to report.
    const auto kept = folder("kept");
    const auto gone = utf8_of(sandbox.root() / "gone");
    ASSERT_TRUE(add_linked_home(utf8_of(kept)));
    ASSERT_TRUE(add_linked_home(gone));
    // A relay profile must be active, or saving the key would not touch config.toml.
    ASSERT_EQ(vexaro({"switch", "relay"}).exit_code, 0);
    const auto left_behind = "⚠️ Thư mục Codex liên kết " + gone +
                             " chưa được cập nhật: thư mục không tồn tại\n";

    auto run = vexaro({"key", "set", "sk-mine"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "✅ Đã lưu Key và tự động đồng bộ ngay vào config.toml của Codex!\n");
    EXPECT_EQ(run.err, left_behind);
    // The missing home must not keep the key from reaching the one that exists.
    EXPECT_NE(test::read_bytes(kept / "config.toml").find("sk-mine"), std::string::npos);

    run = vexaro({"logout"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "✅ Đã đăng xuất và reset cấu hình Codex về mặc định (ChatGPT Gốc)!\n");
    EXPECT_EQ(run.err, left_behind);

    // With every home written, nothing more is said.
    ASSERT_TRUE(remove_linked_home(gone));
    run = vexaro({"key", "set", "sk-other"});
    EXPECT_EQ(run.err, "");
}

TEST_F(HomesTest, StatusJsonListsEachHomeOnlyWhenThereAreAny) {
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    // Taken with "relay" active and no home linked, as the reference for the comparison at the
    // end.
    const auto before = Json::parse(vexaro({"status", "--json"}).out);
    EXPECT_FALSE(before.contains("linked_homes"));

    const auto same = folder("same");
    const auto drifted = folder("drifted");
    const auto gone = sandbox.root() / "gone";
    for (const auto& dir : {same, drifted, gone}) ASSERT_TRUE(add_linked_home(utf8_of(dir)));
    // Writes the profile to the homes just linked. It must come before the change to the drifted
    // home below, which it would otherwise overwrite.
    ASSERT_EQ(vexaro({"switch", "relay"}).exit_code, 0);
    test::write_bytes(drifted / "config.toml", "model = \"gpt\"\n");

    auto after = Json::parse(vexaro({"status", "--json"}).out);
    ASSERT_TRUE(after.contains("linked_homes"));
    // The entries follow the order of linking. An unreadable home has a null profile and an error
    // text, and counts as different from the main one.
    EXPECT_EQ(after["linked_homes"],
              Json::parse(R"([
        {"path": ")" + utf8_of(same) +
                          R"(", "profile": "relay", "same_as_main": true, "error": null},
        {"path": ")" + utf8_of(drifted) +
                          R"(", "profile": "official", "same_as_main": false, "error": null},
        {"path": ")" + utf8_of(gone) +
                          R"(", "profile": null, "same_as_main": false,
         "error": "không đọc được: thư mục không tồn tại"}])"));
    // Removes the new member so that the rest can be compared as a whole with the earlier
    // document.
    after.erase("linked_homes");
    EXPECT_EQ(after, before) << "every other member stays as it was";
}

class HomesMenuTest : public test::CliFixture {
  protected:
    // Each line of input answers one prompt. The input ends after the last answer, so the result
    // of that answer is what the output closes with.
    ProgramRun cli(const std::string& input) { return run_in_process({"--cli"}, input); }
};

// The menu's H: the list with each home's profile, A to add, a number to
// remove; its line shows only once a folder is linked.
TEST_F(HomesMenuTest, MenuListsAddsAndRemoves) {
    const std::string line = "  [H] Thư mục Codex liên kết (1)\n";
    const auto dir = sandbox.root() / "wsl";
    fs::create_directories(dir);

    // H works before a folder is linked, even though the menu does not show its line yet. The
    // trailing slash is dropped here as well.
    auto run = cli("h\na\n" + utf8_of(dir) + "/\n");
    EXPECT_EQ(run.out.find("  [H] "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  (chưa có thư mục nào)\n"), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("\n✅ Đã thêm thư mục Codex liên kết: " + utf8_of(dir) + "\n"))
        << run.out;

    // Adding the same folder again is refused, and the menu now shows the line with its count of
    // 1.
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
    // One folder is linked, so 7 is out of range and must not remove anything.
    run = cli("h\n7\n");
    EXPECT_TRUE(run.out.ends_with("\n❌ Lỗi: Lựa chọn không hợp lệ: 7\n")) << run.out;

    run = cli("h\n1\n");
    EXPECT_TRUE(run.out.ends_with("\n✅ Đã bỏ thư mục Codex liên kết: " + utf8_of(dir) + "\n"))
        << run.out;
    EXPECT_TRUE(read_preferences().values.linked_homes.empty());
    // Without WSL the screen offers no W, and W is no choice.
    EXPECT_EQ(run.out.find("[W] Thêm"), std::string::npos);
    run = cli("h\nw\n");
    EXPECT_TRUE(run.out.ends_with("\n❌ Lỗi: Lựa chọn không hợp lệ: w\n")) << run.out;
}

TEST_F(HomesMenuTest, KeyNamesTheHomesLeftBehind) {
    const auto gone = utf8_of(sandbox.root() / "gone");
    ASSERT_TRUE(add_linked_home(gone));
    // No profile has been switched to, so the shorter success message appears. The menu prints the
    // warning on standard output after it, where the key command uses standard error.
    const auto run = cli("k\nsk-mine\n");
    EXPECT_TRUE(
        run.out.ends_with("✅ Đã lưu Key thành công!\n⚠️ Thư mục Codex liên kết " +
                          gone + " chưa được cập nhật: thư mục không tồn tại\n"))
        << run.out;
}

// Where WSL has distributions, W lists them numbered and links the chosen one.
TEST_F(HomesMenuTest, WOffersTheWslDistributions) {
    std::vector<platform::WslRegistration> registry = {{"Ubuntu", true, 1000u},
                                                       {"Debian", false, 1000u}};
    fake_wsl(sandbox, registry);
    // The prompt of the first screen and the numbered list that follows the choice W. Ubuntu is
    // number 1, which the inputs below rely on.
    const std::string listed =
        "  [W] Thêm thư mục Codex của một bản Linux trong WSL\n"
        "Nhập A để thêm, số để bỏ liên kết (Enter để bỏ qua): \n"
        "🐧 Bản Linux trong WSL:\n"
        "  [1] Ubuntu (mặc định, đang tắt)\n"
        "  [2] Debian (đang chạy)\n"
        "Nhập số bản Linux cần liên kết (Enter để bỏ qua): ";

    auto run = cli("h\nw\n1\n");
    EXPECT_NE(run.out.find("  (chưa có thư mục nào)\n" + listed +
                           "\n● Đang tìm thư mục Codex trong Ubuntu...\n\n✅ Đã thêm thư mục "
                           "Codex liên kết: " +
                           ubuntu_home() + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(read_preferences().values.linked_homes, std::vector<std::string>{ubuntu_home()});

    // The letter is accepted in upper case too. Number 2 is Debian, whose home cannot be found, so
    // the reason is shown and nothing is linked.
    run = cli("h\nW\n2\n");
    EXPECT_TRUE(
        run.out.ends_with("\n❌ Lỗi: Không tìm được thư mục Codex của người dùng mặc "
                          "định trong Debian: không đọc được /etc/passwd của bản Linux "
                          "này, hoặc trong đó không có người dùng mặc định. Hãy mở "
                          "Debian một lần rồi thử lại.\n"))
        << run.out;
    run = cli("h\nw\n3\n");
    EXPECT_TRUE(run.out.ends_with("\n❌ Lỗi: Lựa chọn không hợp lệ: 3\n")) << run.out;
    // A blank line skips the choice silently, whereas input that ends at this prompt, as in the
    // next run, is reported as a cancellation.
    run = cli("h\nw\n\n");
    EXPECT_TRUE(run.out.ends_with("Nhập số bản Linux cần liên kết (Enter để bỏ qua): ")) << run.out;
    run = cli("h\nw\n");
    EXPECT_TRUE(run.out.ends_with("\nĐã hủy: không còn dữ liệu nhập.\n")) << run.out;
    // The four runs after the first left the list with the one Ubuntu home.
    EXPECT_EQ(read_preferences().values.linked_homes, std::vector<std::string>{ubuntu_home()});
}

}  // namespace
}  // namespace vexaro
