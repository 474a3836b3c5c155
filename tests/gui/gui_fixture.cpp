/*
 * Prepares what the window tests share: one QApplication for the whole run and, for each test, a
 * served catalogue plus replacements for message boxes, background launches and process exit.
 * SetUp() installs them before a window exists. Boxes then go to RecordingPrompts and jobs to
 * BackgroundWork, which runs them on threads or holds them back. Waiting for a result means
 * running the event loop, which the helpers here do.
 */
#include "gui_fixture.h"

#include <QElapsedTimer>
#include <QLayout>
#include <QTest>

#include "gui/gui_support.h"
#include "platform/process_exit.h"
#include "update/auto_update.h"

namespace vexaro::test {

namespace {

// One application object for the whole run, made before the first test.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // A platform chosen by the caller is kept; offscreen is only the default.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for as long as it lives, so they must
        // outlast this function.
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        // Tests close their windows again and again, and closing the last one must not make the
        // shared application quit.
        app_->setQuitOnLastWindowClosed(false);
    }

  private:
    QApplication* app_ = nullptr;
};

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of it.
[[maybe_unused]] const auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void RecordingPrompts::show(Kind kind, QWidget* parent, const std::string& title,
                            const std::string& text) {
    records.push_back({kind, parent, title, text});
    if (on_show) on_show(records.back());
}

// Going through show() records the question and runs on_show first, so a callback can still change
// the answer that is returned.
bool RecordingPrompts::ask(QWidget* parent, const std::string& title, const std::string& text) {
    show(Kind::question, parent, title, text);
    return answer;
}

void BackgroundWork::install() {
    // The launcher captures this object, so uninstall() has to run before the object is destroyed.
    background_launcher_seam.set([this](std::function<void()> work) {
        std::lock_guard lock(mu_);
        if (hold_) {
            held_.push_back(std::move(work));
        } else {
            threads_.emplace_back(std::move(work));
        }
    });
}

void BackgroundWork::uninstall() { background_launcher_seam.set(nullptr); }

void BackgroundWork::hold(bool on) {
    std::lock_guard lock(mu_);
    hold_ = on;
}

void BackgroundWork::release() {
    std::lock_guard lock(mu_);
    for (auto& w : held_) threads_.emplace_back(std::move(w));
    held_.clear();
}

// A job may start further jobs, so batches are joined until a round finds none. The lock is
// dropped before joining because a job that launches another needs it and would otherwise wait
// forever. Held jobs are discarded without being run.
void BackgroundWork::join_all() {
    while (true) {
        std::vector<std::thread> batch;
        {
            std::lock_guard lock(mu_);
            held_.clear();
            batch.swap(threads_);
        }
        if (batch.empty()) return;
        for (auto& t : batch) t.join();
    }
}

std::size_t BackgroundWork::held() const {
    std::lock_guard lock(mu_);
    return held_.size();
}

void GuiTest::SetUp() {
    ToolServerTest::SetUp();
    sandbox.set_env("VEXARO_ZENTAVO_BASE", "https://127.0.0.1:1");
    serve_catalogue();
    message_box_seam.set(
        [this](MessageBoxKind kind, QWidget* parent, const std::string& title,
               const std::string& text) { prompts_rec.show(kind, parent, title, text); });
    question_box_seam.set(
        [this](QWidget* parent, const std::string& title, const std::string& text) {
            return prompts_rec.ask(parent, title, text);
        });
    work.install();
    // Throwing takes the place of ending the test process: the code after the call does not run,
    // just as after a real exit. The exit code is stored first, under a lock of its own.
    end_process_seam.set([this](int code) {
        {
            std::lock_guard lock(exit_mu_);
            exit_codes_.push_back(code);
        }
        throw ProcessEnded(code);
    });
    // A program the update may replace: its folder exists and takes files.
    std::filesystem::create_directories(sandbox.root() / "app");
    update_executable_seam.set(sandbox.root() / "app" / "Vexaro.exe");
}

// The window goes first, then the threads are joined and the events they left are delivered. The
// launcher is restored last, so a job started during the clean-up still lands in work.
void GuiTest::TearDown() {
    gui.reset();
    work.join_all();
    drain_events();
    // Windows with a parent go with it; delete only the parentless ones.
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->parentWidget()) windows.emplace_back(top);
    }
    for (auto& w : windows) delete w.data();
    drain_events();
    work.uninstall();
}

// Adds a disabled server to the sample, so tests can check that it is left out of the list.
FakeToolServer::Json GuiTest::catalogue(const std::string& base) {
    auto doc = FakeToolServer::sample_catalogue(base);
    doc["servers"]["maintenance"] = {{"name", "Relay Bảo Trì"},
                                     {"endpoint", base + "/maintenance"},
                                     {"model", "gpt-5.5"},
                                     {"enabled", false}};
    return doc;
}

void GuiTest::start_gui() {
    gui = std::make_unique<DesktopGui>();
    gui->show();
    settle();
}

// The condition is tested before the time limit, so one that already holds succeeds at once.
// Deferred deletions are sent separately because processEvents() leaves them out, and some
// conditions wait for a widget to vanish.
bool GuiTest::wait_until(const std::function<bool()>& cond, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(1);
    }
    return true;
}

// Needs a window from start_gui(). A failed assertion leaves only this function; the calling test
// goes on.
void GuiTest::settle() {
    ASSERT_TRUE(gui);
    EXPECT_TRUE(wait_until([this] { return !gui->busy(); })) << "the operation never ended";
    drain_events();
}

// Calls the handler directly, since real focus depends on the window system. Workers are joined
// and their events delivered before the wait for the busy state.
void GuiTest::focus_and_settle(QObject* target) {
    gui->on_window_focus(target);
    work.join_all();
    drain_events();
    settle();
}

// Follows the layout, so the names come in display order. Items without a widget, such as spacers,
// are left out, and a missing container or layout gives an empty list.
std::vector<std::string> GuiTest::list_order() const {
    std::vector<std::string> names;
    auto* container = find("profiles_container");
    if (!container || !container->layout()) return names;
    QLayout* layout = container->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* w = layout->itemAt(i)->widget())
            names.push_back(w->objectName().toStdString());
    }
    return names;
}

void GuiTest::drain_events() {
    // Handling one event may queue another, hence several rounds. The fixed number keeps a steady
    // stream of events from holding the test up forever.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Returns a copy made under the lock, so the caller can read it while other threads add codes.
std::vector<int> GuiTest::exit_codes() const {
    std::lock_guard lock(exit_mu_);
    return exit_codes_;
}

std::vector<std::string> GuiTest::prompt_lines() const {
    std::vector<std::string> out;
    for (const auto& r : prompts_rec.records) out.push_back(r.title + ": " + r.text);
    return out;
}

}  // namespace vexaro::test
