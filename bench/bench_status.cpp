// `vexaro --status` with a relay active against a local fake tool server,
// side by side with one `curl` fetch of the same catalogue: both run N times,
// interleaved so that both see the same machine load, and the medians and
// their ratio are printed (target: at most 1.3). Then the catalogue requests
// of a status line, a dashboard page, a window refresh and a switch from the
// window, read from the fake server's request log.
//
//   build/test/bin/bench_status [N [PROGRAM]]
//
// N defaults to 30; PROGRAM (default: the vexaro of this build) lets another
// build's program be measured, e.g. one configured with VEXARO_BUILD_GUI=OFF.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codex/switcher.h"
#include "common/settings.h"
#include "gui/window_state.h"
#include "profiles/remote_config.h"
#include "support/fake_services.h"
#include "support/sandbox.h"
#include "support/test_pki.h"
#include "web/dashboard_page.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs a program with its output thrown away; the wall time in ms, or -1
// when it could not run or failed.
double timed_run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(127);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vexaro;
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::string program = argc > 2 ? argv[2] : VEXARO_BINARY;

    test::Sandbox sandbox;
    test::FakeToolServer tool;
    tool.start();
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", tool.base_url());
    tool.set_catalogue(test::FakeToolServer::sample_catalogue("https://127.0.0.1:1"));
    if (!switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false)) return 1;

    // The very request the program makes, User-Agent and platform included.
    std::string url = deployment().REMOTE_CONFIG_URLS.front();
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += "platform=windows";
    const std::vector<std::string> status_cmd = {program, "--status"};
    const std::vector<std::string> curl_cmd = {
        "curl", "-sS", "-o", "/dev/null", "--fail", "--cacert", test::test_pki().ca_cert.string(),
        "-A", "Vexaro/2.2", url};

    for (int i = 0; i < 3; ++i) {  // warm the disk cache and the server
        if (timed_run(status_cmd) < 0 || timed_run(curl_cmd) < 0) {
            std::fprintf(stderr, "bench_status: vexaro --status or curl failed\n");
            return 1;
        }
    }
    // The program's start and end with no request at all: the floor under
    // --status that no change to the request can lower.
    const std::vector<std::string> version_cmd = {program, "--version"};
    std::vector<double> status_ms, curl_ms, version_ms;
    tool.clear_requests();
    for (int i = 0; i < n; ++i) {
        status_ms.push_back(timed_run(status_cmd));
        curl_ms.push_back(timed_run(curl_cmd));
        version_ms.push_back(timed_run(version_cmd));
    }
    const auto per_status = static_cast<double>(tool.requests_to("/api/sync/config").size() -
                                                static_cast<std::size_t>(n)) / n;
    const double s = median(status_ms), c = median(curl_ms);
    std::printf("vexaro --status, relay active (%d runs): median %.1f ms\n", n, s);
    std::printf("curl, one catalogue fetch   (%d runs): median %.1f ms\n", n, c);
    std::printf("ratio: %.2f x (target: at most 1.3 x)\n", s / c);
    std::printf("vexaro --version, no request   (%d runs): median %.1f ms (start-up and exit)\n", n,
                median(version_ms));

    // Requests per action, from the fake server's log.
    auto count = [&](auto&& action) {
        tool.clear_requests();
        action();
        return tool.requests_to("/api/sync/config").size();
    };
    const auto page = count([] { (void)render_dashboard_page(); });
    const auto refresh = count([] { (void)fetch_window_state(); });
    // What the window's switch runs on its worker: one snapshot for the
    // switch and the refresh that shows it.
    const auto window_switch = count([] {
        const auto effective = RemoteConfigManager::fetch_effective_profiles();
        (void)switch_profile(effective, "official", false);
        (void)read_window_state(effective);
    });
    std::printf("catalogue requests: --status %.1f (target 1), dashboard page %zu (target 1), "
                "window refresh %zu (target 1), switch from the window with its refresh %zu "
                "(target at most 2)\n",
                per_status, page, refresh, window_switch);
    return 0;
}
