#include "codex/app_control.h"

#include <chrono>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/text.h"
#include "platform/platform.h"

namespace vexaro {

VEXARO_SEAM(Seam<std::optional<std::chrono::milliseconds>>, app_start_limit_seam);

namespace {

using platform::Os;
using Command = std::vector<std::string>;

struct Step {
    Command command;  // empty: only wait
    std::chrono::milliseconds wait{0};
};

// The app's processes by id, leaving out Vexaro and every process it
// descends from: started from a terminal inside the app, ending the app's
// tree by name would end Vexaro halfway through the switch.
std::vector<unsigned long> processes_to_end(const std::vector<platform::ProcessEntry>& table,
                                            const std::string& program) {
    std::map<unsigned long, unsigned long> parent_of;
    for (const auto& p : table) parent_of[p.pid] = p.parent;
    std::set<unsigned long> ours;
    for (auto pid = platform::current_process_id(); ours.insert(pid).second;) {
        const auto up = parent_of.find(pid);
        if (up == parent_of.end() || up->second == 0) break;
        pid = up->second;
    }
    std::vector<unsigned long> ids;
    for (const auto& p : table) {
        if (to_lower_ascii(p.name) != to_lower_ascii(program)) continue;
        if (ours.count(p.pid)) {
            log_info("Không tắt " + program + " (tiến trình " + std::to_string(p.pid) +
                     "): Vexaro đang chạy bên trong nó");
            continue;
        }
        ids.push_back(p.pid);
    }
    return ids;
}

std::vector<Step> windows_end_sequence() {
    std::vector<platform::ProcessEntry> table;
    try {
        table = platform::process_table();
    } catch (const std::exception& e) {
        log_warning(std::string("Cảnh báo restart: ") + e.what());
    }
    std::vector<Step> steps;
    for (const char* program : {"ChatGPT.exe", "codex.exe"}) {
        for (const auto pid : processes_to_end(table, program))
            steps.push_back({{"taskkill", "/F", "/PID", std::to_string(pid), "/T"}});
    }
    steps.push_back({{}, std::chrono::milliseconds(1200)});
    return steps;
}

// The end half of the restart, its wait included: the app gets its time to
// quit (and write what it writes on the way out) before anything is written.
std::vector<Step> end_sequence(Os os) {
    switch (os) {
        case Os::windows:
            return windows_end_sequence();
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

std::vector<Step> start_sequence(Os os) {
    switch (os) {
        case Os::windows:
            // Without the user's profile script, which may be slow or ask
            // something; waited for within a limit (see run_steps).
            return {{{"powershell", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                      "-Command",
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
            if (step.command.front() == "powershell") {
                // The app's start is not waited for beyond this: PowerShell
                // that hangs must not hold the switch.
                const auto limit = app_start_limit_seam.get().value_or(std::chrono::seconds(20));
                if (!platform::run_process_waiting_at_most(step.command, limit)) {
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
                    const std::string waited = ms.count() % 1000 == 0
                                                   ? std::to_string(ms.count() / 1000) + " giây"
                                                   : std::to_string(ms.count()) + " ms";
                    log_warning("Cảnh báo restart: PowerShell chưa xong sau " + waited +
                                ", không chờ thêm");
                }
                continue;
            }
            (void)platform::run_process(step.command, /*capture_output=*/true);
        } catch (const std::exception& e) {
            log_warning(std::string("Cảnh báo restart: ") + e.what());
            return false;
        }
    }
    return true;
}

}  // namespace

bool restart_codex_app(Os os) { return end_codex_app(os) && start_codex_app(os); }

bool end_codex_app(Os os) { return run_steps(end_sequence(os)); }

bool start_codex_app(Os os) { return run_steps(start_sequence(os)); }

void with_codex_app_stopped(bool restart, const std::function<void()>& write) {
    with_codex_app_stopped(platform::os(), restart, write);
}

void with_codex_app_stopped(Os os, bool restart, const std::function<void()>& write) {
    if (!restart) {
        write();
        return;
    }
    const bool ended = end_codex_app(os);
    try {
        write();
    } catch (...) {
        if (ended) (void)start_codex_app(os);
        throw;
    }
    if (ended) (void)start_codex_app(os);
}

void open_folder(Os os, const std::string& folder_path) {
    try {
        switch (os) {
            case Os::windows:
                platform::open_with_default_handler(folder_path);
                break;
            case Os::macos:
                platform::run_process({"open", folder_path}, false);
                break;
            case Os::linux_other:
                platform::run_process({"xdg-open", folder_path}, false);
                break;
        }
    } catch (const std::exception& e) {
        log_warning("Không thể mở thư mục " + folder_path + ": " + e.what());
    }
}

void open_text_file(Os os, const std::string& file_path) {
    try {
        switch (os) {
            case Os::windows:
                platform::start_detached({"notepad.exe", file_path}, false);
                break;
            case Os::macos:
                platform::run_process({"open", "-t", file_path}, false);
                break;
            case Os::linux_other:
                platform::run_process({"xdg-open", file_path}, false);
                break;
        }
    } catch (const std::exception& e) {
        log_warning("Không thể mở file " + file_path + ": " + e.what());
    }
}

}  // namespace vexaro
