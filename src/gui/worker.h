#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QObject>
#include <QPointer>

#include "gui/gui_support.h"

namespace vexaro {

// What a job off the window's thread ended with: its value, or the message
// of the failure that stopped it.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::string error;
};

// The message of the exception in flight, as the window shows it.
std::string current_failure_message();

// A failure that ends a handler without a box of its own: to standard error
// and the log, as for any failing handler.
void report_handler_failure(const std::string& message);

// Runs work on a background thread and hands its outcome to done on the
// window's thread. Nothing is delivered once owner has gone.
template <class T>
void run_on_worker(QObject* owner, std::function<T()> work, std::function<void(Outcome<T>&)> done) {
    QPointer<QObject> guard(owner);
    run_in_background([guard, work = std::move(work), done = std::move(done)] {
        auto outcome = std::make_shared<Outcome<T>>();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = current_failure_message();
        }
        post_to_ui([guard, done, outcome] {
            if (guard) done(*outcome);
        });
    });
}

// One operation of a window at a time. While it runs, the window's hooks
// disable what would start another one and show what is going on, and the
// pointer is busy; the result is applied on the window's thread, and only
// after that may the next operation start. A message box opened while the
// result is applied runs a nested event loop: anything that arrives there
// finds the window still busy instead of rebuilding it underneath.
class WindowOperations : public QObject {
    Q_OBJECT

  public:
    explicit WindowOperations(QObject* parent = nullptr) : QObject(parent) {}
    ~WindowOperations() override;

    // Called when an operation starts, with its status text, and when it is over.
    std::function<void(const std::string& status)> on_start;
    std::function<void()> on_end;

    bool busy() const { return busy_; }

    // Starts work unless an operation runs already (then false).
    template <class T>
    bool run(const std::string& status, std::function<T()> work,
             std::function<void(Outcome<T>&)> apply) {
        if (busy_) return false;
        begin(status);
        QPointer<WindowOperations> self(this);
        run_on_worker<T>(this, std::move(work), [self, apply = std::move(apply)](Outcome<T>& out) {
            self->release_pointer();
            run_guarded([&] { apply(out); });
            if (self) self->end();
        });
        return true;
    }

  signals:
    // An operation has ended and its result is on screen.
    void idle();

  private:
    void begin(const std::string& status);
    void end();
    void release_pointer();

    bool busy_ = false;
    bool cursor_set_ = false;
};

}  // namespace vexaro
