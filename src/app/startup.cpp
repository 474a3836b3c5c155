#include "app/startup.h"

#include <exception>
#include <iostream>
#include <memory>
#include <typeinfo>
#include <vector>

#include "app/commands.h"
#include "app/deployment_check.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"

namespace vexaro {

namespace {

void open_program_log() {
    const auto path = locations().LOG_PATH;
    // A second attempt stands in for the encoding fallback of other runtimes:
    // the bytes written are UTF-8 either way.
    if (open_log(path) || open_log(path)) return;
    std::cerr << "Không thể mở file log " << utf8_of(path) << "; tiếp tục không ghi log.\n";
}

std::string runtime_line() {
    std::string compiler;
#if defined(__clang__)
    compiler = "Clang " __clang_version__;
#elif defined(__GNUC__)
    compiler = "GCC " __VERSION__;
#else
    compiler = "C++";
#endif
    const auto exe = platform::executable_path();
#ifdef VEXARO_PACKAGED
    const char* packaged = "True";
#else
    const char* packaged = "False";
#endif
    return "Runtime: " + compiler + " (C++" + std::to_string(__cplusplus / 100 % 100) +
           ") | Executable: " + utf8_of(exe) + " | Packaged: " + packaged;
}

void run_desktop_with_fallback(const FrontEnds& fe) {
    log_info("Khởi chạy giao diện Desktop GUI...");
    try {
        fe.desktop();
        return;
    } catch (const std::exception& e) {
        log_critical("Lỗi nghiêm trọng khi khởi động Desktop GUI:\n" + describe_exception(e));
        if (platform::stdin_is_terminal()) {
            fe.console();
            return;
        }
        const std::string text = "Lỗi khởi động giao diện:\n" + std::string(e.what()) +
                                 "\n\nXem chi tiết tại file log: " + utf8_of(locations().LOG_PATH);
        try {
            if (fe.error_box) fe.error_box("Lỗi Vexaro", text);
        } catch (...) {
            // The box itself could not be shown; nothing further can be done.
        }
    }
}

}  // namespace

int run_app(int argc, const char* const* argv, const FrontEnds& fe) {
    // The shell runs this on every Tab: it must stay quiet and leave no log records.
    if (argc >= 2 && std::string(argv[1]) == "__complete") {
        return run_command_on_console(std::vector<std::string>(argv + 1, argv + argc));
    }
    open_program_log();
    log_info("=== Vexaro v" + std::string(CLIENT_VERSION) + " Started ===");
    log_info(runtime_line());
    platform::prepare_console();
#ifdef VEXARO_REQUIRE_DEPLOYMENT_SETTINGS
    // A packager's release build must never run with the placeholder services.
    if (!deployment_settings_ready(argc, argv, fe)) return 1;
#endif

    if (argc < 2) {
        platform::release_own_console();
        run_desktop_with_fallback(fe);
        return 0;
    }
    const std::string arg = to_lower_unicode(argv[1]);
    if (arg == "--gui" || arg == "-g") {
        platform::release_own_console();
        fe.desktop();
    } else if (arg == "--web" || arg == "-w") {
        fe.web(kDashboardPort, true);
    } else if (arg == "--status" || arg == "-s") {
        print_status_line(std::cout);
    } else if (is_command_argument(arg)) {
        return run_command_on_console(std::vector<std::string>(argv + 1, argv + argc));
    } else {
        fe.console();
    }
    return 0;
}

int start_program(int argc, char** argv, const FrontEnds& fe) {
    try {
        // The arguments as UTF-8 whatever the system's code page.
        const auto args = platform::program_arguments(argc, argv);
        std::vector<const char*> utf8_argv{argc > 0 ? argv[0] : "vexaro"};
        for (const auto& a : args) utf8_argv.push_back(a.c_str());
        return run_app(static_cast<int>(utf8_argv.size()), utf8_argv.data(), fe);
    } catch (const std::exception& e) {
        std::cerr << "Lỗi: " << e.what() << std::endl;
        return 1;
    }
}

}  // namespace vexaro
