// The window while its operations run, and what an audit of its looks found.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "account/session.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "gui/dark_button.h"
#include "gui/desktop_gui.h"
#include "gui/theme.h"
#include "gui/update_dialog.h"
#include "gui_fixture.h"
#include "platform/window.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;

// Widgets are looked up by object name in the live window, and the helpers below add real mouse
// and wheel input plus brightness measures on grabbed images.
class WindowTest : public test::GuiTest {
  protected:
    QWidget* widget(const char* name) const { return find(name); }
    // A missing widget counts as disabled, so only a true answer proves that the widget exists.
    bool enabled(const char* name) const {
        QWidget* w = find(name);
        return w && w->isEnabled();
    }
    void click(const char* name) { QTest::mouseClick(find<DarkButton>(name), Qt::LeftButton); }
    // Qt counts 120 units to a wheel notch and takes a negative value as scrolling down, so -240
    // is two notches down. The event is delivered before the call returns.
    static void wheel(QWidget* target, int delta) {
        QWheelEvent ev(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(),
                       QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &ev);
    }
    // Light pixels of text drawn on the dark theme.
    static int ink(const QImage& image) {
        // Counts pixels strictly brighter than 140 of 255. White strokes count, while the faint
        // antialiased edges and the background do not.
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) > 140) ++n;
            }
        }
        return n;
    }
    static int mean_gray(const QImage& image) {
        // The sum is 64 bits wide because 255 per pixel passes the range of a 32-bit int after
        // about 8.4 million pixels.
        long long sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
        }
        // An empty image divides 0 by 1 and gives 0, which reads as black.
        return static_cast<int>(sum / std::max(1, image.width() * image.height()));
    }
    UpdateInfo update_info(const std::string& changelog) const {
        UpdateInfo i;
        i.has_update = true;
        i.latest_version = "2.5.0";
        i.download_url = tool.base_url() + "/download/Vexaro.exe";
        i.changelog = changelog;
        return i;
    }
};

TEST_F(WindowTest, AppearsAtOnceAndFillsInWhenTheCatalogueArrives) {
    work.hold(true);  // the network has not answered yet
    // The window is built with work already held, so its first load stays queued: one job is held
    // below and the server has seen no request.
    gui = std::make_unique<DesktopGui>();
    gui->show();
    for (const char* name : {"title_lbl", "version_badge", "status_lbl", "account_box", "key_row",
                             "footer_ping_all", "footer_sync", "footer_folder"}) {
        ASSERT_NE(widget(name), nullptr) << name;
        EXPECT_TRUE(widget(name)->isVisible()) << name;
    }
    // The whole list is compared, so an extra card fails the check as well as a missing
    // placeholder.
    EXPECT_EQ(list_order(), std::vector<std::string>{"profiles_placeholder"});
    EXPECT_EQ(gui->status_text(), "● Đang xác định cấu hình...");
    EXPECT_TRUE(gui->busy());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_FALSE(enabled("footer_sync"));
    EXPECT_TRUE(enabled("footer_folder"));
    EXPECT_TRUE(tool.requests_to("/api/sync/config").empty());
    EXPECT_EQ(work.held(), 1u);

    // Holding ends before the queued job is released, so that work started by its result is not
    // held in turn.
    work.hold(false);
    work.release();
    settle();
    EXPECT_EQ(list_order(),
              (std::vector<std::string>{"notice_strip", "card_official", "card_relay"}));
    EXPECT_EQ(gui->status_text(), "● Đang kích hoạt: ⭐ ChatGPT Gốc (OAuth) | Model: default");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(enabled("footer_sync"));
    EXPECT_TRUE(enabled("switch_relay"));
    EXPECT_TRUE(enabled("login_btn"));
}

