// Wires the front ends into start-up; nothing else lives here.
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app/cli_menu.h"
#include "app/startup.h"
#include "platform/console.h"
#include "platform/system.h"
#include "web/web_server.h"
#ifdef VEXARO_HAVE_GUI
#include "gui/gui_entry.h"
#endif

#ifndef VEXARO_HAVE_GUI
namespace {
[[noreturn]] void not_available(const char* what) {
    throw std::runtime_error(std::string(what) + " chưa có trong bản dựng này");
}
}  // namespace
#endif

int main(int argc, char** argv) {
    vexaro::FrontEnds fe;
#ifdef VEXARO_HAVE_GUI
    fe.desktop = [] {
        vexaro::run_desktop_gui([] { vexaro::run_web_server(vexaro::kDashboardPort, true); });
    };
#else
    fe.desktop = [] { not_available("Giao diện Desktop"); };
#endif
    fe.web = [](int port, bool auto_open) { vexaro::run_web_server(port, auto_open); };
    fe.console = [&fe] {
        vexaro::ConsoleInput input;
        vexaro::interactive_cli(input, std::cout, {fe.desktop, fe.web});
    };
    fe.error_box = [](const std::string& title, const std::string& text) {
#ifdef VEXARO_HAVE_GUI
        try {
            vexaro::show_error_box(title, text);
            return;
        } catch (const std::exception&) {
            // No box can be shown here; the text still reaches the terminal.
        }
#endif
        // Started from Explorer with the console let go of, no one would
        // read standard error.
        if (vexaro::platform::show_error_without_console(title, text)) return;
        std::cerr << title << ": " << text << std::endl;
    };
    return vexaro::start_program(argc, argv, fe);
}
