#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/test_pki.h"

namespace vexaro::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> params;  // decoded query parameters
    httplib::Headers headers;
    std::string body;
    int remote_port = 0;  // tells one client connection from another
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

// An HTTPS server on an ephemeral port of 127.0.0.1 with a certificate from
// the test authority. Register handlers on server(), then start(). Every
// request is recorded as it arrives.
class FakeHttpsServer {
  public:
    // keep_alive: hold connections open between requests (benchmarks). Off by
    // default, so stopping never waits for an idle client connection.
    explicit FakeHttpsServer(const TestPki& pki = test_pki(), bool keep_alive = false);
    virtual ~FakeHttpsServer();
    FakeHttpsServer(const FakeHttpsServer&) = delete;
    FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

    httplib::SSLServer& server() { return *server_; }
    void start();
    void stop();
    int port() const { return port_; }
    std::string base_url() const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    void clear_requests();

    // Blocks a handler until the server stops or the time passes: a server
    // that accepted the request and never answers.
    void hang(std::chrono::milliseconds at_most = std::chrono::seconds(60));

  private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    std::vector<RecordedRequest> requests_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
};

}  // namespace vexaro::test
