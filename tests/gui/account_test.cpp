/*
 * Drives the desktop window's account features with real mouse clicks and key presses: signing in
 * and out, saving and checking the key, and swapping between official sign-ins. A fake account
 * service answers the requests, the sandbox holds the agent's files, and the fixture records each
 * prompt the window raises. A test usually prepares files and service, starts the window, clicks,
 * lets the work settle, and then compares prompts, stored session, files and widgets. Whatever is
 * prepared before start_gui is the state the window opens with, so moving those steps changes what
 * is tested.
 */
#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>

#include "account/session.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "gui/dark_button.h"
#include "gui/desktop_gui.h"
#include "gui_fixture.h"
#include "official/official_auth.h"
#include "ops/linked_homes.h"
#include "platform/path_utf8.h"
#include "support/encoding.h"

namespace vexaro {
namespace {

using Kind = Prompts::Kind;

// An auth.json as the agent writes it, signed in as the given person.
std::string auth_json(const std::string& email, const std::string& name) {
    // The person is carried in the claims of the token, not in plain fields of auth.json, so the
    // account list has to read the token to name the account.
    const Json claims = {{"email", email}, {"name", name}};
    // A token has three parts joined by dots. The last one here is a constant, not a signature
    // over the claims, so this token suits only code that reads claims without verifying them.
    const std::string jwt =
        test::base64url(R"({"alg":"RS256"})") + "." + test::base64url(claims.dump()) + ".c2ln";
    Json doc = {{"OPENAI_API_KEY", nullptr},
                {"tokens", {{"id_token", jwt}, {"access_token", jwt}, {"refresh_token", "rt"}}}};
    return dump_pretty(doc);
}

// Adds the fake account service to the window fixture, with finders that look widgets up by object
// name. Renaming a widget in the window therefore breaks these tests even if its text stays the
// same.
class AccountGuiTest : public test::GuiTest {
  protected:
    // The base set-up runs first and the service starts before its address goes into the
    // environment. All of this happens before a test calls start_gui or ZentavoSession::login, so
    // both reach the fake service.
    void SetUp() override {
        GuiTest::SetUp();
        account.start();
        sandbox.set_env("VEXARO_ZENTAVO_BASE", account.base_url());
    }
    QLabel* label(const char* name) const { return find<QLabel>(name); }
    DarkButton* button(const char* name) const { return find<DarkButton>(name); }
    QLineEdit* key_field() const { return find<QLineEdit>("key_input"); }
    // isVisibleTo asks whether the button would show if the root window did, so the answer depends
    // on the button's own hidden state and not on whether the root is on screen.
    bool shown(const char* name) const { return button(name)->isVisibleTo(gui->root()); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    // Opens the login dialog from the account box and types into it.
    QWidget* open_login(const QString& user = {}, const QString& password = {}) {
        click("login_btn");
        QWidget* dialog = gui->login_dialog();
        // A null result tells the caller that the click opened no dialog. With the default
        // arguments both fields are set to empty text.
        if (!dialog) return nullptr;
        dialog->findChild<QLineEdit*>("login_user")->setText(user);
        dialog->findChild<QLineEdit*>("login_password")->setText(password);
        return dialog;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        auto* list = find<QListWidget>("account_list");
        // Without an account list on screen the loop never starts and the result is empty, the
        // same as for a list with no rows. Tests that expect no rows therefore check the manager
        // separately.
        for (int i = 0; list && i < list->count(); ++i)
            out.push_back(list->item(i)->text().toStdString());
        return out;
    }
    // Reads the names from the store on disk and not from the window, so a test can compare the
    // rows with an independent source. A store that cannot be read gives an empty list.
    std::vector<std::string> store_names() const {
        std::vector<std::string> out;
        const auto store = read_json_file(sandbox.codex_dir() / "official_accounts.json");
        if (!store) return out;
        for (const auto& a : (*store)["accounts"]) out.push_back(a["name"].get<std::string>());
        return out;
    }

    test::FakeAccountService account;
};

// The session is written straight to storage, with no sign-in through the window, so this covers
// only how the box renders what is stored and which buttons go with it.
TEST_F(AccountGuiTest, UserBoxFollowsTheStoredSession) {
    start_gui();
    EXPECT_EQ(label("user_status_lbl")->text(),
              QString("Chưa đăng nhập tài khoản Zentavo (dùng key mặc định hoặc nhập tay)"));
    EXPECT_TRUE(shown("login_btn"));
    EXPECT_FALSE(shown("logout_btn"));
    EXPECT_FALSE(shown("reload_btn"));

    Json record = {{"logged_in", true},
                   {"username", "alice"},
                   {"role_name", "Thành viên (User)"},
                   {"quota", 1234567}};
    ZentavoSession::save(record);
    gui->update_user_box();
    settle();
    EXPECT_EQ(label("user_status_lbl")->text(),
              QString("✓ Đã đăng nhập: alice (Thành viên (User)) | Quota: 1,234,567 Tokens"));
    EXPECT_FALSE(shown("login_btn"));
    EXPECT_TRUE(shown("logout_btn"));
    EXPECT_TRUE(shown("reload_btn"));
    // Button positions come from the layout, which takes effect as events are processed. Comparing
    // x before draining the queue could read old positions.
    drain_events();
    EXPECT_LT(button("reload_btn")->x(), button("logout_btn")->x())
        << "sign-out stands at the edge";

    // A record without a quota must still render, as 0. The window still shows 1,234,567 at this
    // point, so the new text also proves that the reload button reads the session again.
    record.erase("quota");
    ZentavoSession::save(record);
    click("reload_btn");
    settle();
    EXPECT_EQ(label("user_status_lbl")->text(),
              QString("✓ Đã đăng nhập: alice (Thành viên (User)) | Quota: 0 Tokens"));
    ASSERT_EQ(prompts_rec.records.size(), 1u);
    EXPECT_EQ(prompts_rec.records[0].title, "Đã cập nhật");
    EXPECT_EQ(prompts_rec.records[0].text, "Đã đồng bộ lại thông tin tài khoản!");
}

TEST_F(AccountGuiTest, BlankFieldsWarnAndSendNothing) {
    start_gui();
    // Each case leaves just one field blank, using spaces or a tab, so a check that only looks for
    // empty text, or only at one of the fields, would fail here.
    for (const auto& [user, password] : {std::pair<QString, QString>{"   ", "secret"},
                                         std::pair<QString, QString>{"alice", " \t "}}) {
        prompts_rec.records.clear();
        QWidget* dialog = open_login(user, password);
        ASSERT_NE(dialog, nullptr);
        click("login_submit");
        ASSERT_EQ(prompts_rec.records.size(), 1u);
        EXPECT_EQ(prompts_rec.records[0].kind, Kind::warning);
        EXPECT_EQ(prompts_rec.records[0].title, "Chú ý");
        EXPECT_EQ(prompts_rec.records[0].text, "Vui lòng nhập đầy đủ tài khoản và mật khẩu!");
        // The warning belongs to the dialog, not the main window; the dialog is modal, and a
        // prompt behind it would be hard to reach.
        EXPECT_EQ(prompts_rec.records[0].parent, dialog);
        EXPECT_TRUE(dialog->isVisible());
        // The dialog is closed and its events drained so that the next case opens a new one
        // through the login button.
        dialog->close();
        drain_events();
    }
    // Checked after the loop, so it covers both cases: the blank test has to come before the
    // request is made.
    EXPECT_TRUE(account.requests_to("/api/user/login").empty());
}

// A refused sign-in must leave the dialog open with both entries intact, so the user can correct a
// typing error without starting again, and must not mark the session as signed in.
TEST_F(AccountGuiTest, FailedSignInKeepsTheDialogAndItsFields) {
    start_gui();
    QWidget* dialog = open_login("alice", "wrong");
    EXPECT_EQ(dialog->windowTitle(), QString("Đăng Nhập Zentavo"));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->findChild<QLineEdit*>("login_password")->echoMode(), QLineEdit::Password);
    click("login_submit");
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 1u);
    EXPECT_EQ(prompts_rec.records[0].kind, Kind::error);
    EXPECT_EQ(prompts_rec.records[0].title, "Đăng nhập thất bại");
    EXPECT_EQ(prompts_rec.records[0].text, "Sai tên đăng nhập hoặc mật khẩu");
    EXPECT_EQ(prompts_rec.records[0].parent, dialog);
    // A close that was merely queued would only show once events run, so the queue is drained
    // before the dialog is checked.
    drain_events();
    ASSERT_TRUE(gui->login_dialog());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QLineEdit*>("login_user")->text(), QString("alice"));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("login_password")->text(), QString("wrong"));
    EXPECT_FALSE(ZentavoSession::load()["logged_in"].get<bool>());
}

