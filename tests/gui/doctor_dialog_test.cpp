/*
 * Takes the diagnostics dialog through its whole life: opened from the main window's footer,
 * watched while its checks wait, read, run again and closed. Holding the background job freezes
 * the run, so the state in progress can be checked. After the release the test waits for running()
 * to turn false and drains events before it reads any rows.
 */
#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>

#include "gui/dark_button.h"
#include "gui/doctor_dialog.h"
#include "gui_fixture.h"

namespace vexaro {
namespace {

class DoctorDialogTest : public test::GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The stub answers in place of the agent's command-line program, so the agent.cli check
        // does not depend on what the machine has installed.
        sandbox.add_stub("codex", "echo 'codex-cli 1.0.0'");
    }
    // Null before the dialog is opened and after it has closed. rows() and all_text() use the
    // result unchecked, so they need an open dialog.
    DoctorDialog* dialog() const { return find<DoctorDialog>("doctor_dialog"); }
    // check id -> level of the rows on screen.
    std::map<std::string, std::string> rows() const {
        std::map<std::string, std::string> out;
        for (auto* row : dialog()->findChildren<QLabel*>("doctor_check")) {
            if (row->isVisible())
                out[row->property("check_id").toString().toStdString()] =
                    row->property("level").toString().toStdString();
        }
        return out;
    }
    std::string all_text() const {
        std::string out;
        for (auto* label : dialog()->findChildren<QLabel*>())
            out += label->text().toStdString() + "\n";
        return out;
    }
};

TEST_F(DoctorDialogTest, FooterButtonRunsTheChecksOffTheWindowThread) {
    start_gui();
    sandbox.write("config.toml", "model_provider = \"nope\"\n");
    // The value is an easily recognised marker: the run may warn that the key is set, but its text
    // must not appear in any label.
    sandbox.set_env("OPENAI_API_KEY", "sk-dialog-secret");

    work.hold(true);
    QTest::mouseClick(find<DarkButton>("footer_doctor"), Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    // The checks wait on a worker; the window is still answering meanwhile.
    EXPECT_EQ(find<QLabel>("doctor_summary")->text(), QString("● Đang kiểm tra..."));
    EXPECT_TRUE(dialog()->running());
    EXPECT_EQ(find<DarkButton>("doctor_rerun")->state(), "disabled");
    EXPECT_FALSE(dialog()->start()) << "one run at a time";
    QTest::mouseClick(find<DarkButton>("footer_doctor"), Qt::LeftButton);
    EXPECT_EQ(work.held(), 1u) << "a second click raises the open window";

    work.hold(false);
    work.release();
    ASSERT_TRUE(wait_until([&] { return !dialog()->running(); }));
    // The rows appear once the layout's queued showing has run.
    drain_events();
    const auto shown = rows();
    EXPECT_EQ(shown.at("config.model_provider"), "fault");
    EXPECT_EQ(shown.count("agent.cli"), 1u);
    EXPECT_EQ(shown.at("agent.api_key"), "warning");
    EXPECT_NE(find<QLabel>("doctor_summary")->text().toStdString().find("1 lỗi"),
              std::string::npos);
    EXPECT_EQ(all_text().find("sk-dialog-secret"), std::string::npos);
    EXPECT_EQ(find<DarkButton>("doctor_rerun")->state(), "normal");

    // A second run replaces the rows instead of adding to them.
    sandbox.write("config.toml", "model = \"m\"\n");
    QTest::mouseClick(find<DarkButton>("doctor_rerun"), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !dialog()->running(); }));
    drain_events();
    EXPECT_EQ(rows().at("config.model_provider"), "ok");
    // The left side counts hidden rows too, and the map keeps one entry for each check id. Equal
    // sizes therefore mean no leftover and no repeated row.
    EXPECT_EQ(dialog()->findChildren<QLabel*>("doctor_check").size(), rows().size());

    QTest::mouseClick(find<DarkButton>("doctor_close"), Qt::LeftButton);
    // The dialog may go away through queued events, so they are delivered before it is looked up.
    drain_events();
    EXPECT_EQ(dialog(), nullptr);
}

}  // namespace
}  // namespace vexaro
