// The dashboard server on a real loopback socket: the bytes on the wire, the
// defences against other sites and misbehaving clients, and start-up.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "account/session.h"
#include "codex/detect.h"
#include "common/http.h"
#include "common/json_file.h"
#include "common/text.h"
#include "support/service_fixture.h"
#include "support/version.h"
#include "web/doctor_section.h"
#include "web/web_server.h"

namespace vexaro {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using test::ToolServerTest;

// Holds an answer exactly as it came off the socket. Without a line end, status_line() returns
// everything received, and without a blank line, body() is empty, so a cut-off answer fails
// comparisons instead of throwing.
struct RawReply {
    std::string bytes;
    bool closed = false;  // the server ended the connection
    std::string status_line() const { return bytes.substr(0, bytes.find("\r\n")); }
    // The cut falls before the last header's own line end. A search that ends in \r\n therefore
    // can't match the last header, which is why some searches below leave that ending off.
    std::string head() const { return bytes.substr(0, bytes.find("\r\n\r\n")); }
    std::string body() const {
        const auto end = bytes.find("\r\n\r\n");
        return end == std::string::npos ? "" : bytes.substr(end + 4);
    }
};

// Sends the bytes as they are, then reads until the server closes the
// connection. `limit` only keeps a broken server from hanging the test.
RawReply raw_exchange(int port, const std::string& request,
                      std::function<void()> on_connected = nullptr,
                      std::chrono::seconds limit = 20s) {
    // Everything runs on the calling thread inside run_for() below. The handlers capture these
    // locals by reference, which works because none of them is called after run_for() returns.
    asio::io_context ioc;
    tcp::socket socket(ioc);
    RawReply reply;
    std::array<char, 4096> buf{};
    std::function<void()> read_more = [&] {
        // One buffer serves all reads, because the next read starts only after the bytes of the
        // last one have been appended.
        socket.async_read_some(asio::buffer(buf), [&](boost::system::error_code ec, std::size_t n) {
            reply.bytes.append(buf.data(), n);
            // Any read error counts as closed, a reset as well as an orderly end, since both mean
            // the server let go of the connection.
            if (ec) {
                reply.closed = true;
                return;
            }
            // This doesn't nest deeper with each read: the call only starts an operation, and its
            // handler is later called from the event loop.
            read_more();
        });
    };
    socket.async_connect(
        {asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)},
        [&](boost::system::error_code ec) {
            // A failed connection leaves the reply empty with closed still false, so it can't pass
            // for a connection that the server ended.
            if (ec) return;
            if (on_connected) on_connected();
            // The write's result is ignored and reading starts regardless, because a server may
            // answer and hang up before it has taken the whole request. An empty request goes
            // straight to reading, which makes a silent client.
            asio::async_write(socket, asio::buffer(request),
                              [&](boost::system::error_code, std::size_t) { read_more(); });
        });
    // Returns early once no operation is pending, normally after the server has closed. If the
    // limit runs out first, closed stays false and the caller's check fails.
    ioc.run_for(limit);
    return reply;
}

