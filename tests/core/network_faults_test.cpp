// Every network client against servers that misbehave: each call must end
// within its own time limit with its usual fallback or message. Each test
// prints its rows of the outcome table (fault, client, outcome, elapsed).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "account/session.h"
#include "common/text.h"
#include "common/timeouts.h"
#include "platform/process_exit.h"
#include "profiles/probe.h"
#include "profiles/remote_config.h"
#include "support/fake_services.h"
#include "support/sandbox.h"
#include "update/auto_update.h"

namespace vexaro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::FakeHttpsServer;

// The numeric values matter: the probe test names its profiles "p0", "p1" and so on from them and
// uses them as positions in its server list. New faults for every client belong before trickle, at
// the same place here and in kAllFaults.
enum class Fault {
    stall_headers,
    stall_body,
    reset,
    garbage,
    redirect_loop,
    wrong_name,
    untrusted_ca,
    trickle,  // not in the table of every client: a download may take as long as it needs
};
// Keeps the order of the enum from value 0 with no gaps. The probe test fills its servers in this
// order but looks them up by enum value, so reordering one list alone would check a row against
// the wrong server.
constexpr Fault kAllFaults[] = {Fault::stall_headers, Fault::stall_body,    Fault::reset,
                                Fault::garbage,       Fault::redirect_loop, Fault::wrong_name,
                                Fault::untrusted_ca};

