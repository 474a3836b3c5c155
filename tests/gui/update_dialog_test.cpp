/*
 * Checks the update dialog in its forced and optional forms: texts, colours and button spacing,
 * what leaving it does, how progress is worded, and how a failed download ends. Each test opens
 * the dialog over a plain parent widget with a made-up UpdateInfo whose download address points at
 * the fake tool server. Process exits are recorded instead of carried out, so a test can go on and
 * look at the dialog afterwards. Deletion of the dialog is seen through a QPointer, which turns
 * null once drain_events has let the deferred deletion run.
 */
#include <gtest/gtest.h>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

#include "gui/dark_button.h"
#include "gui/update_dialog.h"
#include "gui_fixture.h"

namespace vexaro {
namespace {

using Kind = Prompts::Kind;

// Opens the dialog directly over a bare widget, so no main window is started here.
class UpdateDialogTest : public test::GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        parent = new QWidget();
        parent->resize(300, 300);
        parent->show();
    }
    UpdateInfo info(bool forced, std::string changelog = "Sửa lỗi") const {
        UpdateInfo i;
        i.has_update = true;
        i.current_version = "2.4.0";
        i.latest_version = "2.5.0";
        i.force_update = forced;
        i.download_url = tool.base_url() + "/download/Vexaro.exe";
        i.changelog = std::move(changelog);
        return i;
    }
    // A missing label yields a marker text, so the comparison fails with a readable message
    // instead of dereferencing null.
    std::string text(UpdateDialog* d, const char* name) const {
        auto* l = d->findChild<QLabel*>(name);
        return l ? l->text().toStdString() : "<missing>";
    }
    // Horizontal gap between the update button and the button to its right.
    static int gap(UpdateDialog* d, const char* other) {
        // QRect::right() is left + width - 1, hence the extra 1: an update button at 0 with width
        // 100 has right() 99, and a neighbour at 106 gives 106 - 99 - 1 = 6. Both buttons need the
        // same parent, as geometry() is relative to it.
        auto* update = d->findChild<DarkButton*>("update_now_button");
        auto* right = d->findChild<DarkButton*>(other);
        return right->geometry().left() - update->geometry().right() - 1;
    }

    QWidget* parent = nullptr;  // deleted with the other top-level windows
};

// Both ways out, the exit button and the window's close control, must end the process with code 0
// and leave the dialog standing.
TEST_F(UpdateDialogTest, ForcedFormLeavesOnlyUpdatingOrLeaving) {
    QPointer<UpdateDialog> d = show_update_modal(parent, info(true));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), QString("Cập Nhật Vexaro"));
    EXPECT_EQ(d->size(), QSize(520, 420));
    EXPECT_EQ(d->minimumSize(), QSize(480, 380));
    EXPECT_TRUE(d->isModal());
    EXPECT_EQ(text(d, "update_title"), "⚠️ BẮT BUỘC CẬP NHẬT v2.5.0");
    EXPECT_EQ(text(d, "update_subtitle"), "Hệ thống yêu cầu cập nhật để tiếp tục sử dụng.");
    EXPECT_TRUE(d->findChild<QLabel*>("update_title")->styleSheet().contains("#fca5a5"));
    EXPECT_TRUE(d->findChild<QWidget*>("update_banner")->styleSheet().contains("#7f1d1d"));
    EXPECT_EQ(d->findChild<QPlainTextEdit*>("update_changelog")->toPlainText(), QString("Sửa lỗi"));
    EXPECT_EQ(d->findChild<DarkButton*>("update_later_button"), nullptr);
    auto* quit = d->findChild<DarkButton*>("update_exit_button");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QString("❌ Thoát"));
    EXPECT_EQ(quit->cget_text("fg"), "#9ca3af");
    EXPECT_EQ(quit->hover_background(), "#475569");
    EXPECT_EQ(d->findChild<DarkButton*>("update_now_button")->hover_background(), "#475569");
    EXPECT_EQ(gap(d, "update_exit_button"), 6) << "no gap right of the update button";
    EXPECT_FALSE(d->findChild<QProgressBar*>("update_progress")->isVisible());

    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(exit_codes(), std::vector<int>{0});
    // Recorded codes add up within a test, so the second exit shows as a second 0.
    d->close();  // the window's close control
    EXPECT_EQ(exit_codes(), (std::vector<int>{0, 0}));
    // Gives a deferred deletion its chance to run; without this the dialog would still look alive
    // even if it had been scheduled to go.
    drain_events();
    EXPECT_TRUE(d && d->isVisible()) << "nobody gets past a forced update";
}

