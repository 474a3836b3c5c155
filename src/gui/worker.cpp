/*
 * Turns exceptions into messages and brackets each window operation, with begin and end keeping
 * the busy flag, the pointer and the hooks in step.
 */
#include "gui/worker.h"

#include <exception>
#include <iostream>

#include <QApplication>
#include <QCursor>

#include "common/log.h"

namespace vexaro {

std::string current_failure_message() {
    try {
        // Valid only inside a catch block: with no exception in flight, a bare throw ends the
        // program.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Lỗi không rõ nguyên nhân";
    }
}

void report_handler_failure(const std::string& message) {
    std::cerr << "Lỗi trong xử lý sự kiện giao diện:\n" << message << std::endl;
    log_error("GUI: lỗi trong xử lý sự kiện: " + message);
}

WindowOperations::~WindowOperations() { release_pointer(); }

void WindowOperations::begin(const std::string& status) {
    busy_ = true;
    if (!cursor_set_ && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        cursor_set_ = true;
    }
    if (on_start) run_guarded([&] { on_start(status); });
}

void WindowOperations::release_pointer() {
    if (!cursor_set_) return;
    // Qt stacks override cursors, so the flag lets the early release in run and the later one in
    // end pop just one.
    cursor_set_ = false;
    QApplication::restoreOverrideCursor();
}

void WindowOperations::end() {
    release_pointer();
    // Cleared before on_end and idle, so their receivers can already start the next operation.
    busy_ = false;
    if (on_end) run_guarded(on_end);
    emit idle();
}

}  // namespace vexaro
