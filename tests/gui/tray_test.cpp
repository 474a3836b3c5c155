// The tray's menu, driven directly (offscreen has no tray): what it lists, a
// switch from it, its refresh on opening, keep-in-tray on closing and a
// later start's hand-over to the running window.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QMenu>

#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/preferences.h"
#include "gui/single_window.h"
#include "gui/tray_menu.h"
#include "gui_fixture.h"
#include "platform/single_instance.h"

namespace vexaro {
namespace {

struct Notice {
    std::string title;
    std::string text;
};

class TrayTest : public test::GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        tray_notification_seam.set([this](const std::string& title, const std::string& text) {
            notices.push_back({title, text});
        });
    }

    void start_with(bool keep_in_tray) {
        DesktopGuiOptions options;
        options.keep_in_tray = keep_in_tray;
        gui = std::make_unique<DesktopGui>(options);
        gui->on_closed = [this] { ++closed; };
        gui->show();
        settle();
    }
    TrayMenu& tray() { return gui->tray_menu(); }
    QMenu* menu() { return tray().menu(); }
    QAction* item(const std::string& name) {
        return menu()->findChild<QAction*>(QString::fromStdString(name));
    }
    // The profile items top to bottom, as id:checked:enabled.
    std::vector<std::string> profile_items() {
        std::vector<std::string> out;
        for (QAction* a : menu()->actions()) {
            const auto name = a->objectName().toStdString();
            if (!name.starts_with("tray_profile_")) continue;
            out.push_back(name.substr(13) + (a->isChecked() ? ":checked" : ":") +
                          (a->isEnabled() ? ":enabled" : ":disabled"));
        }
        return out;
    }
    std::size_t catalogue_requests() const { return tool.requests_to("/api/sync/config").size(); }
    std::string active_profile() {
        return detect_current_profile(RemoteConfigManager::fetch_effective_profiles());
    }

    std::vector<Notice> notices;
    int closed = 0;
};

TEST_F(TrayTest, ListsTheProfilesWithTheActiveOneCheckedAndSaysWhyOthersAreRefused) {
    start_with(false);
    EXPECT_EQ(profile_items(),
              (std::vector<std::string>{"official:checked:enabled", "relay::enabled",
                                        "vip::disabled", "maintenance::disabled"}));
    // The enabled ones are the window's cards.
    EXPECT_EQ(*gui->shown_cards().get(), (std::set<std::string>{"official", "relay"}));
    // The refusals are the switch's own words.
    EXPECT_EQ(item("tray_profile_vip")->toolTip().toStdString(),
              "Tài khoản của bạn không có quyền sử dụng server: Relay VIP (yêu cầu VIP/Admin)");
    EXPECT_EQ(item("tray_profile_maintenance")->toolTip().toStdString(),
              "Server Relay Bảo Trì hiện đang bảo trì hoặc tạm tắt!");
    EXPECT_TRUE(item("tray_profile_vip")->text().contains("Relay VIP"));
    EXPECT_EQ(tray().tooltip().toStdString(),
              "Vexaro\n● Đang kích hoạt: ⭐ ChatGPT Gốc (OAuth) | Model: default");
    for (const char* name : {"tray_open", "tray_check", "tray_keep", "tray_quit"})
        EXPECT_NE(item(name), nullptr) << name;
    EXPECT_EQ(item("tray_quit")->text().toStdString(), "Thoát");
    EXPECT_FALSE(item("tray_keep")->isChecked());

    // While an operation runs, no switch starts from the menu either.
    work.hold(true);
    ASSERT_TRUE(gui->refresh_profiles_ui());
    EXPECT_FALSE(item("tray_profile_relay")->isEnabled());
    work.hold(false);
    work.release();
    settle();
    EXPECT_TRUE(item("tray_profile_relay")->isEnabled());
}

