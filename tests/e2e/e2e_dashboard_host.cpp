// Serves the dashboard for the browser test: a fake tool server with a small
// catalogue whose relays it answers itself, a sandboxed CODEX_HOME with
// recording stubs for the app restart, and the dashboard on a free loopback
// port. The dashboard prints its address; when standard input closes, the
// host stops serving and prints what the agent's configuration ended up as.
#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "account/session.h"
#include "codex/config_parser.h"
#include "codex/detect.h"
#include "common/json_file.h"
#include "support/fake_services.h"
#include "support/sandbox.h"
#include "web/web_server.h"

int main() {
    using namespace vexaro;
    test::Sandbox sandbox;
    test::FakeToolServer tool;
    tool.server().Get(R"(/relay/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"object": "list", "data": []})", "application/json");
    });
    tool.start();
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", tool.base_url());
    const auto relay = tool.base_url() + "/relay";
    tool.set_catalogue({{"version", "3.0.0"},
                        {"servers",
                         {{"official",
                           {{"name", "ChatGPT Gốc (OAuth)"},
                            {"model", "gpt-5.6-terra"},
                            {"service_tier", "default"}}},
                          {"relay",
                           {{"name", "Relay Chung"},
                            {"desc", "Máy chủ chung"},
                            {"badge", "🌐 Chung"},
                            {"endpoint", relay + "/chung/v1"},
                            {"model", "gpt-5.5"},
                            {"service_tier", "fast"},
                            {"default_api_key", "sk-shared"}}},
                          {"fast",
                           {{"name", "Relay Nhanh"},
                            {"badge_color", "#f59e0b"},
                            {"endpoint", relay + "/nhanh/v1"},
                            {"model", "gpt-5.6"},
                            {"service_tier", "priority"},
                            {"default_api_key", "sk-fast"}}},
                          {"closed",
                           {{"name", "Relay Đóng"},
                            {"endpoint", relay + "/dong/v1"},
                            {"service_tier", "t"},
                            {"enabled", false}}}}}});

    std::atomic<bool> served{false};
    std::thread watcher([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        // The server may not be listening yet; keep asking until it has stopped.
        while (!served) {
            stop_web_server();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    run_web_server(0, /*auto_open=*/false, nullptr);
    served = true;
    watcher.join();

    std::cout << "FINAL profile="
              << detect_current_profile(RemoteConfigManager::fetch_effective_profiles())
              << " manual_key=" << text_member(ZentavoSession::load(), "manual_token_key")
              << " config_key=" << parse_codex_config().api_key
              << " restarts=" << sandbox.calls("pkill").size() << std::endl;
    tool.stop();
    return 0;
}
