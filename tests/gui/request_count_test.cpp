// How many catalogue requests each action of the window makes. Each action
// fetches the catalogue once and hands that snapshot to every step.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "codex/detect.h"
#include "codex/switcher.h"
#include "gui/dark_button.h"
#include "gui_fixture.h"

namespace vexaro {
namespace {

class WindowRequestCountTest : public test::GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        account.start();
        sandbox.set_env("VEXARO_ZENTAVO_BASE", account.base_url());
        serve_catalogue();
    }
    void click(const char* name) { QTest::mouseClick(find<DarkButton>(name), Qt::LeftButton); }
    std::size_t catalogue_requests() const { return tool.requests_to("/api/sync/config").size(); }

    test::FakeAccountService account;
};

TEST_F(WindowRequestCountTest, EachActionFetchesTheCatalogueOnce) {
    // A relay is active: detection and enforcement have work to do.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    tool.clear_requests();
    start_gui();
    work.join_all();
    EXPECT_EQ(catalogue_requests(), 1u) << "start-up with its probes";

    struct Case {
        const char* action;
        std::function<void()> run;
        std::size_t requests;
    } cases[] = {
        {"refresh", [this] { ASSERT_TRUE(gui->refresh_profiles_ui()); }, 1},
        {"sync button", [this] { ASSERT_TRUE(gui->on_sync_server()); }, 1},
        {"switch with its refresh", [this] { ASSERT_TRUE(gui->on_switch("official")); }, 1},
        {"switch back", [this] { ASSERT_TRUE(gui->on_switch("relay")); }, 1},
        {"sign-in with its refresh",
         [this] {
             click("login_btn");
             QWidget* dialog = gui->login_dialog();
             ASSERT_NE(dialog, nullptr);
             dialog->findChild<QLineEdit*>("login_user")->setText("alice");
             dialog->findChild<QLineEdit*>("login_password")->setText("secret");
             click("login_submit");
         },
         1},
        {"key save with its refresh", [this] { ASSERT_TRUE(gui->on_save_manual_key()); }, 1},
        {"sign-out with its reset and refresh", [this] { ASSERT_TRUE(gui->do_logout()); }, 1},
    };
    for (const auto& c : cases) {
        tool.clear_requests();
        c.run();
        settle();
        work.join_all();  // the probes after a refresh use its snapshot too
        EXPECT_EQ(catalogue_requests(), c.requests) << c.action;
    }
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "official")
        << "the sign-out reset the configuration";
}

TEST_F(WindowRequestCountTest, StartUpAsksAgainWithTheKeyTheSyncAdopted) {
    // A guest whose configuration carries their own key: the catalogue
    // answers that key with a notice of its own.
    auto keyed = catalogue(tool.base_url());
    keyed["notice"] = "Chào chủ key";
    tool.set_catalogue_for_key("sk-own", keyed);
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    ASSERT_TRUE(update_api_key_in_config("sk-own"));
    tool.clear_requests();
    start_gui();
    work.join_all();
    const auto requests = tool.requests_to("/api/sync/config");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].has_header("Authorization"));
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-own");
    auto* notice = find<QLabel>("notice_label");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text().toStdString(), "📢 Chào chủ key");

    // The key is the session's now: a refresh asks once, with it.
    tool.clear_requests();
    ASSERT_TRUE(gui->refresh_profiles_ui());
    settle();
    work.join_all();
    ASSERT_EQ(catalogue_requests(), 1u);
    EXPECT_EQ(tool.requests_to("/api/sync/config")[0].header("Authorization"), "Bearer sk-own");
}

}  // namespace
}  // namespace vexaro