TEST_F(TrayTest, AClickSwitchesLikeTheCardAndTellsTheResultWhereTheUserIs) {
    start_with(true);
    work.join_all();
    const QString before = tray().tooltip();

    // The window open: the card's box.
    tool.clear_requests();
    item("tray_profile_relay")->trigger();
    EXPECT_FALSE(item("tray_profile_relay")->isChecked()) << "marked when done, not at the click";
    settle();
    EXPECT_EQ(catalogue_requests(), 1u) << "one snapshot for the switch and its refresh";
    EXPECT_EQ(active_profile(), "relay");
    ASSERT_EQ(prompts_rec.records.size(), 1u);
    EXPECT_EQ(prompts_rec.records[0].title, "Thành công");
    EXPECT_TRUE(prompts_rec.records[0].text.starts_with("Đã chuyển cấu hình sang: Relay Chung"));
    EXPECT_EQ(profile_items(),
              (std::vector<std::string>{"official::enabled", "relay:checked:enabled",
                                        "vip::disabled", "maintenance::disabled"}));
    EXPECT_NE(tray().tooltip(), before);
    EXPECT_TRUE(tray().tooltip().contains("Relay Chung"));
    EXPECT_TRUE(notices.empty());

    // The window hidden in the tray: a notification with the same words.
    gui->root()->close();
    ASSERT_FALSE(gui->root()->isVisible());
    notices.clear();
    item("tray_profile_official")->trigger();
    settle();
    EXPECT_EQ(active_profile(), "official");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Thành công");
    EXPECT_TRUE(notices[0].text.starts_with("Đã chuyển cấu hình sang: ChatGPT Gốc (OAuth)"));
    EXPECT_EQ(prompts_rec.records.size(), 1u) << "no box over a hidden window";

    // A profile refused since the menu was filled: the switch's refusal,
    // and nothing changes.
    emit tray().switch_requested("vip");
    settle();
    EXPECT_EQ(active_profile(), "official");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].title, "Lỗi chuyển đổi");
    EXPECT_EQ(notices[1].text,
              "Tài khoản của bạn không có quyền sử dụng server: Relay VIP (yêu cầu VIP/Admin)");
    EXPECT_FALSE(gui->root()->isVisible());
}

TEST_F(TrayTest, OpeningFetchesOnceAndNeverRebuildsUnderThePointer) {
    start_with(false);
    work.join_all();
    // Hidden, as when the menu is used: no focus refresh joins in.
    gui->root()->hide();
    QAction* const relay = item("tray_profile_relay");

    // The same profiles with a new name: changed in place while open.
    auto renamed = catalogue(tool.base_url());
    renamed["servers"]["relay"]["name"] = "Relay Chung Mới";
    tool.set_catalogue(renamed);
    tool.clear_requests();
    menu()->popup(QPoint(10, 10));
    ASSERT_TRUE(menu()->isVisible());
    ASSERT_TRUE(wait_until([&] { return relay->text() == "Relay Chung Mới"; }));
    work.join_all();
    EXPECT_EQ(catalogue_requests(), 1u);
    EXPECT_EQ(item("tray_profile_relay"), relay) << "the same item, not a new one";
    EXPECT_TRUE(menu()->isVisible());
    menu()->hide();
    drain_events();

    // Another profile: it waits until the menu closes.
    auto grown = renamed;
    grown["servers"]["extra"] = {{"name", "Relay Thêm"},
                                 {"endpoint", tool.base_url() + "/x"},
                                 {"model", "gpt-5.5"},
                                 {"service_tier", "fast"},
                                 {"allowed_roles", {"public"}}};
    tool.set_catalogue(grown);
    tool.clear_requests();
    menu()->popup(QPoint(10, 10));
    ASSERT_TRUE(wait_until([&] { return tray().has_pending(); }));
    work.join_all();
    EXPECT_EQ(catalogue_requests(), 1u);
    EXPECT_EQ(item("tray_profile_extra"), nullptr);
    EXPECT_EQ(item("tray_profile_relay"), relay);
    menu()->hide();
    ASSERT_TRUE(wait_until([&] { return item("tray_profile_extra") != nullptr; }));
    EXPECT_FALSE(tray().has_pending());
    EXPECT_EQ(profile_items().size(), 5u);

    // Opened during an operation: no fetch of its own, that one's answer will do.
    work.hold(true);
    ASSERT_TRUE(gui->refresh_profiles_ui());
    tool.clear_requests();
    menu()->popup(QPoint(10, 10));
    EXPECT_EQ(work.held(), 1u);
    menu()->hide();
    work.hold(false);
    work.release();
    settle();
    EXPECT_EQ(catalogue_requests(), 1u);
}