TEST_F(AccountGuiTest, SuccessfulSignInLoadsTheKeyAndClosesTheDialog) {
    account.set_tokens(Json::array({{{"key", "abc123"}, {"status", 1}, {"name", "default"}}}));
    start_gui();
    // QPointer turns null when the dialog is destroyed, which lets the test check for that later
    // without touching a dangling pointer. The blanks around both entries test the trimming.
    QPointer<QWidget> dialog = open_login("  alice ", "  secret  ");
    click("login_submit");
    settle();
    const auto sent = account.bodies(test::FakeAccountService::Route::login);
    ASSERT_EQ(sent.size(), 1u);
    const auto body = parse_json(sent[0]).value();
    EXPECT_EQ(body["username"], "alice");
    EXPECT_EQ(body["password"], "secret") << "blanks around the password are not sent";

    ASSERT_EQ(prompts_rec.records.size(), 1u) << testing::PrintToString(prompt_lines());
    EXPECT_EQ(prompts_rec.records[0].kind, Kind::info);
    EXPECT_EQ(prompts_rec.records[0].title, "Thành công");
    EXPECT_EQ(prompts_rec.records[0].text,
              "Đăng nhập thành công!\nChào mừng alice.\n\n✅ Đã tự động nạp API Key của bạn vào hệ "
              "thống!");
    // By now the dialog is on its way out, so the message hangs on the main window; a prompt owned
    // by the dialog could be destroyed along with it.
    EXPECT_EQ(prompts_rec.records[0].parent, gui->root());
    drain_events();
    EXPECT_FALSE(dialog);
    // The key is compared with what the session stored and not with the literal from the service,
    // so the test does not fix the stored form. It only requires a key that is not empty and is
    // shown in the field.
    const std::string key = ZentavoSession::load()["active_token_key"].get<std::string>();
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(gui->key_input_text(), key);
    EXPECT_TRUE(shown("logout_btn"));
    // The first 23 characters end with the bracket after the name, which leaves the role and quota
    // open.
    EXPECT_EQ(label("user_status_lbl")->text().left(23), QString("✓ Đã đăng nhập: alice ("));
}