TEST_F(WindowTest, AnOperationHoldsBackTheOthersAndSaysWhatItDoes) {
    // The first load finishes before holding starts, which leaves the switch as the one job that
    // can be held.
    start_gui();
    work.hold(true);
    click("switch_relay");
    EXPECT_TRUE(gui->busy());
    EXPECT_EQ(gui->status_text(), "● Đang chuyển cấu hình...");
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    for (const char* name : {"switch_relay", "manager_btn", "login_btn", "save_key_btn",
                             "test_key_btn", "footer_sync"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    // Probes, the update check and the file buttons never touch what an
    // operation changes; they stay free.
    for (const char* name : {"ping_btn_relay", "version_badge", "footer_ping_all", "footer_config"})
        EXPECT_TRUE(enabled(name)) << name;
    // A second operation is refused, not stacked behind the first.
    EXPECT_FALSE(gui->refresh_profiles_ui());
    EXPECT_FALSE(gui->on_test_key());
    // The count is still one, so the two refused calls queued nothing.
    EXPECT_EQ(work.held(), 1u);
    // The window answers meanwhile.
    QTest::keyClicks(find<QLineEdit>("key_input"), "sk-typed");
    EXPECT_EQ(gui->key_input_text(), "sk-typed");

    work.hold(false);
    work.release();
    settle();
    ASSERT_EQ(prompts_rec.records.size(), 1u) << testing::PrintToString(prompt_lines());
    EXPECT_EQ(prompts_rec.records[0].title, "Thành công");
    EXPECT_TRUE(find("card_relay")->property("active").toBool());
    // rfind with position 0 is a prefix test: the banner must begin with this text, and whatever
    // follows is left open.
    EXPECT_EQ(gui->status_text().rfind("● Đang kích hoạt: Relay Chung", 0), 0u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(enabled("footer_sync"));
    EXPECT_TRUE(enabled("manager_btn"));

    // An operation that changes nothing on screen gives the banner back.
    const std::string banner = gui->status_text();
    // The banner text was taken after the switch and before the key test overwrites it, so the
    // comparison at the end is with what the user saw last.
    work.hold(true);
    // The same call returned false while the switch was running; with the window idle it is
    // accepted.
    EXPECT_TRUE(gui->on_test_key());
    EXPECT_EQ(gui->status_text(), "● Đang kiểm tra API Key...");
    work.hold(false);
    work.release();
    settle();
    EXPECT_EQ(gui->status_text(), banner);
    EXPECT_EQ(prompts_rec.records.back().title, "Kiểm tra Key");
}

TEST_F(WindowTest, NoRefreshStartsInsideAnother) {
    // The relay has to be the active profile before the window starts. Disabling it in the
    // catalogue afterwards is what makes the next refresh open the revocation box.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    start_gui();
    auto doc = catalogue(tool.base_url());
    doc["servers"]["relay"]["enabled"] = false;
    tool.set_catalogue(doc);

    // While the revocation box is open, the configuration and the catalogue
    // change elsewhere and the window is activated: the box's own event loop
    // runs the focus handler.
    int boxes = 0;
    bool busy_at_box = false;
    // This runs while the box is being shown. Other prompts return early, so the counter and the
    // changes below belong to the revocation alone.
    prompts_rec.on_show = [&](const test::PromptRecord& r) {
        if (r.title != "Thu Hồi Quyền Truy Cập") return;
        ++boxes;
        busy_at_box = gui->busy();
        // The relay stays disabled in the later catalogue and only the notice differs, so the new
        // notice text proves that a second refresh has run.
        auto later = doc;
        later["notice"] = "Tin sau";
        tool.set_catalogue(later);
        const auto path = locations().CONFIG_PATH;
        // The content stays as it is. Moving the write time five seconds ahead makes the file look
        // changed even where timestamps are coarse.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
        gui->on_window_focus(gui->root());
        // Waiting for background jobs and delivering their events here gives a nested refresh
        // every chance to run while the box is still open.
        work.join_all();
        drain_events();
    };
    ASSERT_TRUE(gui->refresh_profiles_ui());
    settle();
    // The focus refresh waited for the first one and runs after it.
    ASSERT_TRUE(wait_until([&] {
        auto* notice = find<QLabel>("notice_label");
        return !gui->busy() && notice && notice->text() == "📢 Tin sau";
    }));
    drain_events();

    EXPECT_TRUE(busy_at_box);
    // The first refresh has already gone back to the official profile, so the second finds nothing
    // to revoke and shows no box.
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(list_order(), (std::vector<std::string>{"notice_strip", "card_official"}));
    // Two refreshes filling the same container at once could leave a second strip behind, so the
    // strips are counted as well as listed.
    EXPECT_EQ(find("profiles_container")->findChildren<QWidget*>("notice_strip").size(), 1);
    EXPECT_EQ(gui->shown_cards().get()->size(), 1u);
    EXPECT_TRUE(find("card_official")->property("active").toBool());
}

TEST_F(WindowTest, EveryCardLabelGetsTheHeightItsTextNeeds) {
    const std::string long_name =
        "Relay có một cái tên thật dài để xem thẻ có bị giãn ra quá khung của danh sách không";
    const std::string long_badge = "NHÃN RẤT RẤT DÀI CỦA MÁY CHỦ NÀY, DÀI HƠN CẢ CHIỀU NGANG THẺ";
    const std::vector<std::string> descs = {"Một dòng mô tả", "Dòng một\nDòng hai",
                                            "Dòng một\nDòng hai\nDòng ba"};
    auto doc = catalogue(tool.base_url());
    int n = 0;
    // Two name lengths times three descriptions give six servers, t0 to t5. For example, t4 has
    // the long name and badge with the two-line description.
    for (const bool wide : {false, true}) {
        for (const auto& desc : descs) {
            doc["servers"]["t" + std::to_string(n++)] = {{"name", wide ? long_name : "Relay ngắn"},
                                                         {"badge", wide ? long_badge : "VIP"},
                                                         {"desc", desc},
                                                         {"endpoint", tool.base_url() + "/x"}};
        }
    }
    tool.set_catalogue(doc);
    start_gui();
    // Geometry is meaningful only after the pending layout events have been handled.
    drain_events();
    const int list_width = find("profiles_container")->width();
    for (int i = 0; i < n; ++i) {
        const std::string id = "t" + std::to_string(i);
        SCOPED_TRACE(id);
        QWidget* card = find(QString::fromStdString("card_" + id));
        ASSERT_NE(card, nullptr);
        EXPECT_LE(card->width(), list_width);
        for (QLabel* l : card->findChildren<QLabel*>()) {
            // Buttons turn up in the search for labels too; they are skipped because only text
            // labels are measured here.
            if (qobject_cast<DarkButton*>(l)) continue;
            // The height of a wrapped label depends on the width it was given, so its size hint
            // could describe a different line count. Labels without wrapping have no such height
            // and use the hint.
            const int need =
                l->hasHeightForWidth() ? l->heightForWidth(l->width()) : l->sizeHint().height();
            EXPECT_GE(l->height(), need) << l->objectName().toStdString();
            EXPECT_LE(l->geometry().right(), card->contentsRect().right())
                << l->objectName().toStdString();
        }
        auto* name = card->findChild<QLabel*>(QString::fromStdString("name_" + id));
        auto* desc = card->findChild<QLabel*>(QString::fromStdString("desc_" + id));
        auto* model = card->findChild<QLabel*>(QString::fromStdString("model_" + id));
        // bottom() is the last row inside a label, so name, description and model must follow one
        // another downwards and may share one pixel row at most.
        EXPECT_LE(name->geometry().bottom(), desc->geometry().top());
        EXPECT_LE(desc->geometry().bottom(), model->geometry().top());
        // The tooltip repeats the full name, so a long one can still be read there.
        EXPECT_EQ(name->toolTip(), name->text());
    }
}

TEST_F(WindowTest, HeadingsKeepTheirStackedAccents) {
    // The same text drawn with room to spare against the label as it is.
    const auto check = [](QLabel* label) {
        // A failed ASSERT leaves the lambda only, not the test, and it compiles here because the
        // lambda returns nothing.
        ASSERT_NE(label, nullptr);
        SCOPED_TRACE(label->text().toStdString());
        label->adjustSize();
        const QImage shown = label->grab().toImage();
        const QFontMetrics fm(label->font());
        // A label of 300 by 20 pixels gets an image of 340 by 60, with 20 spare columns on each
        // side and one label height above the text.
        QImage free(shown.width() + 40, shown.height() * 3, QImage::Format_RGB32);
        free.fill(QColor(c_bg));
        {
            QPainter p(&free);
            p.setFont(label->font());
            p.setPen(QColor("#ffffff"));
            // The second term is zero when the grabbed image is as wide as the label, as it is at
            // a device pixel ratio of 1.
            const int left = label->contentsRect().left() + (shown.width() - label->width());
            // With a point, drawText takes y as the baseline. Adding the ascent puts the top of
            // the font one label height down, where accents rising above it still land inside the
            // image.
            p.drawText(QPoint(20 + std::max(0, left), shown.height() + fm.ascent()), label->text());
        }
        // Three percent may be lost to differences in antialiasing: 1000 light pixels in the free
        // drawing require at least 970 in the label.
        EXPECT_GE(ink(shown), ink(free) * 97 / 100);
    };
    // These labels have no parent that would delete them, so the loop deletes each one after its
    // check.
    for (const auto& font : {ui_font(12, true), ui_font(16, true), ui_font(10, true)}) {
        QLabel* label =
            make_label(nullptr, "QUẢN LÝ & SWAP TÀI KHOẢN GỐC ẮẲẴ ỐỖỔ", font, "#ffffff", c_bg);
        check(label);
        delete label;
    }
    start_gui();
    click("manager_btn");
    settle();
    check(find<QLabel>("manager_heading"));
}

TEST_F(WindowTest, SignedInLineShowsAllOfItsTextBesideTheButtons) {
    // The session is stored before the window starts, so the window comes up signed in. The long
    // name, role and a quota beyond 32 bits make the line as wide as it is likely to get.
    ZentavoSession::save({{"logged_in", true},
                          {"username", "Nguyễn Văn Một Cái Tên Khá Dài Của Người Dùng"},
                          {"role_name", "Quản trị viên (Admin)"},
                          {"quota", 123456789012LL}});
    start_gui();
    drain_events();
    auto* line = find<QLabel>("user_status_lbl");
    ASSERT_NE(line, nullptr);
    // The unit stands at the end of the line, so finding it shows that the text was not cut short.
    EXPECT_TRUE(line->text().endsWith("Tokens"));
    EXPECT_EQ(line->toolTip(), line->text());
    // The text as the label lays it out fits the room the label has, and
    // the label ends before the buttons begin.
    const QRect room = line->contentsRect();
    // The measurement wraps only if the label does; otherwise it would describe a layout that is
    // not on screen.
    const QRect needed =
        QFontMetrics(line->font())
            .boundingRect(room, line->wordWrap() ? Qt::TextWordWrap : 0, line->text());
    EXPECT_LE(needed.width(), room.width());
    EXPECT_LE(needed.height(), room.height() + 1);
    EXPECT_LT(line->geometry().right(), find("reload_btn")->geometry().left());
}

TEST_F(WindowTest, WheelScrollsABoxThatCanScrollElseTheList) {
    auto doc = catalogue(tool.base_url());
    // Twelve more cards make the list taller than its view. The assertion on the maximum confirms
    // it, since a list that cannot scroll would make the later checks meaningless.
    for (int i = 0; i < 12; ++i) {
        doc["servers"]["extra" + std::to_string(i)] = {{"name", "Thêm " + std::to_string(i)},
                                                       {"endpoint", tool.base_url() + "/x"}};
    }
    tool.set_catalogue(doc);
    start_gui();
    QScrollBar* list_bar = find<QScrollArea>("canvas")->verticalScrollBar();
    ASSERT_GT(list_bar->maximum(), 0);

    std::string changelog;
    for (int i = 0; i < 60; ++i) changelog += "Dòng thay đổi " + std::to_string(i) + "\n";
    auto* dialog = show_update_modal(gui->root(), update_info(changelog));
    drain_events();
    auto* box = dialog->findChild<QPlainTextEdit*>("update_changelog");
    ASSERT_GT(box->verticalScrollBar()->maximum(), 0);
    // The event goes to the viewport, the child widget that receives wheel input in a Qt scroll
    // area.
    wheel(box->viewport(), -240);
    EXPECT_GT(box->verticalScrollBar()->value(), 0) << "the changelog scrolls itself";
    EXPECT_EQ(list_bar->value(), 0);
    dialog->close();
    drain_events();

    auto* short_dialog = show_update_modal(gui->root(), update_info("Một dòng"));
    drain_events();
    // The list stood at 0 after the first dialog, so any movement now comes from this event.
    wheel(short_dialog->findChild<QPlainTextEdit*>("update_changelog")->viewport(), -240);
    EXPECT_GT(list_bar->value(), 0) << "nothing to scroll in the box: the list moves";
    short_dialog->close();
}

TEST_F(WindowTest, ScrollBarsAndProgressBarAreDark) {
    std::string changelog;
    for (int i = 0; i < 60; ++i) changelog += "Dòng " + std::to_string(i) + "\n";
    // A plain parent widget stands in for the main window, so the dialog is checked before that
    // window has been started.
    auto* parent = new QWidget();
    parent->show();
    auto* dialog = show_update_modal(parent, update_info(changelog));
    auto* progress = dialog->findChild<QProgressBar*>("update_progress");
    // At 40 the bar shows both its filled and its empty part, and the mean takes in both.
    progress->setValue(40);
    progress->show();
    drain_events();
    QScrollBar* bar = dialog->findChild<QPlainTextEdit*>("update_changelog")->verticalScrollBar();
    // A hidden scroll bar would say nothing about its colours on screen, so the sixty lines must
    // have made it appear.
    ASSERT_TRUE(bar->isVisible());
    EXPECT_LT(mean_gray(bar->grab().toImage()), 90);
    EXPECT_LT(mean_gray(progress->grab().toImage()), 140);
    dialog->close();

    // The list's own bar, with and without anything to scroll.
    start_gui();
    QScrollBar* list_bar = find<QScrollArea>("canvas")->verticalScrollBar();
    EXPECT_LT(mean_gray(list_bar->grab().toImage()), 90);
}

TEST_F(WindowTest, EveryWindowAndDialogAsksForADarkFrame) {
    std::vector<std::uintptr_t> asked;
    // The recorder has to be in place before any window is shown, because showing is when a frame
    // is requested. It answers true, as for a successful request.
    platform::dark_title_bar_seam.set([&asked](std::uintptr_t handle) {
        asked.push_back(handle);
        return true;
    });
    use_dark_frames(*qApp);
    use_dark_frames(*qApp);  // a second time adds no second request
    start_gui();
    const auto handle = [](QWidget* w) { return static_cast<std::uintptr_t>(w->winId()); };
    // Requests are compared by native handle and in order, so a duplicate or a stray window fails
    // the check.
    ASSERT_EQ(asked, std::vector<std::uintptr_t>{handle(gui->root())});

    // Shown again with the same native window: already dark.
    gui->root()->hide();
    gui->root()->show();
    drain_events();
    EXPECT_EQ(asked.size(), 1u);

    // A dialog and a message box ask; a menu has no title bar and does not.
    click("manager_btn");
    settle();
    QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok, gui->root());
    // show() returns at once, whereas exec() would block the test inside the box's own event loop.
    box.show();
    QMenu menu;
    menu.addAction("x");
    menu.popup(QPoint(10, 10));
    drain_events();
    // The order is that of appearance: main window, account manager, message box. The menu was
    // shown last and adds no handle.
    EXPECT_EQ(asked, (std::vector<std::uintptr_t>{handle(gui->root()),
                                                  handle(gui->account_manager()), handle(&box)}));
    menu.close();
    box.close();
}

TEST_F(WindowTest, ToolkitTextsAreVietnamese) {
    start_gui();
    // The caller owns the menu that Qt creates here, so the smart pointer has to delete it.
    std::unique_ptr<QMenu> menu(find<QLineEdit>("key_input")->createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions()) {
        // Qt puts the shortcut after a tab in the action text, so only the part before the tab is
        // compared. The ampersands that mark mnemonics stay in.
        if (!a->isSeparator()) texts << a->text().section('\t', 0, 0);
    }
    EXPECT_EQ(texts, (QStringList{"&Hoàn tác", "&Làm lại", "Cắ&t", "&Sao chép", "&Dán", "Xóa",
                                  "Chọn tất cả"}));
    QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString("Đồng ý"));
}

TEST_F(WindowTest, SelectedAccountIsPlainAccent) {
    // Account "a" is the active one, and the row selected below belongs to "b", so the colour seen
    // comes from the selection and not from being active.
    Json store = {{"active_id", "a"}, {"accounts", Json::array()}};
    for (const char* id : {"a", "b"}) {
        store["accounts"].push_back({{"id", id},
                                     {"name", std::string("Tài khoản ") + id},
                                     {"email", std::string(id) + "@example.test"},
                                     {"auth_raw", "{}"}});
    }
    // The file must exist before the window starts and the manager reads its accounts.
    sandbox.write("official_accounts.json", dump_pretty(store));
    start_gui();
    click("manager_btn");
    settle();
    auto* list = find<QListWidget>("account_list");
    ASSERT_EQ(list->count(), 2);
    // Selected and focused in the active window, as the user sees it after a click.
    QWidget* manager = gui->account_manager();
    // Qt can paint a selection in other colours while its window is inactive, so the test waits
    // for activation before it looks at pixels.
    manager->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(manager, 30000));
    list->setFocus();
    list->setCurrentRow(1);
    drain_events();
    // visualItemRect() uses viewport coordinates, so the viewport is grabbed and the rectangle
    // applies to the image unchanged.
    const QImage image = list->viewport()->grab().toImage();
    const QRect row = list->visualItemRect(list->item(1));
    const QRgb accent = QColor(c_accent).rgb();
    // The right end of the row holds no text: every pixel there is the accent.
    for (int y = row.top() + 1; y < row.bottom(); ++y) {
        for (int x = row.right() - 20; x < row.right(); ++x)
            ASSERT_EQ(image.pixel(x, y), accent) << x << "," << y;
    }
}

}  // namespace
}  // namespace vexaro
