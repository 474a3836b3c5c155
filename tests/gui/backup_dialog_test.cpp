/*
 * Tests the dialog that lists saved copies of config.toml and restores one of them. Profile
 * switches made before the window opens fill the history, and the dialog loads it through the
 * fixture's worker, which a test can hold back to look at the state in between. A restore asks
 * first, saves the file it replaces as a new copy, restarts the agent's app and refreshes the
 * window. Numbers shown to the user count from 1 with the newest copy first, so each new copy
 * shifts the older ones down.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "codex/backup_history.h"
#include "codex/switcher.h"
#include "gui/backup_dialog.h"
#include "gui/dark_button.h"
#include "gui/desktop_gui.h"
#include "gui_fixture.h"

namespace vexaro {
namespace {

using Kind = Prompts::Kind;

class BackupDialogTest : public test::GuiTest {
  protected:
    DarkButton* button(const char* name) const { return find<DarkButton>(name); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        auto* list = find<QListWidget>("backup_list");
        for (int i = 0; list && i < list->count(); ++i)
            out.push_back(list->item(i)->text().toStdString());
        return out;
    }
    // A missing config.toml reads as empty text, so comparisons need no separate check.
    std::string config() const { return sandbox.read("config.toml").value_or(""); }
};

TEST_F(BackupDialogTest, FooterOpensTheHistoryAndRestoresTheSelectedCopy) {
    sandbox.write("config.toml", "model = \"o3\"\n");
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    const auto relay_config = config();
    start_gui();
    // The baseline for the later checks: preparing the test may already have recorded calls, so
    // only the difference counts.
    const auto ended = sandbox.calls("pkill").size();

    ASSERT_NE(button("footer_backups"), nullptr);
    EXPECT_EQ(button("footer_backups")->text(), QString("🕘 Khôi phục"));
    click("footer_backups");
    QWidget* dialog = gui->backup_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    // The list is loaded by the worker after the dialog opens, so the rows have to be waited for.
    ASSERT_TRUE(wait_until([&] { return rows().size() == 1u; }));
    EXPECT_TRUE(rows()[0].starts_with("1  ")) << rows()[0];
    // The size is that of the original file: model = "o3" is 12 characters, and the line break
    // makes 13.
    EXPECT_NE(rows()[0].find("config.toml  13 byte"), std::string::npos) << rows()[0];
    EXPECT_NE(rows()[0].find("official"), std::string::npos) << rows()[0];
    // An unreadable copy is tested on the row text alone, with a hand-made item, so no damaged
    // file is needed in the history.
    BackupListItem broken;
    broken.problem = "không phải TOML hợp lệ";
    EXPECT_TRUE(BackupDialog::row_text(broken).ends_with("  ⚠️ không phải TOML hợp lệ"));

    click("backup_restore_btn");  // nothing selected
    ASSERT_EQ(prompts_rec.records.size(), 1u);
    EXPECT_EQ(prompts_rec.records[0].kind, Kind::warning);
    EXPECT_EQ(prompts_rec.records[0].text, "Vui lòng chọn bản sao lưu muốn khôi phục!");
    EXPECT_EQ(prompts_rec.records[0].parent, dialog);

    // The restore ends the agent's app, so the window asks first; no is no.
    find<QListWidget>("backup_list")->setCurrentRow(0);
    prompts_rec.answer = false;
    click("backup_restore_btn");
    ASSERT_EQ(prompts_rec.records.size(), 2u);
    EXPECT_EQ(prompts_rec.records[1].kind, Kind::question);
    EXPECT_EQ(prompts_rec.records[1].parent, dialog);
    EXPECT_TRUE(prompts_rec.records[1].text.starts_with("Khôi phục config.toml lúc "))
        << prompts_rec.records[1].text;
    EXPECT_TRUE(prompts_rec.records[1].text.ends_with(
        "?\nCodex sẽ được khởi động lại; bản đang dùng được lưu vào lịch sử."))
        << prompts_rec.records[1].text;
    settle();
    EXPECT_FALSE(gui->busy());
    EXPECT_EQ(config(), relay_config);
    EXPECT_EQ(sandbox.calls("pkill").size(), ended);
    // Dropping the refused question leaves just the first warning. The accepted restore then adds
    // a question and a result, which gives the three records expected below.
    prompts_rec.records.pop_back();
    prompts_rec.answer = true;

    // With the worker held, the restore stays between click and file work, so the busy state and
    // the untouched file can be seen.
    work.hold(true);
    click("backup_restore_btn");
    EXPECT_TRUE(gui->busy());
    EXPECT_FALSE(button("backup_restore_btn")->isEnabled()) << "one operation at a time";
    EXPECT_EQ(config(), relay_config) << "the file work waits for the worker";
    work.hold(false);
    work.release();
    settle();

    ASSERT_EQ(prompts_rec.records.size(), 3u);
    EXPECT_EQ(prompts_rec.records[1].kind, Kind::question);
    EXPECT_EQ(prompts_rec.records[2].kind, Kind::info);
    EXPECT_EQ(prompts_rec.records[2].title, "Thành công");
    EXPECT_TRUE(prompts_rec.records[2].text.starts_with("✅ Đã khôi phục config.toml lúc "))
        << prompts_rec.records[2].text;
    EXPECT_EQ(config(), "model = \"o3\"\n");
    EXPECT_EQ(sandbox.calls("pkill").size(), ended + 1);
    // The history grows from one to two: the relay configuration that was replaced is now the
    // first row, and can itself be restored.
    EXPECT_EQ(rows().size(), 2u) << "what the restore replaced is listed";
    EXPECT_NE(rows()[0].find("relay"), std::string::npos) << rows()[0];
    EXPECT_TRUE(button("backup_restore_btn")->isEnabled());
    EXPECT_TRUE(find("card_official")->property("active").toBool())
        << "the window shows the restored file";
}

TEST_F(BackupDialogTest, TheListLoadsWhileAnotherOperationRunsAndAnEmptyOneSaysSo) {
    start_gui();
    work.hold(true);
    // The sync is queued but held, so the window is busy when the dialog opens. Loading the list
    // only reads, and must not be refused for that reason.
    ASSERT_TRUE(gui->on_sync_server());
    click("footer_backups");
    EXPECT_TRUE(gui->busy());
    auto* label = gui->backup_dialog()->findChild<QLabel*>("backup_empty");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString("Đang tải..."));
    EXPECT_FALSE(button("backup_restore_btn")->isEnabled());
    work.release();  // both the sync and the list
    // The same label first says that loading is going on and then that there is nothing to show,
    // so its text tells when the empty list has arrived.
    ASSERT_TRUE(wait_until([&] { return label->text() == QString("Chưa có bản sao lưu nào."); }));
    work.hold(false);
    settle();
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(button("backup_restore_btn")->isEnabled());
}

TEST_F(BackupDialogTest, TheUndoCopyIsNamedByItsPlaceInTheListShownWithTheMessage) {
    // Copy 1 is the relay's configuration, which the catalogue then closes:
    // restoring it, the window's refresh takes it back to official and keeps
    // a newer copy of its own, so the undo copy ends up second.
    tool.set_catalogue(catalogue(tool.base_url()));
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "official", false));
    const auto official_config = config();
    start_gui();
    // The relay is closed only after the window has started, so the window first meets the change
    // during the refresh that follows the restore.
    auto closed = catalogue(tool.base_url());
    closed["servers"]["relay"]["enabled"] = false;
    tool.set_catalogue(closed);

    click("footer_backups");
    ASSERT_TRUE(wait_until([&] { return rows().size() == 2u; }));
    ASSERT_NE(rows()[0].find("relay"), std::string::npos) << rows()[0];
    find<QListWidget>("backup_list")->setCurrentRow(0);
    prompts_rec.records.clear();
    click("backup_restore_btn");
    settle();
    // The refresh after the restore does work of its own, so the test settles again once the
    // window is no longer busy.
    ASSERT_TRUE(wait_until([&] { return !gui->busy(); }));
    settle();

    ASSERT_FALSE(prompts_rec.records.empty());
    const auto& done = prompts_rec.records.back();
    EXPECT_EQ(done.title, "Thành công");
    EXPECT_NE(done.text.find("được lưu ở số 2 (khôi phục số 2 để hoàn tác)"), std::string::npos)
        << done.text;
    // Two copies come from the switches, one from the restore and one from the refresh. Newest
    // first, they are the relay from the refresh, the official file the restore replaced, the
    // relay copy that was restored, and the copy from the first switch.
    ASSERT_EQ(rows().size(), 4u);
    EXPECT_NE(rows()[0].find("relay"), std::string::npos) << "the refresh's copy: " << rows()[0];
    const auto copies = list_backups();
    // Index 1 counts from zero and is therefore number 2 in the message.
    EXPECT_EQ(read_backup(copies.at(1)), official_config) << "number 2 undoes the restore";
}

}  // namespace
}  // namespace vexaro