TEST_F(AccountGuiTest, EnterMovesOnThenSubmitsAndEscapeCloses) {
    start_gui();
    QPointer<QWidget> dialog = open_login("alice", "");
    // Keyboard focus is only given inside an active window, so the test waits for activation
    // before it relies on hasFocus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, 30000));
    auto* user = dialog->findChild<QLineEdit*>("login_user");
    auto* password = dialog->findChild<QLineEdit*>("login_password");
    ASSERT_TRUE(wait_until([&] { return user->hasFocus(); }));

    // With no password yet, Return in the user field only moves the focus on; the request count
    // below must still be zero.
    QTest::keyClick(user, Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return password->hasFocus(); }));
    EXPECT_TRUE(account.requests_to("/api/user/login").empty());

    password->setText("wrong");
    QTest::keyClick(user, Qt::Key_Return);  // a password is there: this signs in
    settle();
    EXPECT_EQ(account.requests_to("/api/user/login").size(), 1u);
    // Key_Enter is the keypad key, a different code from Key_Return, so both have to submit. Each
    // of the two attempts fails and leaves one prompt, and the dialog stays open for the next
    // step.
    QTest::keyClick(password, Qt::Key_Enter);
    settle();
    EXPECT_EQ(account.requests_to("/api/user/login").size(), 2u);
    EXPECT_EQ(prompts_rec.records.size(), 2u);

    // Escape closes the dialog without another attempt, so the count stays at two.
    QTest::keyClick(password, Qt::Key_Escape);
    drain_events();
    EXPECT_FALSE(dialog);
    EXPECT_EQ(account.requests_to("/api/user/login").size(), 2u);
}

// Signing in and switching to the relay happen before the window starts, so it opens with a key in
// its field. One click then has to undo all of it: session, key field, active profile and login
// button.
TEST_F(AccountGuiTest, SignOutEmptiesTheKeyFieldAndGoesBackToOfficial) {
    ASSERT_TRUE(ZentavoSession::login("alice", "secret").success);
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    start_gui();
    EXPECT_FALSE(gui->key_input_text().empty());
    click("logout_btn");
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 1u);
    EXPECT_EQ(prompts_rec.records[0].title, "Đã Đăng Xuất");
    EXPECT_EQ(prompts_rec.records[0].text,
              "✅ Đã đăng xuất và reset cấu hình Codex về mặc định (ChatGPT Gốc)!");
    EXPECT_EQ(gui->key_input_text(), "");
    EXPECT_TRUE(find("card_official")->property("active").toBool());
    EXPECT_TRUE(shown("login_btn"));
    EXPECT_FALSE(sandbox.calls("pkill").empty());
}