TEST_F(TrayTest, ClosingHidesOnlyWithKeepInTrayAndATray) {
    struct Case {
        const char* what;
        bool keep;
        bool tray;
        bool hidden;
    } cases[] = {
        {"keep on, tray there", true, true, true},
        {"keep on, no tray", true, false, false},
        {"keep off", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.tray) tray_notification_seam.set(nullptr);
        notices.clear();
        closed = 0;
        start_with(c.keep);
        // The window offers the choice only where there is a tray to keep it in.
        EXPECT_EQ(find<QCheckBox>("keep_in_tray_box") != nullptr, c.tray);
        gui->root()->close();
        EXPECT_EQ(gui->root()->isVisible(), false);
        // (The window's filter sees a close twice, once as the application's.)
        EXPECT_EQ(closed > 0, !c.hidden);
        if (c.hidden) {
            // Told where it went, once.
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].title, "Vexaro vẫn đang chạy");
            gui->bring_forward();
            EXPECT_TRUE(gui->root()->isVisible());
            gui->root()->close();
            EXPECT_EQ(notices.size(), 1u);
            EXPECT_EQ(closed, 0);
            // "Thoát" ends it all the same.
            item("tray_quit")->trigger();
            EXPECT_EQ(closed, 1);
        }
        gui.reset();
        drain_events();
        tray_notification_seam.set([this](const std::string& title, const std::string& text) {
            notices.push_back({title, text});
        });
    }
}

TEST_F(TrayTest, TheMenuAndTheWindowStoreKeepInTrayAndClosingFollowsIt) {
    start_with(false);
    auto* box = find<QCheckBox>("keep_in_tray_box");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());

    item("tray_keep")->trigger();
    ASSERT_TRUE(wait_until([&] { return gui->keep_in_tray(); }));
    EXPECT_TRUE(read_preferences().values.keep_in_tray);
    EXPECT_TRUE(item("tray_keep")->isChecked());
    EXPECT_TRUE(box->isChecked());
    gui->root()->close();
    EXPECT_FALSE(gui->root()->isVisible());
    EXPECT_EQ(closed, 0);

    gui->bring_forward();
    box->click();
    ASSERT_TRUE(wait_until([&] { return !gui->keep_in_tray(); }));
    EXPECT_FALSE(read_preferences().values.keep_in_tray);
    EXPECT_FALSE(item("tray_keep")->isChecked());
    gui->root()->close();
    EXPECT_GT(closed, 0);
}

TEST_F(TrayTest, ALaterStartBringsTheRunningWindowForward) {
    start_with(true);
    // The system's own kind of address (a pipe on Windows), in the sandbox's
    // temporary folder on POSIX.
    sandbox.set_env("XDG_RUNTIME_DIR", std::nullopt);
    const std::string address = platform::instance_address("tray-test");
    ASSERT_NE(address, "");
    SingleWindow first([address] { return address; });
    ASSERT_TRUE(first.claim_or_hand_over());
    ASSERT_TRUE(first.held());
    first.attach(gui.get());
    gui->root()->close();
    ASSERT_FALSE(gui->root()->isVisible());

    // The second start finds it, asks, and opens nothing of its own.
    SingleWindow second([address] { return address; });
    EXPECT_FALSE(second.claim_or_hand_over());
    EXPECT_FALSE(second.held());
    ASSERT_TRUE(wait_until([&] { return gui->root()->isVisible(); }));

    // With nobody holding it, a start keeps its own window and holds it.
    SingleWindow elsewhere([] { return platform::instance_address("tray-test-other"); });
    EXPECT_TRUE(elsewhere.claim_or_hand_over());
    EXPECT_TRUE(elsewhere.held());
}

}  // namespace
}  // namespace vexaro
