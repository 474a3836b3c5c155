#include "support/fake_https.h"

#include <stdexcept>

#include "platform/path_utf8.h"

namespace vexaro::test {

std::string RecordedRequest::header(const std::string& name) const {
    // httplib's header map compares names without regard to case.
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

bool RecordedRequest::has_header(const std::string& name) const {
    return headers.find(name) != headers.end();
}

FakeHttpsServer::FakeHttpsServer(const TestPki& pki, bool keep_alive)
    : server_(std::make_unique<httplib::SSLServer>(utf8_of(pki.server_cert).c_str(),
                                                   utf8_of(pki.server_key).c_str())) {
    trust_test_authority();
    if (!server_->is_valid())
        throw std::runtime_error("fake HTTPS server could not load its certificate");
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        for (const auto& [k, v] : req.params) r.params.emplace(k, v);
        r.headers = req.headers;
        r.body = req.body;
        r.remote_port = req.remote_port;
        std::lock_guard lock(mu_);
        requests_.push_back(std::move(r));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_keep_alive_max_count(keep_alive ? 1000 : 1);
    server_->set_keep_alive_timeout(1);
    // Without it, Nagle's algorithm and delayed ACKs add ~40 ms to every
    // answer written in two pieces on a reused connection.
    server_->set_tcp_nodelay(true);
}

FakeHttpsServer::~FakeHttpsServer() { stop(); }

void FakeHttpsServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake HTTPS server could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs; without this wait a test
    // that ends at once would leave the loop running and hang in join().
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeHttpsServer::stop() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeHttpsServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> FakeHttpsServer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

std::vector<RecordedRequest> FakeHttpsServer::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    std::lock_guard lock(mu_);
    for (const auto& r : requests_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

void FakeHttpsServer::clear_requests() {
    std::lock_guard lock(mu_);
    requests_.clear();
}

void FakeHttpsServer::hang(std::chrono::milliseconds at_most) {
    std::unique_lock lock(mu_);
    stop_cv_.wait_for(lock, at_most, [this] { return stopping_; });
}

}  // namespace vexaro::test
