// The dashboard against a local fake tool server (keep-alive HTTPS, as the
// real program reuses its connections): the time to render the page with a
// provider profile active, which fetches the catalogue once, and the
// requests per second of "/api/ping?profile=official" over the real server,
// sequentially, one connection per request.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "codex/switcher.h"
#include "common/http.h"
#include "common/settings.h"
#include "profiles/remote_config.h"
#include "support/fake_services.h"
#include "support/sandbox.h"
#include "web/dashboard_page.h"
#include "web/web_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
    using namespace vexaro;
    test::Sandbox sandbox;
    test::FakeToolServer tool(test::test_pki(), /*keep_alive=*/true);
    tool.server().Get(R"(/relay/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    tool.start();
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", tool.base_url());
    tool.set_catalogue(test::FakeToolServer::sample_catalogue(tool.base_url() + "/relay"));
    if (!switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay")) return 1;

    // Page render, provider profile active.
    constexpr int kWarmup = 5;
    constexpr int kRenders = 100;
    for (int i = 0; i < kWarmup; ++i) (void)render_dashboard_page();
    tool.clear_requests();
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int i = 0; i < kRenders; ++i) {
        const auto start = Clock::now();
        bytes = render_dashboard_page().size();
        times.push_back(ms_since(start));
    }
    const auto fetches = tool.requests_to("/api/sync/config").size();
    double sum = 0;
    for (double t : times) sum += t;
    std::printf(
        "page render (provider active, %d runs): median %.2f ms, p90 %.2f ms, mean %.2f ms, "
        "max %.2f ms; %.1f catalogue requests per render; %zu bytes (target: under 15 ms)\n",
        kRenders, percentile(times, 0.5), percentile(times, 0.9), sum / kRenders,
        *std::max_element(times.begin(), times.end()), static_cast<double>(fetches) / kRenders,
        bytes);

    // Where a render's time goes: each catalogue fetch is a request plus a
    // durable rewrite of the cache file.
    constexpr int kFetches = 50;
    auto fetch_start = Clock::now();
    for (int i = 0; i < kFetches; ++i) (void)RemoteConfigManager::fetch_server_config(ZentavoSession::load());
    const double fetch_ms = ms_since(fetch_start) / kFetches;
    const auto catalogue_url = deployment().REMOTE_CONFIG_URLS.front();
    fetch_start = Clock::now();
    for (int i = 0; i < kFetches; ++i) {
        HttpRequest req;
        req.url = catalogue_url;
        req.timeout = std::chrono::seconds(10);
        (void)http_send(req);
    }
    const double request_ms = ms_since(fetch_start) / kFetches;
    std::printf(
        "one catalogue fetch: %.2f ms, of which the HTTPS request %.2f ms and the cache write "
        "with parsing about %.2f ms\n",
        fetch_ms, request_ms, fetch_ms - request_ms);

    // The page's own share: the markup from data already gathered.
    const auto view = collect_dashboard_view(RemoteConfigManager::fetch_effective_profiles());
    constexpr int kHtml = 2000;
    const auto html_start = Clock::now();
    for (int i = 0; i < kHtml; ++i) bytes = render_dashboard_html(view).size();
    std::printf("markup alone (data already gathered): %.3f ms per page\n",
                ms_since(html_start) / kHtml);

    // The probe route over the real server.
    std::promise<int> ready;
    std::thread server([&] { run_web_server(0, false, [&](int port) { ready.set_value(port); }); });
    const int port = ready.get_future().get();
    const auto url = "http://127.0.0.1:" + std::to_string(port) + "/api/ping?profile=official";
    auto ping = [&] {
        HttpRequest req;
        req.url = url;
        req.timeout = std::chrono::seconds(10);
        return http_send(req);
    };
    for (int i = 0; i < kWarmup; ++i) (void)ping();
    constexpr int kPings = 300;
    int ok = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kPings; ++i) ok += ping().status == 200 ? 1 : 0;
    const double total_ms = ms_since(start);
    std::printf(
        "/api/ping?profile=official: %d requests (%d answered 200) in %.0f ms: %.0f requests/s, "
        "%.2f ms each\n",
        kPings, ok, total_ms, kPings * 1000.0 / total_ms, total_ms / kPings);

    stop_web_server();
    server.join();
    tool.stop();
    return 0;
}