// Runs the real server on a thread of its own, because run_web_server() blocks while it serves.
// Tests call start() themselves, so they can first prepare the catalogue or a seam that the server
// will use.
class WebServerTest : public ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        // Each case opens the browser as a fresh process would.
        web_opened_once_seam.set(std::make_shared<std::atomic<bool>>(false));
        // One official entry without an endpoint, one relay with a shared key, and one disabled
        // relay that a switch must refuse.
        tool.set_catalogue(Json::parse(R"JSON({"servers": {
            "official": {"name": "ChatGPT Gốc (OAuth)", "model": "gpt-5.6-terra", "service_tier": "default"},
            "relay": {"name": "Relay Chung", "endpoint": "https://relay.example/v1", "model": "gpt-5.5",
                      "service_tier": "fast", "default_api_key": "sk-shared"},
            "off": {"name": "Relay Tắt", "endpoint": "https://off.example", "model": "m", "service_tier": "t",
                    "enabled": false}
        }})JSON"));
    }
    // Runs after a failed assertion too, so the thread is joined in any case; destroying a
    // std::thread that is still joinable would end the whole test program.
    void TearDown() override { stop(); }

    void start(bool auto_open = false) {
        // The promise is shared with the thread because start() can give up waiting and return
        // while the server is still starting; a local promise would then be gone when the callback
        // sets it.
        auto ready = std::make_shared<std::promise<int>>();
        auto port = ready->get_future();
        server_ = std::thread([auto_open, ready] {
            // Port 0 lets the system choose a free port, so tests don't collide with a running
            // dashboard. The callback reports the port actually chosen.
            run_web_server(0, auto_open, [ready](int p) { ready->set_value(p); });
        });
        ASSERT_EQ(port.wait_for(20s), std::future_status::ready) << "the server never listened";
        port_ = port.get();
    }
    // The stop request has to come before the join, which waits for run_web_server() to return.
    // The joinable() test allows a second call, as when a test stops the server itself and
    // TearDown() follows, and a call when no thread was started.
    void stop() {
        stop_web_server();
        if (server_.joinable()) server_.join();
    }

    std::string host() const { return "localhost:" + std::to_string(port_); }
    std::string get(const std::string& target) const {
        return "GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    }
    // Goes through the program's own HTTP client, whereas raw_exchange() shows the exact bytes.
    // The address is numeric here and the name localhost in host(), so between them the tests use
    // both ways of reaching the server.
    HttpResponse send(const std::string& method, const std::string& target,
                      HeaderList headers = {}) const {
        HttpRequest req;
        req.method = method;
        req.url = "http://127.0.0.1:" + std::to_string(port_) + target;
        req.headers = std::move(headers);
        req.timeout = 20s;
        return http_send(req);
    }
    std::string config() const { return sandbox.read("config.toml").value_or(""); }
    // The recorded opener calls, once `count` of them have arrived (or the wait ran out).
    std::vector<std::vector<std::string>> browser_calls(std::size_t count) const {
        // Waits at most 200 times 50 ms, about 10 s, because the opener runs as a separate process
        // and its call may be recorded some time after the server is up.
        for (int i = 0; i < 200 && sandbox.calls("xdg-open").size() < count; ++i)
            std::this_thread::sleep_for(50ms);
        // An unexpected further call would be started by now.
        std::this_thread::sleep_for(300ms);
        return sandbox.calls("xdg-open");
    }

    std::thread server_;
    int port_ = 0;
};

