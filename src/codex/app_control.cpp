#include "codex/app_control.h"

#include <chrono>
#include <exception>
#include <vector>

#include "common/log.h"
#include "platform/platform.h"

namespace vexaro {

namespace {

using platform::Os;
using Command = std::vector<std::string>;

struct Step {
    Command command;  // empty: only wait
    std::chrono::milliseconds wait{0};
};

// The end half of the restart, its wait included: the app gets its time to
// quit (and write what it writes on the way out) before anything is written.
std::vector<Step> end_sequence() {
    switch (platform::os()) {
        case Os::windows:
            return {
                {{"taskkill", "/F", "/IM", "ChatGPT.exe", "/T"}},
                {{"taskkill", "/F", "/IM", "codex.exe", "/T"}},
                {{}, std::chrono::milliseconds(1200)},
            };
        case Os::macos:
            return {
                {{"killall", "ChatGPT"}},
                {{}, std::chrono::milliseconds(1000)},
            };
        case Os::linux_other:
            // Matches process names only: "-f" would also end any program whose
            // command line merely mentions the word, an editor included.
            return {{{"pkill", "chatgpt"}}};
    }
    return {};
}

std::vector<Step> start_sequence() {
    switch (platform::os()) {
        case Os::windows:
            return {{{"powershell", "-WindowStyle", "Hidden", "-Command",
                      "Start-Process 'shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App' "
                      "-ErrorAction SilentlyContinue"}}};
        case Os::macos:
            return {{{"open", "-a", "ChatGPT"}}};
        case Os::linux_other:
            return {};
    }
    return {};
}

bool run_steps(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        if (step.command.empty()) {
            platform::sleep_for(step.wait);
            continue;
        }
        try {
            (void)platform::run_command(step.command, /*capture_output=*/true);
        } catch (const std::exception& e) {
            log_warning(std::string("Cảnh báo restart: ") + e.what());
            return false;
        }
    }
    return true;
}

}  // namespace

bool restart_codex_app() { return end_codex_app() && start_codex_app(); }

bool end_codex_app() { return run_steps(end_sequence()); }

bool start_codex_app() { return run_steps(start_sequence()); }

void with_codex_app_stopped(bool restart, const std::function<void()>& write) {
    if (!restart) {
        write();
        return;
    }
    const bool ended = end_codex_app();
    try {
        write();
    } catch (...) {
        if (ended) (void)start_codex_app();
        throw;
    }
    if (ended) (void)start_codex_app();
}

void open_folder(const std::string& folder_path) {
    try {
        switch (platform::os()) {
            case Os::windows:
                platform::open_with_default_handler(folder_path);
                break;
            case Os::macos:
                platform::run_command({"open", folder_path}, false);
                break;
            case Os::linux_other:
                platform::run_command({"xdg-open", folder_path}, false);
                break;
        }
    } catch (const std::exception& e) {
        log_warning("Không thể mở thư mục " + folder_path + ": " + e.what());
    }
}

void open_text_file(const std::string& file_path) {
    try {
        switch (platform::os()) {
            case Os::windows:
                platform::start_detached({"notepad.exe", file_path}, false);
                break;
            case Os::macos:
                platform::run_command({"open", "-t", file_path}, false);
                break;
            case Os::linux_other:
                platform::run_command({"xdg-open", file_path}, false);
                break;
        }
    } catch (const std::exception& e) {
        log_warning("Không thể mở file " + file_path + ": " + e.what());
    }
}

}  // namespace vexaro