TEST_F(AccountGuiTest, SavingTheKey) {
    start_gui();
    // Kept for comparison: under the official profile a saved key goes into the session only, and
    // config.toml must stay as it was.
    const auto config_before = sandbox.read("config.toml");
    key_field()->setText("  sk-hand  ");
    click("save_key_btn");
    settle();
    EXPECT_EQ(ZentavoSession::load()["manual_token_key"], "sk-hand");
    EXPECT_EQ(sandbox.read("config.toml"), config_before) << "official keeps its configuration";
    ASSERT_EQ(prompts_rec.records.size(), 1u);
    EXPECT_EQ(prompts_rec.records[0].title, "Đã lưu Key");
    EXPECT_EQ(prompts_rec.records[0].text,
              "Đã lưu API Key thành công và cập nhật vào cấu hình Zentavo!");

    // This switch bypasses the window, which learns of it only through the refresh. From here on,
    // saving a key must also write it to config.toml, and the message says so.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    gui->refresh_profiles_ui();
    settle();
    key_field()->setText("sk-new-key");
    click("save_key_btn");
    settle();
    EXPECT_NE(sandbox.read("config.toml").value().find("sk-new-key"), std::string::npos);
    ASSERT_EQ(prompts_rec.records.size(), 2u);
    EXPECT_EQ(prompts_rec.records[1].text,
              "Đã lưu API Key và tự động đồng bộ ngay vào file config.toml của Codex!");

    // An empty field clears the hand-entered key; the refresh puts the key in force back.
    key_field()->setText("   ");
    click("save_key_btn");
    settle();
    // The relay is still active here, yet the message is the one without config.toml, because
    // clearing the key does not count as syncing a new one.
    EXPECT_EQ(ZentavoSession::load()["manual_token_key"], "");
    EXPECT_EQ(prompts_rec.records.back().text,
              "Đã lưu API Key thành công và cập nhật vào cấu hình Zentavo!");
    EXPECT_EQ(gui->key_input_text(), ZentavoSession::get_effective_key());
    EXPECT_FALSE(gui->key_input_text().empty());
}

// A linked home that could not follow the key or the sign-out is named after
// the window's own message, as after a switch.
TEST_F(AccountGuiTest, LinkedHomesLeftBehindAreNamedAfterTheMessage) {
    // The test never creates this folder, so the linked home cannot be updated. It is linked
    // before the switch, so it is already known when the window acts.
    const auto gone = utf8_of(sandbox.root() / "gone");
    add_linked_home_folder(gone);
    ASSERT_TRUE(ZentavoSession::login("alice", "secret").success);
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    start_gui();
    const std::string left_behind = "\n\n⚠️ Thư mục Codex liên kết " + gone;

    key_field()->setText("sk-new-key");
    click("save_key_btn");
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 1u);
    // Only the beginning is compared: the window's own message, a blank line and the folder's
    // path. The reason that follows is left open.
    EXPECT_TRUE(prompts_rec.records[0].text.starts_with(
        "Đã lưu API Key và tự động đồng bộ ngay vào file config.toml của Codex!" + left_behind))
        << prompts_rec.records[0].text;

    click("logout_btn");
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 2u);
    EXPECT_TRUE(prompts_rec.records[1].text.starts_with(
        "✅ Đã đăng xuất và reset cấu hình Codex về mặc định (ChatGPT Gốc)!" + left_behind))
        << prompts_rec.records[1].text;
}

// Covers an empty key, a known one with blanks around it and an unknown one. The second must be
// trimmed to match sk-good, for which the service reports three models, hence "3 models" in the
// reply.
TEST_F(AccountGuiTest, CheckingTheKey) {
    account.set_models("sk-good", 3);
    start_gui();
    struct Case {
        QString key;
        Kind kind;
        std::string starts;
    } cases[] = {
        {"", Kind::error, "Key rỗng"},
        {"  sk-good ", Kind::info, "🟢 Key Hợp Lệ (3 models, "},
        {"sk-bad", Kind::error, "🔴 Key Không Hợp Lệ (401 Unauthorized)"},
    };
    for (const auto& c : cases) {
        prompts_rec.records.clear();
        key_field()->setText(c.key);
        click("test_key_btn");
        settle();
        ASSERT_EQ(prompts_rec.records.size(), 1u);
        EXPECT_EQ(prompts_rec.records[0].kind, c.kind) << c.starts;
        EXPECT_EQ(prompts_rec.records[0].title, "Kiểm tra Key");
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The valid case needs it, since its text goes on after the comma with a part the
        // test does not fix.
        EXPECT_EQ(prompts_rec.records[0].text.rfind(c.starts, 0), 0u)
            << prompts_rec.records[0].text;
    }
}