TEST_F(WebServerTest, AnswersAreHttp10WithoutLengthAndCloseTheConnection) {
    start();
    // The request says HTTP/1.1, yet the answer must say HTTP/1.0. With no length header, closing
    // the connection is what marks the end of the body.
    auto reply = raw_exchange(port_, get("/api/ping?profile=nope"));
    EXPECT_TRUE(reply.closed);
    EXPECT_EQ(reply.status_line(), "HTTP/1.0 200 OK");
    const auto head = reply.head();
    EXPECT_NE(head.find("\r\nServer: Vexaro/" + test::kVersion + "\r\n"), std::string::npos)
        << head;
    EXPECT_NE(head.find("\r\nContent-Type: application/json; charset=utf-8"), std::string::npos)
        << head;
    EXPECT_TRUE(
        std::regex_search(head, std::regex("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
                                           "[A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT")))
        << head;
    // Header names may be written in any case, so the head is lowered before looking for a name
    // that must be absent.
    EXPECT_EQ(to_lower_ascii(head).find("content-length"), std::string::npos) << head;
    EXPECT_EQ(to_lower_ascii(head).find("transfer-encoding"), std::string::npos) << head;
    // This is a raw string: the backslash escapes are the literal bytes expected on the wire, so
    // non-ASCII text has to leave the server as ASCII.
    EXPECT_EQ(reply.body(), R"J({"ok": false, "status": "Kh\u00f4ng t\u1ed3n t\u1ea1i"})J");

    // HTTP/1.0 requests too, and the page.
    reply = raw_exchange(port_, "GET / HTTP/1.0\r\nHost: " + host() + "\r\n\r\n");
    EXPECT_EQ(reply.status_line(), "HTTP/1.0 200 OK");
    EXPECT_NE(reply.head().find("\r\nContent-Type: text/html; charset=utf-8"), std::string::npos);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(reply.body().rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(reply.head().find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos)
        << reply.head();
    EXPECT_NE(reply.head().find("\r\nContent-Security-Policy: frame-ancestors 'none'"),
              std::string::npos)
        << reply.head();
    // The last 8 characters are the 7 of the closing tag and a newline. As the answer carries no
    // length, this is what reveals a page that was cut short.
    EXPECT_EQ(reply.body().substr(reply.body().size() - 8), "</html>\n");

    struct Case {
        std::string request;
        const char* status_line;
    } cases[] = {
        {get("/api/ping/"), "HTTP/1.0 404 Not Found"},
        {"POST / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", "HTTP/1.0 404 Not Found"},
        {"PUT /api/switch?profile=relay HTTP/1.1\r\nHost: " + host() +
             "\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.0 501 Not Implemented"},
        {"GET / HTTP/1.1\r\nHost: rebound.example:" + std::to_string(port_) + "\r\n\r\n",
         "HTTP/1.0 403 Forbidden"},
    };
    // Each refusal is a bare status line and headers. The cases cover a path that differs by a
    // trailing slash, a page that doesn't accept POST, a method the server doesn't implement and a
    // Host naming another site, which is what a browser sends after DNS rebinding.
    for (const auto& c : cases) {
        reply = raw_exchange(port_, c.request);
        EXPECT_EQ(reply.status_line(), c.status_line) << c.request;
        EXPECT_EQ(reply.body(), "") << c.request;
        EXPECT_EQ(reply.head().find("Content-Type"), std::string::npos) << c.request;
        EXPECT_TRUE(reply.closed);
    }
}

TEST_F(WebServerTest, RealClientDrivesTheApi) {
    start();
    auto res = send("GET", "/");
    ASSERT_TRUE(res.completed) << res.error;
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("content-type").value_or(""), "text/html; charset=utf-8");
    EXPECT_NE(res.body.find("<h1>⚡ VEXARO</h1>"), std::string::npos);
    EXPECT_FALSE(res.header("content-length").has_value());

    res = send("GET", "/api/ping?profile=official");
    // The circle lies beyond 16 bits, so JSON's ASCII form needs two escapes for it: d83d and dfe2
    // together stand for U+1F7E2.
    EXPECT_EQ(res.body,
              R"J({"ok": true, "status": "\ud83d\udfe2 OpenAI OAuth (S\u1eb5n s\u00e0ng)"})J");

    res = send("POST", "/api/switch?profile=off");
    EXPECT_EQ(res.header("content-type").value_or(""), "application/json");
    EXPECT_EQ(Json::parse(res.body),
              Json({{"success", false},
                    {"message", "Server Relay Tắt hiện đang bảo trì hoặc tạm tắt!"}}));
    // The refused switch must leave the configuration as it was, so the official profile is still
    // detected.
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "official");

    res = send("POST", "/api/switch?profile=relay");
    EXPECT_EQ(Json::parse(res.body)["message"], "Đã chuyển sang relay và nạp lại app thành công!");
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "relay");

    // Both streams are captured around this one request, so anything the server prints while it
    // handles the key is seen, whichever stream it uses.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    res = send("POST", "/api/save_key?key=sk-LEAK-9f2");
    const auto printed =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(res.body, R"J({"success": true})J");
    // Finding the key in the configuration proves that the request took effect; otherwise its
    // absence from the output and the log would prove nothing.
    EXPECT_NE(config().find("Bearer sk-LEAK-9f2"), std::string::npos);
    EXPECT_EQ(printed.find("LEAK"), std::string::npos);
    EXPECT_EQ(sandbox.log_text().find("LEAK"), std::string::npos);

    // Paths are matched with their case, and a switch asked for by GET is not found, so following
    // a link can't change the profile.
    for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/API/PING"}, {"GET", "/api/switch?profile=relay"}, {"POST", "/"}}) {
        res = send(method, target);
        EXPECT_EQ(res.status, 404) << method << " " << target;
        EXPECT_EQ(res.body, "");
    }
    EXPECT_EQ(send("PUT", "/").status, 501);
}

TEST_F(WebServerTest, OtherSitesCannotChangeAnything) {
    start();
    const auto before = config();
    const auto port = std::to_string(port_);
    // Each entry has one reason to be refused. The third carries the dashboard's own Origin, so
    // its Sec-Fetch-Site value alone must be enough; browsers send the Origin null for pages such
    // as sandboxed frames.
    const std::vector<HeaderList> refused = {
        {{"Origin", "http://evil.example"}},
        {{"Origin", "null"}},
        {{"Origin", "http://localhost:" + port}, {"Sec-Fetch-Site", "cross-site"}},
        {{"Host", "evil.example:" + port}},
    };
    for (const auto& headers : refused) {
        for (const char* target : {"/api/switch?profile=relay", "/api/save_key?key=stolen"}) {
            const auto res = send("POST", target, headers);
            EXPECT_EQ(res.status, 403) << target << " " << headers.front().second;
            // A browser's cross-site request gets a page saying why.
            const bool cross_site = headers.back().first == "Sec-Fetch-Site";
            EXPECT_EQ(res.body.empty(), !cross_site) << res.body;
        }
    }
    // A 403 alone doesn't show that nothing happened first. The configuration, the saved key and
    // the calls that would end the running app are therefore checked after all eight requests.
    EXPECT_EQ(config(), before);
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "");
    EXPECT_TRUE(sandbox.calls("pkill").empty());

    // The dashboard's own page passes.
    const auto res = send("POST", "/api/switch?profile=relay",
                          {{"Origin", "http://localhost:" + port},
                           {"Sec-Fetch-Site", "same-origin"},
                           {"Host", "localhost:" + port}});
    EXPECT_EQ(Json::parse(res.body)["success"], true);
}

