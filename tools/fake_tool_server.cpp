// A local stand-in for the tool server, so the whole program can be tried
// without the real services: serves a catalogue from a JSON file (with
// "{base}" replaced by its own address), answers probes under /relay/, and
// logs every request. An account service runs beside it (user demo,
// password demo). It makes its own throwaway certificate authority; point
// SSL_CERT_FILE at it as printed.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_services.h"
#include "support/test_pki.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
        s.replace(pos, from.size(), to);
    }
    return s;
}

int usage() {
    std::cerr << "usage: fake_tool_server [--catalogue FILE] [--log FILE] [--file URL_PATH=FILE]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string catalogue_path = VEXARO_TEST_DATA_DIR "/sample_catalogue.json";
    std::string log_path;
    // Served as they are, e.g. a signed release and its signature:
    // --file /download/new.exe=/tmp/new.exe
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--catalogue" && i + 1 < argc) {
            catalogue_path = argv[++i];
        } else if (arg == "--log" && i + 1 < argc) {
            log_path = argv[++i];
        } else if (arg == "--file" && i + 1 < argc) {
            const std::string spec = argv[++i];
            const auto eq = spec.find('=');
            if (eq == std::string::npos || spec.empty() || spec[0] != '/') return usage();
            files.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
        } else {
            return usage();
        }
    }
    std::ifstream in(catalogue_path);
    if (!in) {
        std::cerr << "cannot read " << catalogue_path << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();

    using vexaro::test::FakeToolServer;
    const auto& pki = vexaro::test::test_pki();
    FakeToolServer server(pki, /*keep_alive=*/true);
    std::mutex log_mu;
    std::ofstream log_file;
    if (!log_path.empty()) log_file.open(log_path, std::ios::app);
    std::ostream& log = log_path.empty() ? std::cout : log_file;
    server.server().set_logger([&](const httplib::Request& req, const httplib::Response& res) {
        std::lock_guard lock(log_mu);
        log << req.method << " " << req.path;
        if (!req.params.empty()) {
            char sep = '?';
            for (const auto& [k, v] : req.params) {
                log << sep << k << "=" << (k == "key" ? "***" : v);
                sep = '&';
            }
        }
        log << " -> " << res.status;
        if (req.has_header("Authorization")) log << " (Authorization)";
        if (req.has_header("X-User-Name")) log << " (X-User-Name: " << req.get_header_value("X-User-Name") << ")";
        log << std::endl;
    });
    server.server().Get(R"(/relay/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"object": "list", "data": []})", "application/json");
    });
    for (const auto& [url_path, file] : files) {
        std::ifstream bytes(file, std::ios::binary);
        if (!bytes) {
            std::cerr << "cannot read " << file << "\n";
            return 1;
        }
        std::stringstream content;
        content << bytes.rdbuf();
        server.set_file(url_path, content.str());
    }
    server.start();
    const auto base = server.base_url();
    // The account service beside it, so signing in works too (demo / demo).
    vexaro::test::FakeAccountService account(pki);
    account.set_credentials("demo", "demo");
    account.set_tokens(nlohmann::ordered_json::array({{{"key", "demo-key"}, {"status", 1}}}));
    account.set_models("sk-demo-key", 3);
    account.start();
    server.set_catalogue_raw(200, replace_all(text.str(), "{base}", base));

    std::cout << "Fake tool server: " << base << "\n"
              << "Use it from another shell:\n"
              << "  export SSL_CERT_FILE=" << pki.ca_cert.string() << "\n"
              << "  export VEXARO_TOOL_SERVER_BASE=" << base << "\n"
              << "  export VEXARO_ZENTAVO_BASE=" << account.base_url() << "\n"
              << "Sign in as demo / demo. Ctrl-C stops it." << std::endl;

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    account.stop();
    server.stop();
    return 0;
}
