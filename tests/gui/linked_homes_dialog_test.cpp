/*
 * Drives the linked homes dialog by mouse clicks inside a sandbox and checks three things after
 * each step: the rows and status on screen, the stored preferences, and the number of catalogue
 * requests. A click starts a job on a worker, the test waits until the dialog is no longer busy,
 * and only then reads the result. One test covers listing, adding, refusing and removing folders.
 * The other puts a faked set of WSL distributions in front of the dialog. Preferences and WSL
 * seams are set before the window starts, so the dialog finds them when it opens.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "common/preferences.h"
#include "gui/dark_button.h"
#include "gui/linked_homes_dialog.h"
#include "gui_fixture.h"
#include "platform/path_utf8.h"
#include "platform/wsl.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;

// The helpers look the dialog up again on each call instead of keeping a pointer, so they follow
// it through being opened and closed. Apart from dialog() and settled(), those that read or fill
// the dialog need it to be open, because they use the lookup's result without a null check.
class LinkedHomesDialogTest : public test::GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        serve_catalogue();
    }
    LinkedHomesDialog* dialog() const { return find<LinkedHomesDialog>("linked_homes_dialog"); }
    void click(const char* name) const {
        QTest::mouseClick(find<DarkButton>(name), Qt::LeftButton);
    }
    // The dialog's job has ended and its result is on screen.
    bool settled() const { return dialog() && !dialog()->busy(); }
    // An ASSERT in a helper leaves only the helper, so after a failure here the calling test still
    // goes on to its next line.
    void open_and_settle() {
        click("footer_homes");
        ASSERT_NE(dialog(), nullptr);
        ASSERT_TRUE(wait_until([&] { return settled(); }));
        drain_events();
    }
    // Right only for clicks that make the dialog busy before they return. Otherwise settled()
    // already holds and the wait proves nothing about the edit.
    void edit_and_settle(const char* button) {
        click(button);
        ASSERT_TRUE(wait_until([&] { return settled(); }));
        drain_events();
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        auto* list = dialog()->findChild<QListWidget*>("linked_homes_list");
        for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
        return out;
    }
    std::string status() const {
        return dialog()->findChild<QLabel*>("linked_homes_status")->text().toStdString();
    }
    void type_path(const std::string& text) const {
        dialog()->findChild<QLineEdit*>("linked_homes_path")->setText(QString::fromStdString(text));
    }
    std::size_t catalogue_requests() const { return tool.requests_to("/api/sync/config").size(); }
};

// The steps build on each other: the list grows from two homes to three, stays at three through
// the refusals, and ends with two after a removal.
TEST_F(LinkedHomesDialogTest, ListsEachHomeWithItsProfileAndEditsOffTheWindowThread) {
    // The first home exists and names a provider of its own, while the second is stored but its
    // folder is never created. That gives one row of each kind below.
    const auto other = utf8_of(sandbox.root() / "other");
    const auto gone = utf8_of(sandbox.root() / "gone");
    fs::create_directories(sandbox.root() / "other");
    test::write_bytes(sandbox.root() / "other" / "config.toml", "model_provider = \"mine\"\n");
    add_linked_home_folder(other);
    add_linked_home_folder(gone);
    start_gui();
    // The tools row still holds its buttons whole at the window's smallest.
    gui->root()->resize(gui->root()->minimumSize());
    drain_events();
    for (const char* name : {"footer_backups", "footer_doctor", "footer_homes"}) {
        auto* button = find<DarkButton>(name);
        // Button positions are relative to their own parent, so they are mapped to the root before
        // being compared with its rectangle.
        const QRect area(button->mapTo(gui->root(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(gui->root()->rect().contains(area)) << name;
        EXPECT_GE(button->width(), button->sizeHint().width()) << name;
    }
    // Drops the requests made by start-up, so that the count below belongs to the dialog alone.
    tool.clear_requests();

    // Set before the click, so the dialog's reading is queued instead of run and the busy state
    // can be examined without a race.
    work.hold(true);
    click("footer_homes");
    ASSERT_NE(dialog(), nullptr);
    // The reading waits on a worker; the dialog answers meanwhile, its edits held.
    EXPECT_TRUE(dialog()->busy());
    EXPECT_EQ(find<DarkButton>("linked_homes_add")->state(), "disabled");
    click("footer_homes");
    EXPECT_EQ(work.held(), 1u) << "a second click raises the open dialog";
    // Holding ends first, so later edits run without being released by hand; release() then starts
    // the reading already queued.
    work.hold(false);
    work.release();
    ASSERT_TRUE(wait_until([&] { return settled(); }));
    drain_events();
    EXPECT_EQ(catalogue_requests(), 1u);

    auto shown = rows();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].starts_with(other + "   → ")) << shown[0];
    EXPECT_TRUE(shown[0].ends_with("⚠️ khác thư mục chính")) << shown[0];
    EXPECT_TRUE(shown[1].starts_with(gone + "   ⚠️ ")) << shown[1];
    EXPECT_FALSE(dialog()->findChild<QWidget*>("linked_homes_wsl")->isVisible()) << "no WSL here";

    const auto third = utf8_of(sandbox.root() / "third");
    // Surrounding blanks and the trailing slash must be gone from what is stored: the checks below
    // expect the bare path of `third`.
    type_path("  " + third + "/  ");
    tool.clear_requests();
    edit_and_settle("linked_homes_add");
    EXPECT_TRUE(status().starts_with("✅ Đã thêm thư mục Codex liên kết: " + third +
                                     "\nTừ lần chuyển profile tới, thư mục này đi theo thư "
                                     "mục chính.\n⚠️ Hiện chưa ghi được vào đó: "))
        << status();
    // The folder was never created, yet it is stored, at the end of the list; the missing folder
    // leads to a warning in the status and not to a refusal.
    EXPECT_EQ(read_preferences().values.linked_homes,
              (std::vector<std::string>{other, gone, third}));
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(catalogue_requests(), 1u) << "the list read again after the edit";
    EXPECT_TRUE(dialog()->findChild<QLineEdit*>("linked_homes_path")->text().isEmpty());

    // In turn: a folder already linked, the sandbox's main Codex folder, and a path of blanks
    // only. The last two are checked just for the error mark, not for their wording.
    const std::pair<std::string, std::string> refused[] = {
        {other, "Thư mục " + other + " đã có trong danh sách liên kết."},
        {utf8_of(sandbox.codex_dir()), "❌ "},
        {"   ", "❌ "},
    };
    for (const auto& [typed, said] : refused) {
        SCOPED_TRACE(typed);
        type_path(typed);
        edit_and_settle("linked_homes_add");
        EXPECT_TRUE(status().starts_with(said)) << status();
        EXPECT_EQ(read_preferences().values.linked_homes.size(), 3u);
    }

    auto* list = dialog()->findChild<QListWidget*>("linked_homes_list");
    // Row -1 clears the selection. The status is read straight after a plain click, so the hint
    // has to appear within the click itself.
    list->setCurrentRow(-1);
    click("linked_homes_remove");
    EXPECT_EQ(status(), "Hãy chọn một thư mục trong danh sách.");
    // Rows follow the stored order, so row 0 is `other` and the two left are `gone` and `third`.
    list->setCurrentRow(0);
    edit_and_settle("linked_homes_remove");
    EXPECT_EQ(status(), "✅ Đã bỏ thư mục Codex liên kết: " + other);
    EXPECT_EQ(read_preferences().values.linked_homes, (std::vector<std::string>{gone, third}));
    shown = rows();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].starts_with(gone)) << shown[0];

    click("linked_homes_close");
    drain_events();
    EXPECT_EQ(dialog(), nullptr);
}

// Where WSL has distributions, the dialog offers them without starting any;
// the one chosen is looked up (starting it) only on the click.
TEST_F(LinkedHomesDialogTest, WslDistributionsAreOfferedAndTheChosenOneLinked) {
    // Stands in for the WSL network share. Ubuntu gets a passwd file whose user 1000 matches the
    // registered id and lives in /home/u; Debian gets no files, so looking up its home fails.
    const auto shares = sandbox.root() / "shares";
    test::write_bytes(shares / "wsl.localhost" / "Ubuntu" / "etc" / "passwd",
                      "u:x:1000:1000::/home/u:/bin/bash\n");
    platform::wsl_root_seam.set(shares);
    // Debian is registered first, yet the choices below must start with Ubuntu, which is both the
    // default and the running one.
    platform::wsl_registry_seam.set([] {
        return std::vector<platform::WslRegistration>{{"Debian", false, 1000u},
                                                      {"Ubuntu", true, 1000u}};
    });
    platform::wsl_running_seam.set([] { return std::vector<std::string>{"Ubuntu"}; });
    start_gui();
    open_and_settle();

    EXPECT_TRUE(dialog()->findChild<QWidget*>("linked_homes_wsl")->isVisible());
    auto* choices = dialog()->findChild<QComboBox*>("linked_homes_wsl_choices");
    ASSERT_EQ(choices->count(), 2);
    EXPECT_EQ(choices->itemText(0).toStdString(), "Ubuntu (mặc định, đang chạy)");
    EXPECT_EQ(choices->itemText(1).toStdString(), "Debian (đang tắt)");

    choices->setCurrentIndex(1);  // no home to be found in Debian
    edit_and_settle("linked_homes_wsl_add");
    EXPECT_TRUE(status().starts_with("❌ ")) << status();
    EXPECT_TRUE(read_preferences().values.linked_homes.empty());

    // The passwd entry's /home/u is turned into a share path ending in .codex, which is what gets
    // stored. The failed attempt before it left nothing behind, so exactly one home is linked.
    choices->setCurrentIndex(0);
    edit_and_settle("linked_homes_wsl_add");
    const auto linked = read_preferences().values.linked_homes;
    ASSERT_EQ(linked.size(), 1u);
    // Made absolute by the system's rules: on Linux the name is a relative one.
    EXPECT_TRUE(linked[0].ends_with(R"(\\wsl.localhost\Ubuntu\home\u\.codex)")) << linked[0];
    EXPECT_TRUE(status().starts_with("✅ Đã thêm thư mục Codex liên kết: ")) << status();
    EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
}  // namespace vexaro