TEST_F(WebServerTest, SilentAndTricklingClientsAreCutOff) {
    start();
    // A client that connects and says nothing.
    std::promise<void> connected;
    // The promise is declared before this future and so outlives it: the destructor of a
    // std::async future waits for its task, which still uses the promise if an assertion leaves
    // the test early.
    auto silent = std::async(std::launch::async, [&] {
        return raw_exchange(port_, "", [&] { connected.set_value(); });
    });
    // Without this wait the ping could connect first and would then prove nothing about a silent
    // client ahead of it.
    ASSERT_EQ(connected.get_future().wait_for(10s), std::future_status::ready);
    // A browser's spare connection must not hold up the requests behind it.
    auto next = raw_exchange(port_, get("/api/ping?profile=official"));
    EXPECT_EQ(next.status_line(), "HTTP/1.0 200 OK");
    // A zero wait only asks for the state: the silent exchange must still be open after the ping
    // has been answered.
    EXPECT_EQ(silent.wait_for(0s), std::future_status::timeout)
        << "the request waited for the silent client to be dropped";
    // Waits for the server to drop the client. It has to happen within the 20 s limit of
    // raw_exchange(), or closed stays false.
    const auto dropped = silent.get();
    EXPECT_TRUE(dropped.closed);
    EXPECT_EQ(dropped.bytes, "");

    // A client that sends its request one byte at a time, for ever.
    std::promise<void> trickling;
    auto slow = std::async(std::launch::async, [&] {
        asio::io_context ioc;
        tcp::socket socket(ioc);
        socket.connect(
            {asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port_)});
        // The last header has no line end, so the request stays unfinished however many bytes
        // follow. Some data keeps arriving, so a time limit that restarted with each byte would
        // never expire.
        const auto start_line = "GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: ";
        asio::write(socket, asio::buffer(start_line));
        trickling.set_value();
        // Stops when the server hangs up; 40 s of trickling would mean it never did.
        boost::system::error_code ec;
        // A write can still succeed just after the server has closed, since the error appears once
        // the system has learned of it; the loop therefore goes on until a write fails.
        for (int i = 0; i < 200 && !ec; ++i) {
            asio::write(socket, asio::buffer("a", 1), ec);
            std::this_thread::sleep_for(200ms);
        }
        return bool(ec);
    });
    ASSERT_EQ(trickling.get_future().wait_for(10s), std::future_status::ready);
    // Sent while the other client is still trickling, so that one must not hold the server either.
    next = raw_exchange(port_, get("/api/ping?profile=official"));
    EXPECT_EQ(next.status_line(), "HTTP/1.0 200 OK");
    EXPECT_TRUE(slow.get()) << "the trickling client was never cut off";
}

TEST_F(WebServerTest, RequestsQueuedBehindSlowOnesAreAnsweredInTurn) {
    // Each probe first waits out the catalogue's time-out, so two of them keep
    // the serving thread busy longer than a client is given to send its request.
    tool.set_catalogue_hang(true);
    // The hang is switched on first, so that no probe can be answered from a quick catalogue
    // reply.
    start();
    std::vector<std::future<RawReply>> replies;
    for (const char* target : {"/api/ping?profile=official", "/api/ping?profile=official",
                               "/api/ping?profile=nothing-here"}) {
        replies.push_back(std::async(std::launch::async, [this, target] {
            // A longer limit than the default 20 s, because the last client also waits for the
            // probes ahead of it.
            return raw_exchange(port_, get(target), nullptr, 60s);
        }));
        // The pause makes the requests arrive in the order listed, with the third behind both slow
        // ones.
        std::this_thread::sleep_for(100ms);
    }
    for (auto& reply : replies) {
        const auto r = reply.get();
        EXPECT_EQ(r.status_line(), "HTTP/1.0 200 OK") << "dropped while waiting its turn";
        EXPECT_TRUE(r.closed);
    }
    tool.set_catalogue_hang(false);
}

