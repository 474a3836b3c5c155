// Prints how long the catalogue round trips take against a local fake tool
// server: one fetch_effective_profiles on a warm connection, and a whole
// `vexaro --status` process (three catalogue requests with a relay profile
// active) next to one curl fetch of the same catalogue.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "codex/switcher.h"
#include "platform/platform.h"
#include "profiles/remote_config.h"
#include "support/fake_services.h"
#include "support/sandbox.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes its own copy, so sorting leaves the caller's order alone. With 15 runs it returns index 7,
// the eighth smallest; an even count would give the upper of the two middle values. The list must
// not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times whole processes, including the shell that std::system starts, which weighs on both
// measured commands alike. A non-zero status ends the benchmark, since a run that failed early
// would pass for a fast one.
double time_command(const std::string& command, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        const int rc = std::system(command.c_str());
        times.push_back(ms_since(t));
        if (rc != 0) {
            std::cerr << "command failed: " << command << "\n";
            std::exit(1);
        }
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vexaro;
    // Without an argument, the program measured is the one lying beside this benchmark.
    const std::string binary =
        argc > 1 ? argv[1] : (platform::executable_path().parent_path() / "vexaro").string();
    test::test_pki();
    test::Sandbox sandbox;
    test::FakeToolServer tool(test::test_pki(), /*keep_alive=*/true);
    tool.start();
    // Child processes inherit this variable, so the --status runs below reach the same fake server
    // as the calls made in this process.
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", tool.base_url());
    switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay");

    RemoteConfigManager::fetch_effective_profiles();  // warm the connection
    const int calls = 100;
    const auto t = Clock::now();
    for (int i = 0; i < calls; ++i) RemoteConfigManager::fetch_effective_profiles();
    // A mean over 100 calls, unlike the medians below: the clock is read only around the whole
    // loop.
    const double per_call = ms_since(t) / calls;

    const int runs = 15;
    const double status_ms = time_command(binary + " --status >/dev/null", runs);
    // The test authority's certificate is passed so that curl accepts the fake server's HTTPS.
    const double curl_ms = time_command("curl -s --cacert '" + test::test_pki().ca_cert.string() +
                                            "' -H 'User-Agent: Vexaro/2.2' '" + tool.base_url() +
                                            "/api/sync/config?platform=windows' >/dev/null",
                                        runs);
    std::printf("fetch_effective_profiles, warm connection: %.3f ms per call (target < 2 ms)\n", per_call);
    std::printf("vexaro --status (relay active, 3 catalogue requests): median %.1f ms\n", status_ms);
    std::printf("curl, one catalogue fetch:                        median %.1f ms\n", curl_ms);
    // With medians of 30 ms and 20 ms this prints 1.50.
    std::printf("ratio: %.2f (target < 2)\n", status_ms / curl_ms);
    return 0;
}