const char* fault_name(Fault f) {
    switch (f) {
        case Fault::stall_headers:
            return "stall before headers";
        case Fault::stall_body:
            return "stall mid-body";
        case Fault::reset:
            return "connection reset";
        case Fault::garbage:
            return "40 MB of garbage";
        case Fault::redirect_loop:
            return "redirect loop";
        case Fault::wrong_name:
            return "cert for another name";
        case Fault::untrusted_ca:
            return "cert from unknown CA";
        case Fault::trickle:
            return "a byte a second";
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler that
    // warns about unhandled enumerators can point at a fault added without a name.
    return "?";
}

constexpr std::size_t kGarbageBytes = 40u << 20;  // beyond any in-memory cap
// The client is promised 1,048,576 bytes and gets 150,000, so it is left waiting for 898,576 more.
constexpr std::size_t kStallBodyAnnounced = 1u << 20;
constexpr std::size_t kStallBodySent = 150000;  // past the download's size floor

// Plausible good answers, served by the servers whose certificate must be
// refused: if a client took the certificate, these would make it "work".
void answer_well(const httplib::Request& req, httplib::Response& res) {
    // Each answer is chosen to show up as a different outcome kind. The notice here, for instance,
    // differs from the cached "bản lưu", so a client that believed it would be reported as "not
    // the cache".
    if (req.path == "/api/sync/config") {
        res.set_content(R"({"version": "x", "notice": "từ máy chủ giả mạo", "servers": {}})",
                        "application/json");
    } else if (req.path == "/api/user/login") {
        res.set_content(R"({"success": true, "data": {"username": "mallory", "role": 100}})",
                        "application/json");
    } else if (req.path == "/v1/models") {
        res.set_content(R"({"data": [{"id": "m"}]})", "application/json");
    } else if (req.path == "/api/sync/check-update") {
        res.set_content(R"({"success": true, "latest_version": "99.0.0"})", "application/json");
    } else {
        res.set_content(std::string(200000, 'x'), "application/octet-stream");
    }
}

class FaultServer {
  public:
    // Servers are owned and destroyed through pointers to this base, so the destructor has to be
    // virtual for the threads of the derived classes to be stopped.
    virtual ~FaultServer() = default;
    virtual std::string base_url() const = 0;
    // Requests that got as far as the HTTP layer.
    virtual std::size_t requests_seen() const = 0;
};

class HttpsFaultServer : public FaultServer {
  public:
    // The fault picks the certificate first and the handler second. The handlers capture this and
    // run on the server's threads, so everything they read, garbage_ included, must be in place
    // before start() at the end.
    explicit HttpsFaultServer(Fault fault)
        : server_(fault == Fault::wrong_name     ? test::wrong_name_pki()
                  : fault == Fault::untrusted_ca ? test::untrusted_pki()
                                                 : test::test_pki()) {
        httplib::Server::Handler handler;
        switch (fault) {
            case Fault::stall_headers:
                handler = [this](const httplib::Request&, httplib::Response&) {
                    // 120 s is longer than the largest guard in these tests (90 s), so a client
                    // that returns in time did so on its own limit and not because the server gave
                    // up.
                    server_.hang(120s);
                };
                break;
            case Fault::stall_body:
                handler = [this](const httplib::Request&, httplib::Response& res) {
                    res.set_content_provider(
                        kStallBodyAnnounced, "application/json",
                        [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                            // The offset is 0 only on the first call, so the head goes out once.
                            // It begins like a good answer, but the "pad" string is never closed,
                            // so what arrives is not complete JSON.
                            if (offset == 0) {
                                std::string head = R"({"servers": {}, "success": true, "pad": ")";
                                head.resize(kStallBodySent, 'x');
                                sink.write(head.data(), head.size());
                            }
                            server_.hang(120s);
                            // Returning false makes httplib abandon the body, so the announced
                            // length is never reached even after the wait.
                            return false;
                        });
                };
                break;
            case Fault::garbage:
                handler = [this](const httplib::Request&, httplib::Response& res) {
                    // Chunked transfer announces no length, so a client cannot turn the body down
                    // from its headers and has to cope with the size as it arrives.
                    res.set_chunked_content_provider(
                        "application/json", [this](std::size_t offset, httplib::DataSink& sink) {
                            if (offset >= kGarbageBytes) {
                                sink.done();
                                return true;
                            }
                            // Sends one 1 MiB block per call: 40 calls bring the offset to
                            // 41,943,040, and the next call ends the body. The minimum keeps the
                            // total exact if the block size stops dividing it evenly.
                            const auto n = std::min(garbage_.size(), kGarbageBytes - offset);
                            return sink.write(garbage_.data(), n);
                        });
                };
                garbage_.resize(1u << 20);
                {
                    // The fixed seed gives the same bytes on every run, so a failure can be
                    // repeated.
                    std::mt19937 rng(11);
                    for (auto& c : garbage_) c = static_cast<char>(rng());
                }
                break;
            case Fault::trickle:
                handler = [this](const httplib::Request&, httplib::Response& res) {
                    res.set_chunked_content_provider("application/json",
                                                     [this](std::size_t, httplib::DataSink& sink) {
                                                         std::this_thread::sleep_for(1s);
                                                         // Blanks are legal before a JSON value, so the body
                                                         // never becomes invalid, and as done() is never
                                                         // called it never ends either. The flag is read
                                                         // after each sleep, which lets the destructor end
                                                         // this handler in about a second.
                                                         return !stopping_ && sink.write(" ", 1);
                                                     });
                };
                break;
            case Fault::redirect_loop:
                handler = [](const httplib::Request& req, httplib::Response& res) {
                    res.status = 302;
                    // The target is the path just asked for, so each redirect that is followed
                    // lands in this handler again.
                    res.set_header("Location", req.path);
                };
                break;
            // Serves the two certificate faults. Their server answers properly, which leaves the
            // certificate as the only reason to fail.
            default:
                handler = answer_well;
                break;
        }
        // Both methods on every path get the same handler, so the fault does not depend on which
        // address a client asks for.
        server_.server().Get(".*", handler);
        server_.server().Post(".*", handler);
        server_.start();
    }
    // Stops the handlers before the garbage they send goes away.
    ~HttpsFaultServer() override {
        stopping_ = true;
        // Members are destroyed in reverse order, garbage_ before server_, so leaving the stop to
        // server_'s own destructor would come too late for a handler still reading the block.
        server_.stop();
    }
    std::string base_url() const override { return server_.base_url(); }
    std::size_t requests_seen() const override { return server_.requests().size(); }

  private:
    FakeHttpsServer server_;
    std::string garbage_;
    std::atomic<bool> stopping_{false};
};