TEST_F(WebServerTest, HealthCheckDoesNotHoldUpThePageOrTheProbes) {
    // A health check that runs until the test lets it finish.
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Stands in for the real check and blocks on the shared future, which can be copied into the
    // lambda where a plain future could not. Setting started a second time would throw, so the
    // seam expects a single run.
    dashboard_doctor_seam.set([&started, released] {
        started.set_value();
        released.wait();
        return std::string(R"({"ok": true})");
    });
    start();
    auto doctor = std::async(std::launch::async, [this] {
        return raw_exchange(port_, "POST /api/doctor HTTP/1.1\r\nHost: " + host() + "\r\n\r\n",
                            nullptr, 60s);
    });
    // From here on the check is known to be running, so the two requests below really overlap with
    // it.
    ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);

    // Answered while the check is still running: it ends only after these.
    const auto ping = raw_exchange(port_, get("/api/ping?profile=official"));
    const auto page = raw_exchange(port_, get("/"));
    // Released before the results are examined. If the server handled one request at a time, the
    // two exchanges would hit their 20 s limit and return empty replies, so the test would fail
    // instead of hanging.
    release.set_value();
    EXPECT_EQ(ping.status_line(), "HTTP/1.0 200 OK");
    EXPECT_EQ(page.status_line(), "HTTP/1.0 200 OK");
    EXPECT_NE(page.body().find("runDoctor()"), std::string::npos);

    const auto report = doctor.get();
    EXPECT_EQ(report.status_line(), "HTTP/1.0 200 OK");
    // The text from the seam arrives unchanged, so the answer of a check that ran beside other
    // requests still reaches the client that asked for it.
    EXPECT_EQ(report.body(), R"({"ok": true})");
    EXPECT_TRUE(report.closed);
}

TEST_F(WebServerTest, MalformedAndOversizedRequestsGetAnErrorOrAClose) {
    start();
    const std::string huge_header = "GET / HTTP/1.1\r\nHost: " + host() +
                                    "\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n";
    // Covers a bad request line, a header without a colon, a length that isn't a number, an
    // unknown version, binary data, a request that never ends and a 64 KiB header. The binary
    // string is given its length of 11 because its zero bytes would otherwise end it early.
    const std::string requests[] = {
        "GARBAGE\r\n\r\n",
        "GET / HTTP/1.1\r\nHost " + host() + "\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: abc\r\n\r\n",
        "GET / HTTP/7\r\n\r\n",
        std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11) + std::string(200, '\0'),
        "GET / HTTP/1.1\r\nHost: " + host() + "\r\n",  // then the client stops writing
        huge_header,
    };
    for (const auto& request : requests) {
        const auto reply = raw_exchange(port_, request);
        // Closing is required in every case, while an error answer is optional. The message shows
        // at most 40 characters, which keeps the huge header out of the test output.
        EXPECT_TRUE(reply.closed) << request.substr(0, 40);
        if (!reply.bytes.empty()) {
            EXPECT_TRUE(starts_with(reply.bytes, "HTTP/1.0 400 ") ||
                        starts_with(reply.bytes, "HTTP/1.0 431 "))
                << reply.status_line();
        }
    }
    // A body is never read: the key comes from the query alone, and the
    // answer still reaches the client whole.
    const auto reply =
        raw_exchange(port_, "POST /api/save_key?key=from-query HTTP/1.1\r\nHost: " + host() +
                                "\r\nContent-Length: 13\r\n\r\nkey=from-body");
    // Closing a socket with unread bytes can make the system send a reset, and the client may then
    // lose the answer. The complete body shows that this didn't happen here.
    EXPECT_EQ(reply.body(), R"J({"success": true})J");
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "from-query");
    // However large the body it announces, since nobody reads it.
    EXPECT_EQ(raw_exchange(port_, "POST /api/save_key?key=big HTTP/1.1\r\nHost: " + host() +
                                      "\r\nContent-Length: 5000000\r\n\r\nkey=x")
                  .body(),
              R"J({"success": true})J");
    // Five bytes follow a header that announces 5000000. A server that waited for the rest would
    // never save this key or answer in time.
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "big");
    // An absolute-form target, as a client that takes the server for a proxy sends.
    EXPECT_EQ(raw_exchange(port_, get("http://" + host() + "/api/ping?profile=nope")).body(),
              R"J({"ok": false, "status": "Kh\u00f4ng t\u1ed3n t\u1ea1i"})J");
    // Comes last, so it shows that none of the requests above stopped the server. A ping without a
    // profile is still answered with 200.
    EXPECT_EQ(raw_exchange(port_, get("/api/ping")).status_line(), "HTTP/1.0 200 OK")
        << "still serving";
}

