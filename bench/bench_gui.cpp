// The desktop window, offscreen, against the fake tool server and account
// service with 300 ms added to every answer. A 5 ms timer on the window's
// thread records how late each tick fires: the longest delay during an
// action is the longest the window stood still. Prints, per action, that
// stall and the action's duration (how long the window used to freeze while
// it waited), and the time from start to the first painted window.
// Targets: longest stall under 50 ms; first paint under 0.5 s.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include "gui/dark_button.h"
#include "gui/desktop_gui.h"
#include "gui/prompts.h"
#include "support/fake_services.h"
#include "support/sandbox.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLatency = std::chrono::milliseconds(300);
constexpr int kTickMs = 5;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Every box is answered at once, as a user who clicks it away.
class SilentPrompts : public vexaro::Prompts {
  public:
    void show(Kind, QWidget*, const std::string& title, const std::string& text) override {
        last = title + ": " + text;
    }
    // A benchmark never restores a copy; any question is declined.
    bool ask(QWidget*, const std::string& title, const std::string& text) override {
        last = title + ": " + text;
        return false;
    }
    std::string last;
};

// How late the window's own timer fires.
class StallMeter : public QObject {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            worst_ = std::max(worst_, ms(now - last_) - kTickMs);
            last_ = now;
        });
    }
    void start() {
        worst_ = 0;
        last_ = Clock::now();
        timer_.start();
    }
    double stop() {
        timer_.stop();
        return std::max(0.0, worst_);
    }

  private:
    QTimer timer_;
    Clock::time_point last_;
    double worst_ = 0;
};

class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !at) at = Clock::now();
        return false;
    }
    std::optional<Clock::time_point> at;
};

void wait_idle(vexaro::DesktopGui& gui) {
    if (!gui.busy()) return;
    QEventLoop loop;
    QObject::connect(&gui.operations(), &vexaro::WindowOperations::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main() {
    using namespace vexaro;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_gui";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    test::Sandbox sandbox;
    test::FakeToolServer tool;
    test::FakeAccountService account;
    for (test::FakeHttpsServer* s : {static_cast<test::FakeHttpsServer*>(&tool),
                                     static_cast<test::FakeHttpsServer*>(&account)}) {
        s->server().set_post_routing_handler([](const httplib::Request&, httplib::Response&) {
            std::this_thread::sleep_for(kLatency);
        });
    }
    tool.start();
    account.start();
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", tool.base_url());
    sandbox.set_env("VEXARO_ZENTAVO_BASE", account.base_url());
    tool.set_catalogue(test::FakeToolServer::sample_catalogue(tool.base_url()));
    account.set_models("sk-bench", 3);

    SilentPrompts prompts;
    message_box_seam.set(
        [&prompts](MessageBoxKind kind, QWidget* parent, const std::string& title,
                   const std::string& text) { prompts.show(kind, parent, title, text); });
    StallMeter meter;

    std::printf("desktop window, offscreen, %lld ms added to every answer of the fake services\n",
                static_cast<long long>(kLatency.count()));
    const auto report = [](const char* action, double stall, double took) {
        std::printf(
            "  %-10s longest stall %6.1f ms   action took %7.1f ms   (target: stall < 50 ms)\n",
            action, stall, took);
    };

    // Start-up: the window is built and shown at once; the list follows.
    FirstPaint paint;
    meter.start();
    const auto t0 = Clock::now();
    auto gui = std::make_unique<DesktopGui>();
    gui->root()->installEventFilter(&paint);
    gui->show();
    const double built = ms(Clock::now() - t0);
    while (!paint.at) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const double first_paint = ms(*paint.at - t0);
    wait_idle(*gui);
    const double startup = ms(Clock::now() - t0);
    report("start-up", meter.stop(), startup);

    const auto measure = [&](const char* action, const std::function<void()>& start) {
        meter.start();
        const auto t = Clock::now();
        start();
        wait_idle(*gui);
        report(action, meter.stop(), ms(Clock::now() - t));
    };
    measure("refresh", [&] { gui->refresh_profiles_ui(); });
    measure("switch", [&] { gui->on_switch("relay"); });
    measure("sign-in", [&] {
        gui->root()->findChild<DarkButton*>("login_btn")->_on_click();
        QWidget* dialog = gui->login_dialog();
        dialog->findChild<QLineEdit*>("login_user")->setText("alice");
        dialog->findChild<QLineEdit*>("login_password")->setText("secret");
        gui->on_submit();
    });
    measure("key check", [&] {
        gui->root()->findChild<QLineEdit*>("key_input")->setText("sk-bench");
        gui->on_test_key();
    });
    std::printf(
        "  first painted window after %.1f ms (window built in %.1f ms; target: < 500 ms)\n",
        first_paint, built);
    std::printf("  last box: %s\n", prompts.last.c_str());
    gui.reset();
    message_box_seam.set(nullptr);
    return 0;
}
