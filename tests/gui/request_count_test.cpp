// How many catalogue requests each action of the window makes. Each action
// fetches the catalogue once and hands that snapshot to every step.
#include <functional>
#include <string>

#include <gtest/gtest.h>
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

}  // namespace
}  // namespace vexaro
