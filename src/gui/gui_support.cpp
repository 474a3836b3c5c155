/*
 * Moves work between threads and stops exceptions from escaping into the event loop or out of a
 * thread. Queued calls and background work both pass through one guard, which writes a failure to
 * standard error and the log. The application object must exist before anything can be posted to
 * the UI thread.
 */
#include "gui/gui_support.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>

#include "common/errors.h"
#include "common/log.h"

namespace vexaro {

namespace {

void report_failure(const std::string& text) {
    std::cerr << "Lỗi trong xử lý sự kiện giao diện:\n" << text << std::endl;
    log_error("GUI: lỗi trong xử lý sự kiện: " + text);
}

}  // namespace

void run_guarded(const std::function<void()>& fn) noexcept {
    try {
        // An empty function is skipped; calling it would throw std::bad_function_call.
        if (fn) fn();
    } catch (const std::exception& e) {
        report_failure(describe_exception(e));
    } catch (...) {
        report_failure("lỗi không rõ loại");
    }
}

void post_to_ui(std::function<void()> fn) {
    // The application object lives until the process ends, so posting to it
    // is safe from any thread at any time; the call checks its own target.
    QCoreApplication* app = QCoreApplication::instance();
    // Before the application object exists there is no loop to queue on, so fn is dropped without
    // a report.
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [fn = std::move(fn)] { run_guarded(fn); }, Qt::QueuedConnection);
}

VEXARO_SEAM(Seam<std::function<void(std::function<void()>)>>, background_launcher_seam);

void run_in_background(std::function<void()> work) {
    const auto launcher = background_launcher_seam.get();
    // Wrapped before the branch, so an installed launcher gets the guarded work too. An exception
    // leaving a detached thread would end the process.
    auto guarded = [work = std::move(work)] { run_guarded(work); };
    if (launcher) {
        launcher(std::move(guarded));
        return;
    }
    std::thread(std::move(guarded)).detach();
}

void center_on_screen(QWidget* window) {
    if (!window) return;
    QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QSize area = screen->geometry().size();
    const QSize size = window->frameGeometry().size();
    window->move(area.width() / 2 - size.width() / 2, area.height() / 2 - size.height() / 2);
}

}  // namespace vexaro
