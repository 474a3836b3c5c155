/*
 * Drives the main window with clicks, focus calls and wheel events, then checks the labels,
 * colours, prompts and HTTP requests that follow. A test may first edit the sandboxed config.toml
 * or the fake server's catalogue; start_gui() then builds the window and waits until it is no
 * longer busy. Prompts end up in prompts_rec instead of on screen, and background jobs run on
 * threads owned by work. Results therefore need settle(), wait_until(), or join_all() followed by
 * drain_events() before they are read. A refresh rebuilds the cards, so widgets are looked up by
 * object name again each time.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "codex/switcher.h"
#include "common/settings.h"
#include "common/text.h"
#include "gui/dark_button.h"
#include "gui/desktop_gui.h"
#include "gui/update_dialog.h"
#include "gui/wheel_router.h"
#include "gui_fixture.h"
#include "support/version.h"

namespace vexaro {
namespace {

using test::GuiTest;
using Kind = Prompts::Kind;
namespace fs = std::filesystem;

// An absent label gives "<missing>", so a wrong object name shows up as a readable mismatch
// instead of a null dereference.
std::string text_of(QLabel* label) { return label ? label->text().toStdString() : "<missing>"; }

// Typed shortcuts over the fixture's find(). label() and button() hand back null when no widget
// has that name; text_of() copes with that, but status_style() and direct calls on a button need
// the widget to exist.
class DesktopGuiTest : public GuiTest {
  protected:
    QLabel* label(const char* name) const { return find<QLabel>(name); }
    DarkButton* button(const char* name) const { return find<DarkButton>(name); }
    std::string status_style() const { return label("status_lbl")->styleSheet().toStdString(); }
    // Built from the running server's base URL, so expectations follow whatever address it was
    // given.
    std::string relay_endpoint() const { return tool.base_url() + "/v1"; }
};

TEST_F(DesktopGuiTest, OfficialProfileListAndBanner) {
    start_gui();
    EXPECT_EQ(gui->root()->windowTitle(),
              QString::fromStdString("Vexaro (v" + test::kVersion + ") - Dynamic Edition"));
    EXPECT_EQ(gui->root()->minimumSize(), QSize(680, 780));
    EXPECT_EQ(find("inner_frame")->width(), 680);

    // Notice first, then the enabled and allowed profiles in catalogue order:
    // the VIP relay is not for a signed-out user and maintenance is off.
    EXPECT_EQ(list_order(),
              (std::vector<std::string>{"notice_strip", "card_official", "card_relay"}));
    EXPECT_EQ(text_of(label("notice_label")), "📢 Chào mừng");
    // shown_cards() counts profile cards only. The notice strip is in the layout but not in this
    // number, hence 2 here against 3 names above.
    EXPECT_EQ(gui->shown_cards().get()->size(), 2u);

    EXPECT_TRUE(find("card_official")->property("active").toBool());
    EXPECT_FALSE(find("card_relay")->property("active").toBool());
    EXPECT_EQ(text_of(label("badge_official")), "⭐ ChatGPT Gốc (OAuth)");
    EXPECT_EQ(text_of(label("name_relay")), "Relay Chung");
    EXPECT_EQ(text_of(label("desc_relay")), "Máy chủ chung");
    // The card cuts the endpoint with a limit of 38. The expectation goes through the same helper
    // because the base URL is only known at run time.
    EXPECT_EQ(text_of(label("model_relay")),
              "Model: gpt-5.5  |  Tier: fast  |  Endpoint: " + utf8_prefix(relay_endpoint(), 38));
    EXPECT_EQ(text_of(label("model_official")),
              "Model: gpt-5.6-terra  |  Tier: default  |  Endpoint: N/A");

    auto* in_use = button("switch_official");
    EXPECT_EQ(in_use->text(), QString("✓ Đang sử dụng"));
    EXPECT_EQ(in_use->state(), "disabled");
    EXPECT_EQ(in_use->shown_background(), "#065f46");
    // Calling the enter handler directly replaces a real pointer movement, so the result does not
    // depend on where the mouse is.
    in_use->_on_enter();
    EXPECT_EQ(in_use->shown_background(), "#065f46") << "the active card's button ignores hovering";
    auto* activate = button("switch_relay");
    EXPECT_EQ(activate->text(), QString("⚡ Kích hoạt"));
    EXPECT_EQ(activate->shown_background(), "#2563eb");
    EXPECT_EQ(activate->hover_background(), "#475569") << "created without colours";

    // Collecting every match, instead of finding one, proves that no other card has a manager
    // button. The size is asserted because front() must not be called on an empty list.
    const auto managers = gui->root()->findChildren<DarkButton*>("manager_btn");
    ASSERT_EQ(managers.size(), 1);
    EXPECT_EQ(managers.front()->parentWidget(), find("card_official"));

    EXPECT_EQ(gui->status_text(), "● Đang kích hoạt: ⭐ ChatGPT Gốc (OAuth) | Model: default");
    // The banner's colours tell the kinds of active configuration apart: purple for the official
    // account, green for a server profile and yellow for a custom configuration, as the next tests
    // show.
    EXPECT_NE(status_style().find("color: #c4b5fd; background-color: #4c1d95"), std::string::npos);
    EXPECT_TRUE(prompts_rec.records.empty());
}

TEST_F(DesktopGuiTest, ActiveServerProfileShowsTheConfigurationsModel) {
    // Switching before the window exists puts the relay into config.toml, so start_gui() already
    // finds it active.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    auto config = sandbox.read("config.toml").value();
    const auto model_line = config.find("model = \"gpt-5.5\"");
    ASSERT_NE(model_line, std::string::npos);
    // Only the model is edited. The relay must still be recognised as the active profile, so that
    // decision may not depend on the model name. The assertion above comes first because replace()
    // throws when given npos.
    config.replace(model_line, std::string("model = \"gpt-5.5\"").size(), "model = \"gpt-mine\"");
    sandbox.write("config.toml", config);

    start_gui();
    EXPECT_TRUE(find("card_relay")->property("active").toBool());
    EXPECT_EQ(button("switch_relay")->text(), QString("✓ Đang sử dụng"));
    // The length is counted from the text: 7 for "Model: ", 8 for gpt-mine, 5 for the separator,
    // 10 for "Tier: fast", 5 for the next separator and 1 for the E make 36. With gpt-5.5, one
    // character shorter, the check further down takes 35.
    EXPECT_EQ(text_of(label("model_relay")).substr(0, 36), "Model: gpt-mine  |  Tier: fast  |  E");
    EXPECT_EQ(text_of(label("model_official")).substr(0, 20), "Model: gpt-5.6-terra")
        << "an inactive card keeps the profile's own model";
    EXPECT_EQ(gui->status_text(), "● Đang kích hoạt: Relay Chung | Model: gpt-mine | Tier: fast");
    EXPECT_NE(status_style().find("color: #34d399; background-color: #064e3b"), std::string::npos);

    // Without a model line the profile's own model stands in.
    config.replace(config.find("model = \"gpt-mine\""), std::string("model = \"gpt-mine\"").size(),
                   "");
    sandbox.write("config.toml", config);
    // The window stays open, so the refresh alone has to pick up the edited file. The refresh may
    // still be under way when the call returns, which is why settle() comes before the labels are
    // read.
    gui->refresh_profiles_ui();
    settle();
    EXPECT_EQ(gui->status_text(), "● Đang kích hoạt: Relay Chung | Model: gpt-5.5 | Tier: fast");
    EXPECT_EQ(text_of(label("model_relay")).substr(0, 35), "Model: gpt-5.5  |  Tier: fast  |  E");
}

// A provider that matches no profile in the catalogue counts as the user's own configuration and
// is shown as a card without actions.
TEST_F(DesktopGuiTest, CustomConfigurationGetsItsOwnCardAboveTheProfiles) {
    const std::string url = "https://custom.example.test/some/rather/long/path/v1/and/more";
    sandbox.write("config.toml",
                  "model = \"my-model\"\nmodel_provider = \"mine\"\n\n"
                  "[model_providers.mine]\nbase_url = \"" +
                      url + "\"\n");
    start_gui();
    EXPECT_EQ(list_order(), (std::vector<std::string>{"notice_strip", "card_custom",
                                                      "card_official", "card_relay"}));
    EXPECT_EQ(text_of(label("custom_badge")),
              "⚙️ CẤU HÌNH TÙY CHỈNH HIỆN TẠI (CODEX)");
    EXPECT_EQ(text_of(label("custom_running")), "✓ Đang chạy trong Codex");
    EXPECT_EQ(text_of(label("custom_name")), "Cấu hình tùy chỉnh cá nhân");
    // The card cuts the address after 42 characters and the banner after 35. This one has 61, so
    // both cuts take effect: the card ends in "/rather/lo" and the banner in "/some/ra".
    EXPECT_EQ(text_of(label("custom_model")),
              "Model: my-model  |  Tier: default  |  Endpoint: " + url.substr(0, 42));
    EXPECT_EQ(find<QWidget>("card_custom")->findChildren<DarkButton*>().size(), 0)
        << "the custom card has no buttons";
    // Neither profile is in use while a custom configuration runs, so both buttons offer
    // activation, the official one included.
    EXPECT_EQ(button("switch_official")->text(), QString("⚡ Kích hoạt"));
    EXPECT_EQ(button("switch_relay")->text(), QString("⚡ Kích hoạt"));
    EXPECT_EQ(gui->status_text(),
              "● Đang kích hoạt: ⚙️ Cấu hình riêng (Custom) | Model: my-model | " +
                  url.substr(0, 35));
    EXPECT_NE(status_style().find("color: #fef08a; background-color: #713f12"), std::string::npos);
}

TEST_F(DesktopGuiTest, WithdrawnActiveProfileIsTakenBackWithAWarning) {
    const std::string expected =
        "⚠️ Server 'Relay Chung' hiện đang bảo trì hoặc tạm đóng.\n\n"
        "✅ Hệ thống đã tự động reset cấu hình Codex về mặc định "
        "(⭐ ChatGPT Gốc OAuth) để tránh bị lỗi kết nối!";
    auto doc = catalogue(tool.base_url());
    // The switch has to come before the new catalogue is published, because switching to a closed
    // server fails. The window then starts with an active profile that has since been withdrawn.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    doc["servers"]["relay"]["enabled"] = false;
    tool.set_catalogue(doc);

    // At start-up the box waits for the event loop: it opens over the
    // finished window, which no longer lists the relay.
    bool busy_at_box = true;
    std::vector<std::string> list_at_box;
    // The callback runs inside the recorder's show(), at the moment the box would open, and so
    // captures the window as the user would see it behind the box.
    prompts_rec.on_show = [&](const test::PromptRecord&) {
        busy_at_box = gui->busy();
        list_at_box = list_order();
    };
    start_gui();
    EXPECT_EQ(find("card_relay"), nullptr);
    EXPECT_TRUE(find("card_official")->property("active").toBool());
    // The record may arrive after start_gui() has returned, so it is waited for before records[0]
    // is read.
    ASSERT_TRUE(wait_until([&] { return prompts_rec.records.size() == 1u; }));
    EXPECT_FALSE(busy_at_box);
    EXPECT_EQ(list_at_box, (std::vector<std::string>{"notice_strip", "card_official"}));
    EXPECT_EQ(prompts_rec.records[0].kind, Kind::warning);
    EXPECT_EQ(prompts_rec.records[0].title, "Thu Hồi Quyền Truy Cập");
    EXPECT_EQ(prompts_rec.records[0].text, expected);

    // Inside a refresh the box comes before anything is rebuilt.
    serve_catalogue();
    // The relay is open again at this point, so the switch succeeds; the next line withdraws it a
    // second time, now with the window already open.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    tool.set_catalogue(doc);
    // No list here has 99 entries, so the later check for 0 also proves that the callback ran.
    std::size_t cards_at_box = 99;
    prompts_rec.on_show = [&](const test::PromptRecord&) { cards_at_box = list_order().size(); };
    gui->refresh_profiles_ui();
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 2u);
    EXPECT_EQ(prompts_rec.records[1].text, expected);
    // The list had two entries before the refresh. Zero means that they were already gone and that
    // nothing, not even the notice strip, had taken their place.
    EXPECT_EQ(cards_at_box, 0u);
    EXPECT_TRUE(find("card_official")->property("active").toBool());
    // rfind() with position 0 can match only at the very start, which makes this a prefix test.
    // The same form is used for other texts whose ending does not matter.
    EXPECT_EQ(gui->status_text().rfind("● Đang kích hoạt: ⭐ ChatGPT Gốc (OAuth)", 0), 0u);
}

TEST_F(DesktopGuiTest, SwitchFromACardReportsFailureAndSuccess) {
    start_gui();
    // The catalogue closes the relay behind the window's back.
    auto doc = catalogue(tool.base_url());
    doc["servers"]["relay"]["enabled"] = false;
    // The card stays on screen with a working button, so the refusal has to come from a fresh look
    // at the catalogue made by the click.
    tool.set_catalogue(doc);
    // The whole read result is kept and compared later, so a failed switch may neither change the
    // file nor create or remove it.
    const auto before = sandbox.read("config.toml");
    QTest::mouseClick(button("switch_relay"), Qt::LeftButton);
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 1u) << testing::PrintToString(prompt_lines());
    EXPECT_EQ(prompts_rec.records[0].kind, Kind::error);
    EXPECT_EQ(prompts_rec.records[0].title, "Lỗi chuyển đổi");
    EXPECT_EQ(prompts_rec.records[0].text, "Server Relay Chung hiện đang bảo trì hoặc tạm tắt!");
    EXPECT_EQ(sandbox.read("config.toml"), before);
    // pkill is part of restarting the agent's app, and a switch that failed must leave the running
    // app alone.
    EXPECT_TRUE(sandbox.calls("pkill").empty());

    serve_catalogue();
    // The same click goes through once the relay is served again: the failed attempt leaves
    // nothing behind that blocks the next one.
    QTest::mouseClick(button("switch_relay"), Qt::LeftButton);
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 2u) << testing::PrintToString(prompt_lines());
    EXPECT_EQ(prompts_rec.records[1].kind, Kind::info);
    EXPECT_EQ(prompts_rec.records[1].title, "Thành công");
    EXPECT_EQ(
        prompts_rec.records[1].text,
        "Đã chuyển cấu hình sang: Relay Chung\n\n✅ Đã tự động khởi động lại ứng dụng ChatGPT / "
        "Codex để nạp cấu hình mới!");
    EXPECT_EQ(prompts_rec.records[1].parent, gui->root());
    EXPECT_NE(sandbox.read("config.toml").value().find(relay_endpoint()), std::string::npos);
    EXPECT_FALSE(sandbox.calls("pkill").empty()) << "the agent's app was restarted";
    EXPECT_TRUE(find("card_relay")->property("active").toBool()) << "the list was rebuilt";
    EXPECT_EQ(gui->status_text().rfind("● Đang kích hoạt: Relay Chung", 0), 0u);
}

TEST_F(DesktopGuiTest, ProbeResultsArriveFromBackgroundThreads) {
    start_gui();  // probes every card once
    // The two probes end in no fixed order, so both labels are polled in one condition. Only the
    // end of the relay's text is compared because other text comes before the status.
    ASSERT_TRUE(wait_until([&] {
        return text_of(label("ping_official")) == "🟢 OpenAI OAuth (Sẵn sàng)" &&
               ends_with(text_of(label("ping_relay")), "(HTTP 404)");
    })) << text_of(label("ping_official"))
        << " / " << text_of(label("ping_relay"));
    // The server answers the relay's address with 404, yet the mark is green: an HTTP error status
    // still shows that the server can be reached.
    EXPECT_EQ(text_of(label("ping_relay")).rfind("🟢 ", 0), 0u);

    gui->refresh_profiles_ui();
    settle();
    EXPECT_EQ(text_of(label("ping_relay")), "Ping: --") << "a new card starts afresh";
    QTest::mouseClick(find<DarkButton>("ping_btn_relay"), Qt::LeftButton);
    // Read straight after the click to catch the waiting text. The answer is looked for only
    // afterwards, when wait_until() lets events run.
    EXPECT_EQ(text_of(label("ping_relay")), "⏳ Đang test...");
    EXPECT_TRUE(wait_until([&] { return ends_with(text_of(label("ping_relay")), "(HTTP 404)"); }))
        << text_of(label("ping_relay"));
}

TEST_F(DesktopGuiTest, ProbesSkipAndDropCardsThatAreGone) {
    start_gui();
    // The probes from start-up have to finish, and their results arrive, before jobs are held
    // back. Otherwise they could mix with the two jobs under test.
    work.join_all();
    drain_events();

    work.hold(true);
    QTest::mouseClick(find<DarkButton>("ping_btn_relay"), Qt::LeftButton);
    gui->async_ping_all();
    // The card's own button queued one job and async_ping_all() queued one for all the cards
    // together.
    ASSERT_EQ(work.held(), 2u);
    // This affects new jobs only. The two held ones stay put until release(), while any job
    // started by the refresh below runs at once and lets settle() finish.
    work.hold(false);

    auto doc = catalogue(tool.base_url());
    doc["servers"].erase("relay");
    tool.set_catalogue(doc);
    gui->refresh_profiles_ui();
    settle();
    ASSERT_EQ(find("card_relay"), nullptr);
    // Requests made up to now are dropped from the log, so the count below covers the released
    // jobs alone.
    tool.clear_requests();

    // release() must come before join_all(), which throws away jobs that are still held.
    work.release();
    work.join_all();
    drain_events();
    // The single probe asked anyway and its answer was dropped; probe-all
    // skipped the card that was no longer on screen.
    EXPECT_EQ(tool.requests_to("/v1").size(), 0u);
    EXPECT_EQ(text_of(label("ping_official")), "🟢 OpenAI OAuth (Sẵn sàng)");
}

TEST_F(DesktopGuiTest, VersionBadgeRunsTheManualUpdateCheck) {
    start_gui();
    // Each case pairs a server reply with the banner and the box it must lead to. After a failed
    // check the banner goes back to ready and a warning appears; a reply naming the running
    // version gives an info box instead.
    struct Case {
        int status;
        std::string body;
        std::string banner;
        Kind kind;
        std::string box;
    } cases[] = {
        {500, "{}", "● Đã sẵn sàng", Kind::warning,
         "Không thể kết nối máy chủ để kiểm tra bản cập nhật."},
        {200, R"({"success": true, "latest_version": ")" + test::kVersion + "\"}",
         "● Bạn đang ở bản mới nhất v" + test::kVersion, Kind::info,
         "Bạn đang sử dụng phiên bản mới nhất (v" + test::kVersion + ")!"},
    };
    for (const auto& c : cases) {
        // The wait below expects exactly one record, so those of the previous case have to go.
        prompts_rec.records.clear();
        tool.set_update_reply(c.status, c.body);
        QTest::mouseClick(button("version_badge"), Qt::LeftButton);
        // The banner changes during the click itself, before the reply has been handled.
        EXPECT_EQ(gui->status_text(), "● Đang kiểm tra bản cập nhật...");
        ASSERT_TRUE(wait_until([&] { return prompts_rec.records.size() == 1u; }));
        EXPECT_EQ(gui->status_text(), c.banner);
        EXPECT_EQ(prompts_rec.records[0].kind, c.kind);
        EXPECT_EQ(prompts_rec.records[0].title, "Kiểm Tra Bản Mới");
        EXPECT_EQ(prompts_rec.records[0].text, c.box);
    }

    prompts_rec.records.clear();
    tool.set_update_reply(200,
                          R"({"success": true, "latest_version": "9.9.9", "changelog": "Mới"})");
    QTest::mouseClick(button("version_badge"), Qt::LeftButton);
    // A newer version is announced by the dialog instead of a message box, hence the wait for the
    // widget and the empty record list. The reply has no force_update field, so the dialog is not
    // forced.
    ASSERT_TRUE(wait_until([&] { return find<UpdateDialog>("update_dialog") != nullptr; }));
    EXPECT_EQ(gui->status_text(), "● Đã có bản mới v9.9.9");
    EXPECT_FALSE(find<UpdateDialog>("update_dialog")->forced());
    EXPECT_TRUE(prompts_rec.records.empty());
}

TEST_F(DesktopGuiTest, SyncButtonRefreshesThenTellsTheUser) {
    start_gui();
    // Empties the request log, so the update check expected below is not met by requests already
    // logged at start-up.
    tool.clear_requests();
    auto doc = catalogue(tool.base_url());
    doc["notice"] = "Tin mới";
    tool.set_catalogue(doc);
    QTest::mouseClick(button("footer_sync"), Qt::LeftButton);
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 1u);
    EXPECT_EQ(prompts_rec.records[0].title, "Đồng bộ");
    EXPECT_EQ(prompts_rec.records[0].text, "Đã cập nhật danh sách server mới nhất!");
    EXPECT_EQ(text_of(label("notice_label")), "📢 Tin mới");
    // settle() waits only for the window's busy state. The silent check runs on a worker of its
    // own, so it is joined and its queued result delivered before the log and the dialog are
    // examined.
    work.join_all();
    drain_events();
    EXPECT_FALSE(tool.requests_to("/api/sync/check-update").empty()) << "a silent update check ran";
    EXPECT_EQ(find("update_dialog"), nullptr) << "nothing new: the silent check says nothing";

    // The same silent check speaks up once the server offers a forced update.
    tool.set_update_reply(200,
                          R"({"success": true, "latest_version": "3.0.0", "force_update": true})");
    QTest::mouseClick(button("footer_sync"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(wait_until([&] { return find<UpdateDialog>("update_dialog") != nullptr; }));
    EXPECT_TRUE(find<UpdateDialog>("update_dialog")->forced());
    // One record for each of the two sync clicks; the update dialog adds none.
    EXPECT_EQ(prompts_rec.records.size(), 2u);
}

TEST_F(DesktopGuiTest, FileButtonsOpenTheAgentsFiles) {
    start_gui();
    QTest::mouseClick(button("footer_folder"), Qt::LeftButton);
    // Each job is joined before the next click. Running side by side, the two could log their
    // xdg-open calls in either order, and the comparison below depends on that order.
    work.join_all();
    QTest::mouseClick(button("footer_config"), Qt::LeftButton);
    work.join_all();
    EXPECT_EQ(sandbox.calls("xdg-open"),
              (std::vector<std::vector<std::string>>{{locations().CONFIG_DIR.string()},
                                                     {locations().CONFIG_PATH.string()}}));
    EXPECT_LT(button("footer_config")->x(), button("footer_folder")->x())
        << "the folder button ends at the right edge";
}

TEST_F(DesktopGuiTest, FocusRefreshesOnlyWhenTheConfigurationChanged) {
    start_gui();
    const auto config_requests = [&] { return tool.requests_to("/api/sync/config").size(); };
    // Probes fetch the catalogue on threads of their own; let them finish
    // before counting, so only what the focus does is counted.
    const auto quiet_then_clear = [&] {
        work.join_all();
        drain_events();
        tool.clear_requests();
    };
    quiet_then_clear();
    // The configuration is as the window last read it, so focus on neither widget may cause a
    // request.
    focus_and_settle(gui->root());
    focus_and_settle(find("status_lbl"));
    EXPECT_EQ(config_requests(), 0u);

    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    const auto path = locations().CONFIG_PATH;
    // Moves the file time five seconds ahead, so the change can be noticed even where file times
    // are coarse and the start and the switch fall within the same tick.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    quiet_then_clear();
    // The label gets focus first, while the change is still pending. After the main window's focus
    // the change would be used up, and this check would prove nothing.
    focus_and_settle(find("status_lbl"));
    EXPECT_EQ(config_requests(), 0u) << "only the main window's own focus counts";
    focus_and_settle(gui->root());
    EXPECT_GT(config_requests(), 0u);
    EXPECT_TRUE(find("card_relay")->property("active").toBool());

    // The refresh has taken note of the new file state, so a second focus finds nothing to do.
    quiet_then_clear();
    focus_and_settle(gui->root());
    EXPECT_EQ(config_requests(), 0u);

    // A deleted file must not count as a change, and asking for the time of a missing file must
    // not raise an error out of the focus handler.
    fs::remove(path);
    focus_and_settle(gui->root());
    EXPECT_EQ(config_requests(), 0u);
}

TEST_F(DesktopGuiTest, WheelScrollsTheListFromAnywhere) {
    using platform::Os;
    // On Windows and Linux a unit is 120 of delta with the sign turned and the remainder dropped:
    // 60 gives 0 and -250 gives 2. On macOS the delta itself is used with its sign turned, so 3
    // gives -3. Positive units scroll down.
    EXPECT_EQ(WheelRouter::wheel_units(60, Os::linux_other), 0);
    EXPECT_EQ(WheelRouter::wheel_units(120, Os::windows), -1);
    EXPECT_EQ(WheelRouter::wheel_units(-240, Os::linux_other), 2);
    EXPECT_EQ(WheelRouter::wheel_units(-250, Os::windows), 2);
    EXPECT_EQ(WheelRouter::wheel_units(3, Os::macos), -3);

    auto doc = catalogue(tool.base_url());
    // Twelve more profiles make the list taller than its viewport. Without them the bar's maximum
    // would be 0 and no event could move it.
    for (int i = 0; i < 12; ++i) {
        doc["servers"]["extra" + std::to_string(i)] = {{"name", "Thêm " + std::to_string(i)},
                                                       {"endpoint", tool.base_url() + "/x"}};
    }
    tool.set_catalogue(doc);
    start_gui();
    // Gives the layout a turn of the event loop, so the bar's range is up to date when it is read.
    QTest::qWait(0);
    auto* area = find<QScrollArea>("canvas");
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // One wheel unit moves the list by a tenth of the visible height, rounded down.
    const int unit = area->viewport()->height() / 10;
    auto wheel = [&](QWidget* target, int delta) {
        // The event carries an angle delta and no pixel delta. sendEvent() delivers it before
        // returning, so the bar can be read straight after the call.
        QWheelEvent ev(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(),
                       QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &ev);
    };
    // The three events build on each other: -240 moves the bar from 0 to 2 units, 120 takes it
    // back to 1, and 60 is less than a full step and leaves it there.
    wheel(find("badge_extra3"), -240);
    EXPECT_EQ(bar->value(), 2 * unit);
    wheel(find("title_lbl"), 120);  // outside the list, in the header
    EXPECT_EQ(bar->value(), unit);
    wheel(find("footer_sync"), 60);
    EXPECT_EQ(bar->value(), unit);
}

}  // namespace
}  // namespace vexaro