TEST_F(WebServerTest, SecondStartOnlyLogsAndTheBrowserOpensOnce) {
    // Capturing begins before the start and ends as soon as start() returns, so the address has to
    // be printed before the port is reported.
    testing::internal::CaptureStdout();
    start(/*auto_open=*/true);
    const auto printed = testing::internal::GetCapturedStdout();
    const auto address = "http://localhost:" + std::to_string(port_);
    EXPECT_NE(printed.find("🚀 Codex Web Dashboard đang chạy tại: " + address + "\n"),
              std::string::npos);

    // Runs on the test's own thread, so a second server that really began to serve would block
    // here. It also asks for the browser, yet one opening in total is expected below.
    run_web_server(port_, true);  // returns at once
    EXPECT_NE(sandbox.log_text().find("[INFO] Web Dashboard đã đang chạy, không khởi chạy lại."),
              std::string::npos);
    EXPECT_TRUE(web_server_running());
    // The outer list holds the calls and the inner one their arguments: a single call with the
    // address as its sole argument.
    EXPECT_EQ(browser_calls(1), (std::vector<std::vector<std::string>>{{address}}));

    // Serving ends: the instance is cleared, a new server may start, the browser stays put.
    stop();
    EXPECT_FALSE(web_server_running());
    start(/*auto_open=*/true);
    EXPECT_EQ(raw_exchange(port_, get("/api/ping")).status_line(), "HTTP/1.0 200 OK");
    // The first call is already recorded, so the count is reached at once and the 300 ms pause in
    // browser_calls() is what would catch a second one.
    EXPECT_EQ(browser_calls(1).size(), 1u);
}

TEST_F(WebServerTest, TakenPortWarnsAndStillOpensTheBrowserOnce) {
    // The acceptor listens from its constructor on, which is enough to hold the port; the context
    // is never run and nobody is accepted.
    asio::io_context ioc;
    tcp::acceptor other(ioc, {asio::ip::make_address_v4("127.0.0.1"), 0});
    const int port = other.local_endpoint().port();
    const auto address = "http://localhost:" + std::to_string(port);

    // Called directly and not through start(): the port can't be bound, so both calls return and
    // no ready callback would ever fire.
    run_web_server(port, true);
    run_web_server(port, true);
    EXPECT_FALSE(web_server_running());
    const auto warning = "[WARNING] Cổng " + std::to_string(port) +
                         " đã có ứng dụng khác đang chạy hoặc đang được sử dụng: ";
    const auto log = sandbox.log_text();
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    // Searching from one character past the first match finds the second warning.
    EXPECT_NE(log.find(warning, log.find(warning) + 1), std::string::npos) << "each attempt warns";
    // Two attempts, one opening: the port's owner may well be a dashboard in another process, so
    // the browser is still sent there, but just once per process.
    EXPECT_EQ(browser_calls(1), (std::vector<std::vector<std::string>>{{address}}));
}

// A port the system refuses (on Windows, inside a range kept for Hyper-V or
// WSL, an access error) is not "another app": nothing serves there, so no
// browser opens at a dead address.
TEST(UnboundPortTest, ARefusedPortSaysSoAndOpensNoBrowser) {
    // The decision is a plain function of the port, whether the system refused it, and the error
    // text, so both outcomes can be tested without having to provoke them on a real socket.
    const auto taken = unbound_port(5055, false, "Address already in use");
    EXPECT_EQ(taken.warning,
              "Cổng 5055 đã có ứng dụng khác đang chạy hoặc đang được sử dụng: Address already in "
              "use");
    EXPECT_TRUE(taken.open_browser);
    const auto refused = unbound_port(5055, true, "Permission denied");
    EXPECT_EQ(refused.warning.rfind("Cổng 5055 bị hệ thống từ chối (Permission denied): ", 0), 0u)
        << refused.warning;
    // The word is part of the Windows netsh command that lists reserved port ranges, so the
    // warning has to give the user a way to look them up.
    EXPECT_NE(refused.warning.find("excludedportrange"), std::string::npos);
    EXPECT_FALSE(refused.open_browser);
}

}  // namespace
}  // namespace vexaro