TEST_F(AccountGuiTest, ManagerWithoutAnySignIn) {
    start_gui();
    click("manager_btn");
    settle();
    QWidget* manager = gui->account_manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->windowTitle(), QString("Quản Lý & Swap Account Gốc (ChatGPT Plus OAuth)"));
    EXPECT_TRUE(manager->isModal());
    EXPECT_TRUE(rows().empty());

    // No settle follows this click: the warning must come at once, before any work is queued.
    click("swap_btn");
    ASSERT_EQ(prompts_rec.records.size(), 1u);
    EXPECT_EQ(prompts_rec.records[0].kind, Kind::warning);
    EXPECT_EQ(prompts_rec.records[0].title, "Chú ý");
    EXPECT_EQ(prompts_rec.records[0].text, "Vui lòng chọn tài khoản muốn Swap!");
    EXPECT_EQ(prompts_rec.records[0].parent, manager);

    click("save_auth_btn");
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 2u);
    EXPECT_EQ(prompts_rec.records[1].kind, Kind::error);
    EXPECT_EQ(prompts_rec.records[1].title, "Lỗi");
    EXPECT_EQ(prompts_rec.records[1].text, "Chưa tìm thấy file auth.json trên máy này!");
    EXPECT_TRUE(rows().empty());
}

TEST_F(AccountGuiTest, ManagerSwapsAndSaves) {
    const std::string auth_a = auth_json("a@example.test", "Anh A");
    const std::string auth_b = auth_json("b@example.test", "Chị B");
    // The store is loaded while the first sign-in is in place, which records it; the second then
    // overwrites auth.json. Without the load between the two writes the first sign-in would be
    // lost and the list could not show two rows.
    sandbox.write("auth.json", auth_a);
    OfficialAuthManager::load_store();
    sandbox.write("auth.json", auth_b);
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    start_gui();
    click("manager_btn");
    settle();

    auto names = store_names();
    ASSERT_EQ(names.size(), 2u);
    // The last sign-in written is the active one, so names[1] carries the mark. Other rows get
    // three blanks in its place.
    EXPECT_EQ(rows(), (std::vector<std::string>{"   " + names[0], "✓ [ACTIVE] " + names[1]}));

    auto* list = find<QListWidget>("account_list");
    list->setCurrentRow(0);
    click("swap_btn");
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 1u) << testing::PrintToString(prompt_lines());
    EXPECT_EQ(prompts_rec.records[0].kind, Kind::info);
    EXPECT_EQ(prompts_rec.records[0].title, "Thành công");
    EXPECT_EQ(prompts_rec.records[0].text, "✅ Đã Swap thành công sang tài khoản:\n" + names[0]);
    EXPECT_EQ(prompts_rec.records[0].parent, gui->account_manager());
    // The swap must put the saved sign-in back byte for byte. It also leaves the relay that was
    // active before, so the official card is lit.
    EXPECT_EQ(sandbox.read("auth.json"), auth_a);
    EXPECT_EQ(rows(), (std::vector<std::string>{"✓ [ACTIVE] " + names[0], "   " + names[1]}));
    // The selection does not survive the swap, so another swap needs a fresh choice.
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_TRUE(find("card_official")->property("active").toBool());
    EXPECT_NE(gui->status_text().find("(" + names[0] + ")"), std::string::npos);
    EXPECT_TRUE(gui->account_manager()->isVisible()) << "the manager stays open";

    // Saving the same sign-in again adds a row, but the active mark stays on
    // the first matching account.
    click("save_auth_btn");
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 2u);
    names = store_names();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(prompts_rec.records[1].text,
              "✅ Đã lưu snapshot tài khoản hiện tại từ máy:\n" + names[2]);
    EXPECT_EQ(rows(), (std::vector<std::string>{"✓ [ACTIVE] " + names[0], "   " + names[1],
                                                "   " + names[2]}));
}

}  // namespace
}  // namespace vexaro
