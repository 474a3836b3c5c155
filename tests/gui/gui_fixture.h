#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "gui/desktop_gui.h"
#include "gui/prompts.h"
#include "support/service_fixture.h"

namespace vexaro::test {

// Every message box the windows show, answered at once.
struct PromptRecord {
    Prompts::Kind kind;
    QPointer<QWidget> parent;
    std::string title;
    std::string text;
};

class RecordingPrompts : public Prompts {
  public:
    void show(Kind kind, QWidget* parent, const std::string& title,
              const std::string& text) override;
    // Recorded as a box of Kind::question, answered with `answer`.
    bool ask(QWidget* parent, const std::string& title, const std::string& text) override;

    std::vector<PromptRecord> records;
    bool answer = true;  // what every question gets
    // Runs while the box "is open", e.g. to look at the window behind it.
    std::function<void(const PromptRecord&)> on_show;
};

// Background work of the windows on threads the test owns: joined before the
// sandbox goes away, or held back until the test lets it run.
class BackgroundWork {
  public:
    void install();
    void uninstall();
    void hold(bool on);
    // Starts the held work on threads of its own.
    void release();
    void join_all();
    std::size_t held() const;

  private:
    mutable std::mutex mu_;
    bool hold_ = false;
    std::vector<std::function<void()>> held_;
    std::vector<std::thread> threads_;
};

// What the end-of-process hook throws in tests.
struct ProcessEnded : std::runtime_error {
    explicit ProcessEnded(int c) : std::runtime_error("process ended"), code(c) {}
    int code;
};

// A sandbox with the fake tool server, recorded prompts, owned background
// threads and a recorded process exit.
class GuiTest : public ToolServerTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The sample catalogue with probes answered by the fake itself, plus a
    // profile that is switched off.
    static FakeToolServer::Json catalogue(const std::string& base);
    void serve_catalogue() { tool.set_catalogue(catalogue(tool.base_url())); }

    // Builds and shows the window and waits until its start-up has finished.
    void start_gui();
    // Runs the event loop until cond holds; false when it still does not
    // after a generous limit (the same polling as QTRY_VERIFY).
    static bool wait_until(const std::function<bool()>& cond, int timeout_ms = 30000);
    // Waits until the window's operation has ended and its result is shown.
    void settle();
    // The focus handler, then everything it started.
    void focus_and_settle(QObject* target);
    // A widget by object name anywhere among the program's open windows
    // (widgets taken out of the list wait hidden for their deletion).
    template <class T = QWidget>
    T* find(const QString& name) const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (top->objectName() == name) {
                if (auto* t = qobject_cast<T*>(top)) return t;
            }
            if (auto* t = top->findChild<T*>(name)) return t;
        }
        return nullptr;
    }
    // Object names of the profile list's items, top to bottom.
    std::vector<std::string> list_order() const;
    // Lets queued calls and deferred deletions run.
    static void drain_events();
    std::vector<int> exit_codes() const;
    std::vector<std::string> prompt_lines() const;

    RecordingPrompts prompts_rec;
    BackgroundWork work;
    std::unique_ptr<DesktopGui> gui;

  private:
    mutable std::mutex exit_mu_;
    std::vector<int> exit_codes_;
};

}  // namespace vexaro::test
