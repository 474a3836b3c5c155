// The backup section of the dashboard and its restore route.
#include <gtest/gtest.h>

#include "codex/backup_history.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "support/service_fixture.h"
#include "web/dashboard.h"

namespace vexaro {
namespace {

// Calls the dashboard's handler directly, with no socket between. The catalogue is in place before
// each test body, because switching to "relay" takes its profile from there.
class DashboardBackupsTest : public test::ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        tool.set_catalogue(test::FakeToolServer::sample_catalogue("https://relay.example"));
    }
    // The default headers are those of the dashboard's own page, so a test passes others just to
    // be refused. value() throws if the handler gives no response, which fails the test.
    DashboardResponse post(const std::string& target,
                           std::vector<std::pair<std::string, std::string>> headers = {
                               {"Host", "localhost:5055"}, {"Origin", "http://localhost:5055"}}) {
        return handler.handle({"POST", target, std::move(headers)}).value();
    }
    std::string page() { return handler.handle({"GET", "/", {{"Host", "localhost:5055"}}})->body; }
    // A missing config.toml reads as an empty string.
    std::string config() const { return sandbox.read("config.toml").value_or(""); }

    // The port has to match the one in the Host and Origin headers above.
    WebDashboardHandler handler{5055};
};

TEST_F(DashboardBackupsTest, SectionUnderTheCardsListsEachCopyWithARestoreButton) {
    auto html = page();
    EXPECT_NE(html.find("<strong>🕘 Lịch sử sao lưu (config.toml, auth.json)</strong>\n"
                        "<p class=\"desc\">Chưa có bản sao lưu nào.</p>"),
              std::string::npos);

    // These 13 bytes are what the switch to "relay" saves before it replaces them; the page is
    // expected to show "13 byte" and the official profile for that copy.
    sandbox.write("config.toml", "model = \"o3\"\n");
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    save_backup(BackupKind::auth, "{}");
    html = page();
    const auto section = html.find("id=\"backups\"");
    ASSERT_NE(section, std::string::npos);
    // rfind gives the last card's ping element, so the section has to follow all the cards, not
    // just the first.
    EXPECT_GT(section, html.rfind("id=\"ping-")) << "under the cards";
    // Copies are listed newest first: index 0 is the auth copy saved just above, index 1 the
    // config copy from the switch.
    const auto file = list_backups()[1].path.filename().string();
    EXPECT_NE(html.find("onclick=\"restoreBackup('" + file + "', "), std::string::npos) << html;
    EXPECT_NE(html.find("official (ChatGPT Gốc (OAuth))</td>"), std::string::npos);
    EXPECT_NE(html.find(">13 byte</td>"), std::string::npos);
    EXPECT_NE(
        html.find("'/api/backups/restore?file=' + encodeURIComponent(file), { method: 'POST' }"),
        std::string::npos);
    // The doubled backslash matches a backslash and an n in the page's script, where they form a
    // JavaScript escape, not a line break in the markup.
    EXPECT_NE(html.find("?\\nCodex sẽ được khởi động lại; bản đang dùng được lưu vào lịch sử.')"),
              std::string::npos)
        << "the button asks before it restores";

    // A copy the agent could not read is marked.
    save_backup(BackupKind::config, "model = [\n");
    // The array in that copy is never closed, so it does not parse; it must still be listed, with
    // the warning at the end of its cell.
    EXPECT_NE(
        page().find(
            "<span style=\"color:#f59e0b;\">⚠️ không phải TOML hợp lệ</span></td>"),
        std::string::npos);
}

// Runs from refused requests through bad names to a real restore. The config is compared after
// each stage, so a write by a request that should have failed is noticed before the real restore
// changes the file.
TEST_F(DashboardBackupsTest, RestoreByPostWithTheDefencesOfTheOtherPosts) {
    sandbox.write("config.toml", "model = \"o3\"\n");
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    const auto relay_config = config();
    const auto file = list_backups()[0].path.filename().string();
    const auto target = "/api/backups/restore?file=" + file;

    // Foreign hosts and cross-site pages are turned away before anything runs.
    const std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
        {{"Host", "evil.example:5055"}},
        {{"Host", "localhost:5055"}, {"Origin", "http://evil.example"}},
        {{"Host", "localhost:5055"}, {"Sec-Fetch-Site", "cross-site"}},
    };
    for (const auto& headers : refused) {
        const auto res = post(target, headers);
        EXPECT_EQ(res.status, 403);
        // Only a browser's cross-site request is told why.
        EXPECT_EQ(res.body.empty(),
                  !WebDashboardHandler::from_other_site({"POST", target, headers}));
    }
    // The Host is acceptable here, so the 404 comes from the method alone.
    EXPECT_EQ(handler.handle({"GET", target, {{"Host", "localhost:5055"}}})->status, 404)
        << "a link cannot restore";
    EXPECT_EQ(config(), relay_config);
    EXPECT_TRUE(sandbox.calls("pkill").empty());

    // An unknown name, one that climbs out of its folder and an empty one get the same kind of
    // answer: JSON with success false and a message.
    for (const std::string bad : {"nope.config.toml", "../config.toml", ""}) {
        const auto doc = Json::parse(post("/api/backups/restore?file=" + bad).body);
        EXPECT_EQ(doc["success"], false) << bad;
        EXPECT_TRUE(std::string(doc["message"]).starts_with("Không tìm thấy bản sao lưu: ")) << bad;
    }
    EXPECT_EQ(config(), relay_config);

    const auto res = post(target);
    EXPECT_EQ(res.status, 200);
    const auto doc = Json::parse(res.body);
    EXPECT_EQ(doc["success"], true);
    const std::string message = doc["message"];
    EXPECT_TRUE(message.starts_with("✅ Đã khôi phục config.toml lúc ")) << message;
    // The page reloads after the message, and its check may add a newer copy:
    // the undo copy is named by its time and profile, not by a number.
    EXPECT_NE(message.find("\nBản vừa bị thay thế được lưu vào lịch sử: config.toml lúc "),
              std::string::npos)
        << message;
    // The restore first saves the config it replaces, which makes that copy the newest. Its size
    // must be the one the message names, so the user can find it in the list.
    const auto undo = list_backups().at(0);
    EXPECT_TRUE(message.ends_with(", " + std::to_string(undo.size) +
                                  " byte (khôi phục bản đó để hoàn tác)."))
        << message;
    EXPECT_EQ(message.find("số 1"), std::string::npos) << message;
    EXPECT_EQ(config(), "model = \"o3\"\n");
    // The list was empty after the switch and the refusals, so this one call belongs to the
    // restore.
    EXPECT_EQ(sandbox.calls("pkill").size(), 1u) << "the agent's app restarts";
}

}  // namespace
}  // namespace vexaro