// Takes a connection, reads what comes first (the TLS hello) and aborts it
// with a reset (SO_LINGER of zero) instead of an orderly close.
class ResetServer : public FaultServer {
  public:
    ResetServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port stays 0 and the kernel picks a free one at bind. getsockname then
        // writes the chosen port back into addr.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("reset server could not listen");
        }
        port_ = ntohs(addr.sin_port);
        // Started last, because run() uses fd_ at once.
        thread_ = std::thread([this] { run(); });
    }
    ~ResetServer() override {
        // The order is flag, join, close: closing first would leave run() polling a descriptor
        // number that may already belong to something else. The join waits for the current poll,
        // 50 ms when idle and up to a second while a client has yet to send.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string base_url() const override { return "https://127.0.0.1:" + std::to_string(port_); }
    // Nothing here speaks HTTP, so there is never a request to count. check() reads the count only
    // for the certificate faults.
    std::size_t requests_seen() const override { return 0; }

  private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit is what lets the loop notice stop_ when no client connects. Timeouts
            // and errors both go round again.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            pollfd q{c, POLLIN, 0};
            char buf[4096];
            // Waits at most a second for the first bytes, so a silent client cannot hold the
            // thread. What was read is irrelevant, and the cast with the negation only quiets the
            // unused-result warning.
            if (::poll(&q, 1, 1000) > 0) (void)!::read(c, buf, sizeof buf);
            linger l{1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A reset has to be made on a bare socket, below TLS and HTTP, so it gets its own server. The
// other faults share the HTTPS one.
std::unique_ptr<FaultServer> make_fault_server(Fault fault) {
    if (fault == Fault::reset) return std::make_unique<ResetServer>();
    return std::make_unique<HttpsFaultServer>(fault);
}

bool refuses_certificate(Fault f) { return f == Fault::wrong_name || f == Fault::untrusted_ca; }

struct Outcome {
    std::string kind;    // compared with the expectation
    std::string detail;  // for the table only
    // Filled in by guarded(); the calls themselves leave it at 0.
    double ms = 0;
};

// Runs a call with a guard far above its own limit. A call that outlives the
// guard cannot be stopped, so the test process ends there with a failure.
Outcome guarded(const std::function<Outcome()>& call, std::chrono::seconds guard) {
    // Shared with the detached thread, so the task outlives whichever side finishes first. The
    // call may capture the caller's locals by reference, because this function returns only after
    // the call has ended and otherwise the process exits.
    auto task = std::make_shared<std::packaged_task<Outcome()>>(call);
    auto result = task->get_future();
    const auto started = Clock::now();
    // Detached because joining a hung call would block for ever, and destroying a joinable
    // std::thread terminates the program.
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(guard) != std::future_status::ready) {
        ADD_FAILURE() << "the call did not end within " << guard.count() << " s";
        std::cout << "HANG: a network call did not end within " << guard.count() << " s\n"
                  << std::flush;
        // Skips static destructors and exit handlers, which could pull state from under the call
        // still running. It does not flush streams either, hence the explicit flush above.
        std::_Exit(1);
    }
    // Rethrows here whatever the call threw, so an unexpected exception fails the test instead of
    // ending the process from the detached thread.
    auto out = result.get();
    out.ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    return out;
}

struct Row {
    Fault fault;
    Outcome outcome;
};

void print_table(const std::string& client, const std::vector<Row>& rows) {
    // The table is built in full and written at once, which keeps its rows together.
    std::ostringstream out;
    out << "\n"
        << std::left << std::setw(24) << "fault" << std::setw(16) << "client" << std::setw(10)
        << "ms"
        << "outcome\n";
    for (const auto& r : rows) {
        out << std::left << std::setw(24) << fault_name(r.fault) << std::setw(16) << client
            << std::setw(10) << std::llround(r.outcome.ms) << r.outcome.kind;
        if (!r.outcome.detail.empty()) out << "  (" << r.outcome.detail << ")";
        out << "\n";
    }
    std::cout << out.str() << std::flush;
}

// Measures with the UTF-8 helpers because the messages are Vietnamese and a cut by bytes could
// split a character. With the default, a text of length 80 is returned as it is and one of 81
// becomes its first 80 and an ellipsis.
std::string cut(const std::string& text, std::size_t n = 80) {
    return utf8_length(text) > n ? utf8_prefix(text, n) + "…" : text;
}

// Shorter limits than the program's, so that each stalled exchange ends on
// its own limit without the suite waiting out 45 s, 20 s or 8 s. Each stays
// well above what a working exchange here needs: the rows that must succeed
// (the probe's headers, 40 MB of garbage downloaded whole) keep their slack.
NetworkTimeouts short_timeouts() {
    // Starts from the program's own limits, so a limit not set below keeps its real value.
    NetworkTimeouts t;
    t.catalogue = 1500ms;
    t.sign_in = 1500ms;
    t.token_list = 1500ms;
    t.token_create = 1500ms;
    t.tool_sign_in = 1500ms;
    t.key_check = 1500ms;
    t.update_check_silence = 1500ms;
    // Above the silence limit on purpose: a stalled server is ended by the 1.5 s silence, and the
    // ceiling matters only when bytes keep coming.
    t.update_check_ceiling = 4000ms;
    t.download_silence = 8000ms;
    return t;
}

class NetworkFaultsTest : public test::SandboxTest {
  protected:
    // Done in the constructor, so it also holds for DownloadFaultsTest, whose SetUp does not call
    // the base one. A test may still replace the limits before its first call.
    NetworkFaultsTest() { network_timeouts_seam.set(short_timeouts()); }

    // Runs call once per fault, each against a fresh misbehaving server, and
    // checks the outcome kind. expected(fault) names the kind.
    void run_serially(const std::string& client, std::chrono::seconds guard,
                      const std::function<Outcome(FaultServer&)>& call,
                      const std::function<std::string(Fault)>& expected) {
        std::vector<Row> rows;
        for (Fault f : kAllFaults) {
            // Lives for one round only, and must last until check() has read its request count.
            auto server = make_fault_server(f);
            rows.push_back({f, guarded([&] { return call(*server); }, guard)});
            check(rows.back(), *server, expected);
        }
        print_table(client, rows);
    }

    void check(const Row& row, const FaultServer& server,
               const std::function<std::string(Fault)>& expected) {
        // EXPECT and not ASSERT, so one bad fault does not keep the others from running or the
        // table from being printed.
        EXPECT_EQ(row.outcome.kind, expected(row.fault))
            << fault_name(row.fault) << ": " << row.outcome.detail;
        // The kind alone would not show this: a client that sent its request, credentials
        // included, and failed afterwards could end with the same message.
        if (refuses_certificate(row.fault)) {
            EXPECT_EQ(server.requests_seen(), 0u)
                << fault_name(row.fault) << ": a request got through";
        }
    }
};

// ---- catalogue -------------------------------------------------------------

TEST_F(NetworkFaultsTest, CatalogueFallsBackToTheCacheAndKeepsIt) {
    const std::string cache =
        R"({"version": "1", "notice": "bản lưu", "servers": {"official": {"name": "O"}}})";
    sandbox.write("server_config_cache.json", cache);
    run_serially(
        "catalogue", 30s,
        [&](FaultServer& server) {
            // Set again for every fault, since each server has a port of its own.
            sandbox.set_env("VEXARO_TOOL_SERVER_BASE", server.base_url());
            const auto doc = RemoteConfigManager::fetch_server_config(ZentavoSession::load());
            const auto notice = text_member(doc, "notice");
            Outcome o{notice == "bản lưu" ? "cache" : "not the cache", "notice: " + notice};
            // A missing file also differs from the text and counts as changed. The suffix goes
            // into the kind, which is compared, so "cache, cache changed" fails even though the
            // right notice came back.
            if (sandbox.read("server_config_cache.json") != cache) o.kind += ", cache changed";
            return o;
        },
        [](Fault) { return "cache"; });
}

// ---- sign-in and key check ------------------------------------------------

TEST_F(NetworkFaultsTest, SignInReportsThatTheServerCannotBeReached) {
    run_serially(
        "sign-in", 40s,
        [&](FaultServer& server) {
            sandbox.set_env("VEXARO_ZENTAVO_BASE", server.base_url());
            // Points the other service at a loopback port this test does not serve, which leaves
            // the faulty server as the only one on offer.
            sandbox.set_env("VEXARO_TOOL_SERVER_BASE", "https://127.0.0.1:1");
            const auto r = ZentavoSession::login("user", "secret");
            if (r.success) return Outcome{"signed in", ""};
            const std::string prefix = "Không thể kết nối máy chủ: ";
            // The text after the prefix varies with the fault, so it is replaced by "{error}" for
            // the comparison and the real message goes into the table. A refusal with any other
            // wording becomes "message" and fails.
            return Outcome{starts_with(r.message, prefix) ? prefix + "{error}" : "message",
                           cut(r.message)};
        },
        [](Fault) { return "Không thể kết nối máy chủ: {error}"; });
    // Looked at once after all seven faults: a session file left by any of them would still be
    // there.
    EXPECT_FALSE(sandbox.read("zentavo_session.json").has_value());
}

TEST_F(NetworkFaultsTest, KeyCheckReportsAConnectionError) {
    run_serially(
        "key check", 30s,
        [&](FaultServer& server) {
            sandbox.set_env("VEXARO_ZENTAVO_BASE", server.base_url());
            const auto r = ZentavoSession::test_api_key("sk-abc");
            const std::string prefix = "🔴 Lỗi kết nối: ";
            const bool connection_error = !r.ok && starts_with(r.status, prefix);
            // Three ways out: the expected prefix, "ok" for a key that was accepted, and "status"
            // for a refusal with other wording, whose text can then be read in the detail.
            return Outcome{connection_error ? prefix + "{error}" : (r.ok ? "ok" : "status"),
                           cut(r.status)};
        },
        [](Fault) { return "🔴 Lỗi kết nối: {error}"; });
}

// ---- probe -----------------------------------------------------------------

// The probe reads only the status line and headers, so a server that stalls
// or sends garbage after a 200 still counts as answering.
TEST_F(NetworkFaultsTest, ProbeSaysDisconnectedUnlessHeadersArrive) {
    // The catalogue comes from a healthy server and only the endpoints listed in it misbehave, so
    // a failed row points at the probe and not at loading the profiles.
    test::FakeToolServer tool;
    std::vector<std::unique_ptr<FaultServer>> servers;
    auto catalogue = test::FakeToolServer::Json::object();
    catalogue["servers"] = test::FakeToolServer::Json::object();
    for (Fault f : kAllFaults) {
        servers.push_back(make_fault_server(f));
        catalogue["servers"]["p" + std::to_string(static_cast<int>(f))] = {
            {"name", fault_name(f)},
            {"endpoint", servers.back()->base_url() + "/v1"},
            {"model", "m"},
            {"service_tier", "default"}};
    }
    tool.set_catalogue(catalogue);
    tool.start();
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", tool.base_url());

    // The probes are independent (one profile each), so they run side by side.
    std::vector<std::future<Outcome>> running;
    // The futures are declared after the servers and so destroyed before them. A future from
    // std::async waits for its call, so no probe outlives the server it talks to.
    for (Fault f : kAllFaults) {
        // The async policy is explicit because the default one may defer a call until get(), which
        // would run the probes one after another. The fault is captured by value since the loop
        // variable changes under the running threads.
        running.push_back(std::async(std::launch::async, [f] {
            return guarded(
                [f] {
                    const auto r = ping_endpoint(RemoteConfigManager::fetch_effective_profiles(),
                                                 "p" + std::to_string(static_cast<int>(f)));
                    // "🟢 {latency}ms (...)" with the latency as whole digits.
                    std::string kind = r.status;
                    const std::string green = "🟢 ";
                    const auto ms_at = r.status.find("ms (");
                    // The first non-digit after the green mark must be the "ms (" itself. The mark
                    // and its space take 5 bytes, so in "🟢 12ms (OK 200)" both positions are 7 and
                    // the kind becomes "🟢 {ms}ms (OK 200)". "🟢 1.5ms (" stops at 6 instead of 8,
                    // and "🟢 ms (" has no digits; both stay as they are and fail.
                    if (r.ok && starts_with(r.status, green) && ms_at != std::string::npos &&
                        ms_at > green.size() &&
                        r.status.find_first_not_of("0123456789", green.size()) == ms_at) {
                        kind = green + "{ms}" + r.status.substr(ms_at);
                    }
                    // The raw status is repeated in the table only when the latency was masked out
                    // of the kind.
                    return Outcome{kind, kind == r.status ? "" : r.status};
                },
                30s);
        }));
    }
    std::vector<Row> rows;
    for (std::size_t i = 0; i < running.size(); ++i)
        rows.push_back({kAllFaults[i], running[i].get()});
    for (const auto& row : rows) {
        // Looked up by enum value, which works because the servers were added in the order of
        // kAllFaults.
        check(row, *servers[static_cast<std::size_t>(row.fault)], [](Fault f) -> std::string {
            return f == Fault::stall_body || f == Fault::garbage ? "🟢 {ms}ms (OK 200)"
                                                                 : "🔴 Mất kết nối";
        });
    }
    print_table("probe", rows);
}

// ---- update check and download ---------------------------------------------

TEST_F(NetworkFaultsTest, UpdateCheckGivesNothingAndLogsWhy) {
    // The log keeps growing over the faults of this test, so each round compares its count of
    // error lines with the one before.
    std::size_t logged_before = 0;
    run_serially(
        "update check", 30s,
        [&](FaultServer& server) {
            sandbox.set_env("VEXARO_TOOL_SERVER_BASE", server.base_url());
            const auto info = AutoUpdateManager::check_update();
            const std::string error_line = "AutoUpdate: Lỗi khi kiểm tra cập nhật: ";
            const auto log = sandbox.log_text();
            std::size_t logged = 0;
            for (auto at = log.find(error_line); at != std::string::npos;
                 at = log.find(error_line, at + 1)) {
                ++logged;
            }
            std::string detail;
            if (logged > logged_before) {
                // The newest line is the last match. If no newline follows, the length computed
                // from npos is huge and substr stops at the end of the log.
                const auto from = log.rfind(error_line) + error_line.size();
                detail = cut(log.substr(from, log.find('\n', from) - from));
            }
            Outcome o{info ? "an answer" : "nothing", detail};
            // Exactly one new line is required. With 3 lines before, 4 is right, while 3 (a silent
            // failure) and 5 (logged twice) both spoil the kind.
            if (!info && logged != logged_before + 1) o.kind += ", no error line";
            logged_before = logged;
            return o;
        },
        [](Fault) { return "nothing"; });
}

// A server that keeps every read alive with a byte a second would hold the
// console's start-up for ever; the check as a whole has a ceiling. The reads'
// own limit stays far above the server's pace, so only the ceiling can end it.
TEST_F(NetworkFaultsTest, UpdateCheckEndsWhenTheServerTrickles) {
    auto limits = short_timeouts();
    // The shortened 1.5 s would leave only half a second beyond the server's pace, and a slow
    // moment could end the check on silence without the ceiling being tested.
    limits.update_check_silence = NetworkTimeouts{}.update_check_silence;
    limits.update_check_ceiling = 2500ms;
    network_timeouts_seam.set(limits);
    const auto server = make_fault_server(Fault::trickle);
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", server->base_url());
    const auto outcome = guarded(
        [] {
            return Outcome{AutoUpdateManager::check_update() ? "an answer" : "nothing", ""};
        },
        90s);
    print_table("update check", {{Fault::trickle, outcome}});
    EXPECT_EQ(outcome.kind, "nothing");
    EXPECT_NE(sandbox.log_text().find("AutoUpdate: Lỗi khi kiểm tra cập nhật: "),
              std::string::npos);
}

// Stands for the end of the process. It does not derive from std::exception, so a handler for that
// type on the way up cannot swallow it and hide an install.
struct TestExit {
    int code;
};

class DownloadFaultsTest : public NetworkFaultsTest {
  protected:
    void SetUp() override {
        // Any well-formed key: no download here may get as far as a signature.
        sandbox.set_env("VEXARO_UPDATE_PUBLIC_KEY", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
        // Throws on the thread that runs the update, which is the one where download() catches it.
        end_process_seam.set([](int code) { throw TestExit{code}; });
        const auto app_dir = sandbox.root() / "app";
        std::filesystem::create_directories(app_dir);
        exe_ = app_dir / "Vexaro.exe";
        // A recognisable content, compared at the end to show that the program file was left
        // alone.
        test::write_bytes(exe_, "old program");
        update_executable_seam.set(exe_);
    }

    // Turns every way out of the updater into a kind. "installed" means it got as far as ending
    // the process, and "returned" that it came back without an exception. "network error" covers
    // every message without a known prefix, so the detail tells what really happened. Being
    // static, it shares no fixture state between the parallel downloads.
    static Outcome download(const FaultServer& server) {
        try {
            AutoUpdateManager::perform_download_and_update(server.base_url() +
                                                           "/download/Vexaro.exe");
        } catch (const TestExit&) {
            return {"installed", ""};
        } catch (const std::exception& e) {
            const std::string m = e.what();
            if (starts_with(m, "Không thể xác thực bản cập nhật")) return {"not verified", cut(m)};
            if (starts_with(m, "File tải về không hoàn chỉnh")) return {"incomplete", cut(m)};
            return {"network error", cut(m)};
        }
        return {"returned", ""};
    }

    std::filesystem::path exe_;
};

// The download allows long silences, so the faults run side by side; the
// garbage one goes first on its own, because two downloads that start in the
// same second share the name of the file they write.
TEST_F(DownloadFaultsTest, DownloadFailsWithAMessageAndInstallsNothing) {
    std::vector<Row> rows;
    {
        auto server = make_fault_server(Fault::garbage);
        // Pushed first and not passed to check(), because its expected kind differs; rows.front()
        // relies on this position further down.
        rows.push_back({Fault::garbage, guarded([&] { return download(*server); }, 90s)});
    }
    std::vector<std::unique_ptr<FaultServer>> servers;
    std::vector<std::future<Outcome>> running;
    for (Fault f : kAllFaults) {
        if (f == Fault::garbage) continue;
        servers.push_back(make_fault_server(f));
        // The vector may move its pointers as it grows, but the server objects stay put, so the
        // thread keeps the plain pointer and not a reference to the element.
        FaultServer* s = servers.back().get();
        running.push_back(std::async(std::launch::async,
                                     [s] { return guarded([s] { return download(*s); }, 90s); }));
    }
    // A counter of its own is needed because garbage is skipped: redirect_loop has the enum value
    // 4 but sits at position 3 here.
    std::size_t i = 0;
    for (Fault f : kAllFaults) {
        if (f == Fault::garbage) continue;
        rows.push_back({f, running[i].get()});
        check(rows.back(), *servers[i], [](Fault) { return "network error"; });
        ++i;
    }
    // 40 MB arrive whole; the signature beside them is garbage too.
    EXPECT_EQ(rows.front().outcome.kind, "not verified") << rows.front().outcome.detail;
    print_table("download", rows);
    // One look is enough for all the faults, as every attempt had this same file as its target.
    EXPECT_EQ(test::read_bytes(exe_), "old program");
}

}  // namespace
}  // namespace vexaro