// Putting the update off, by button or by closing, deletes the dialog without ending the process
// or touching the parent.
TEST_F(UpdateDialogTest, OptionalFormCanBePutOff) {
    QPointer<UpdateDialog> d = show_update_modal(parent, info(false, ""));
    EXPECT_EQ(text(d, "update_title"), "🎉 ĐÃ CÓ BẢN MỚI v2.5.0");
    EXPECT_EQ(text(d, "update_subtitle"), "Phiên bản hiện tại: v2.4.0 | Phiên bản mới: v2.5.0");
    EXPECT_TRUE(d->findChild<QWidget*>("update_banner")->styleSheet().contains("#1e3a5f"));
    auto* changelog = d->findChild<QPlainTextEdit*>("update_changelog");
    EXPECT_TRUE(changelog->toPlainText().isEmpty());
    EXPECT_TRUE(changelog->isReadOnly());
    auto* later = d->findChild<DarkButton*>("update_later_button");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->text(), QString("Để Sau"));
    EXPECT_EQ(later->cget_text("fg"), "#cbd5e1");
    EXPECT_EQ(gap(d, "update_later_button"), 12);

    QTest::mouseClick(later, Qt::LeftButton);
    drain_events();
    EXPECT_FALSE(d);
    EXPECT_TRUE(exit_codes().empty());

    // The first dialog is gone by now, so a new one is opened to try the close control.
    QPointer<UpdateDialog> again = show_update_modal(parent, info(false));
    again->close();
    drain_events();
    EXPECT_FALSE(again);
    EXPECT_TRUE(exit_codes().empty());
    EXPECT_TRUE(parent->isVisible());
}

// Calls the progress slot directly with percent, bytes done and bytes in total, so no download is
// needed. 524288 / 1048576 gives 0.5 MB.
TEST_F(UpdateDialogTest, ProgressReportsShowMegabytes) {
    auto* d = show_update_modal(parent, info(false));
    d->_update_ui(50, 524288, 1048576);
    EXPECT_EQ(text(d, "update_status"), "Đang tải: 50% (0.5 MB / 1.0 MB)...");
    EXPECT_EQ(d->findChild<QProgressBar*>("update_progress")->value(), 50);
    // 104858 is a tenth of 1048576 rounded up, so the sum is just over 3.1 MB and shows as 3.1
    // with one decimal.
    d->_update_ui(100, 3 * 1048576 + 104858, 3 * 1048576 + 104858);
    EXPECT_EQ(text(d, "update_status"), "Đang tải: 100% (3.1 MB / 3.1 MB)...");
}

TEST_F(UpdateDialogTest, FailedDownloadIsShownThenTheDialogGoes) {
    tool.set_file("/download/Vexaro.exe", std::string(1000, 'x'));
    // The optional form goes first because exit codes pile up over both rounds: the list must
    // still be empty after it, and hold a single 0 after the forced one.
    for (const bool forced : {false, true}) {
        // Emptied each round, so that the wait for one record below cannot be met by the previous
        // round's box.
        prompts_rec.records.clear();
        QPointer<UpdateDialog> d = show_update_modal(parent, info(forced));
        std::string status_at_box, style_at_box;
        // The status label is read while the box is open, because the optional dialog and its
        // labels are deleted afterwards.
        prompts_rec.on_show = [&](const test::PromptRecord&) {
            status_at_box = text(d, "update_status");
            style_at_box = d->findChild<QLabel*>("update_status")->styleSheet().toStdString();
        };
        work.hold(true);  // look at the dialog before the download starts
        QTest::mouseClick(d->findChild<DarkButton*>("update_now_button"), Qt::LeftButton);
        EXPECT_EQ(text(d, "update_status"), "Đang kết nối tải phiên bản mới...");
        // The buttons are counted only after pending deletions have run; the held download keeps
        // the dialog in this state meanwhile.
        drain_events();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->findChildren<DarkButton*>().size(), 0) << "both buttons are gone";
        EXPECT_TRUE(d->findChild<QProgressBar*>("update_progress")->isVisible());
        ASSERT_EQ(work.held(), 1u);
        work.hold(false);
        work.release();

        ASSERT_TRUE(wait_until([&] { return prompts_rec.records.size() == 1u; }));
        const auto& box = prompts_rec.records[0];
        EXPECT_EQ(box.kind, Kind::error);
        EXPECT_EQ(box.title, "Lỗi Cập Nhật");
        const std::string prefix = "Không thể tự động cập nhật:\n";
        ASSERT_EQ(box.text.rfind(prefix, 0), 0u) << box.text;
        // What follows the prefix is the bare error. It has to mention the 1000 bytes served above
        // and to match the status label word for word.
        const std::string message = box.text.substr(prefix.size());
        EXPECT_NE(message.find("1000 bytes"), std::string::npos) << message;
        EXPECT_EQ(status_at_box, "Lỗi: " + message);
        EXPECT_NE(style_at_box.find("#f87171"), std::string::npos);
        // Compared before the events are drained: once the dialog is deleted both pointers are
        // null and would be equal whatever the parent had been.
        EXPECT_EQ(box.parent, d.data());
        drain_events();
        if (forced) {
            EXPECT_EQ(exit_codes(), std::vector<int>{0});
        } else {
            EXPECT_FALSE(d) << "an optional dialog closes";
            EXPECT_TRUE(exit_codes().empty());
        }
        // The callback refers to this round's local variables, so it must not outlive them.
        prompts_rec.on_show = nullptr;
    }
}

}  // namespace
}  // namespace vexaro
