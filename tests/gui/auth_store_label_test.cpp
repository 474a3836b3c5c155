/*
 * Opens the account manager under three configurations and compares the label that tells where the
 * agent keeps its sign-in. The window starts once and config.toml is rewritten between openings,
 * so the manager has to read the setting each time it opens.
 */
#include <QLabel>
#include <QTest>

#include "codex/credentials_store.h"
#include "gui/dark_button.h"
#include "gui/desktop_gui.h"
#include "gui_fixture.h"

namespace vexaro {
namespace {

using AuthStoreLabelTest = test::GuiTest;

// The account manager says where the agent keeps its sign-in, and why swaps
// cannot work when that is the keyring.
TEST_F(AuthStoreLabelTest, ManagerShowsWhereTheAgentKeepsItsSignIn) {
    // The first case has no store setting and must fall back to the file. The other two append an
    // explanation on a second line, taken from the same functions as the product code.
    const struct {
        const char* config;
        std::string expected;
    } cases[] = {
        {"model = \"m\"\n", "Codex lưu đăng nhập ở: file auth.json (mặc định)"},
        {"cli_auth_credentials_store = \"keyring\"\n",
         "Codex lưu đăng nhập ở: " + auth_store_label(AuthStoreMode::keyring) + "\n" +
             keyring_refusal_message()},
        {"cli_auth_credentials_store = \"auto\"\n",
         "Codex lưu đăng nhập ở: " + auth_store_label(AuthStoreMode::automatic) + "\n" +
             auto_without_auth_file_warning()},
    };
    start_gui();
    for (const auto& c : cases) {
        sandbox.write("config.toml", c.config);
        QTest::mouseClick(find<DarkButton>("manager_btn"), Qt::LeftButton);
        settle();
        auto* label = gui->account_manager()->findChild<QLabel*>("manager_auth_store");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), c.expected);
        // Closed so that the next click builds its label from the next configuration.
        gui->account_manager()->close();
        drain_events();
    }
}

}  // namespace
}  // namespace vexaro
