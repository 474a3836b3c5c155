#include "web/web_server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/log.h"
#include "common/settings.h"
#include "common/test_hooks.h"
#include "platform/platform.h"
#include "web/dashboard.h"

namespace vexaro {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class WebServer;

// The two process-wide flags. The instance is guarded by a mutex so a stop
// request from another thread never meets a server being torn down.
WebServer* _web_server_instance = nullptr;
std::atomic<bool> _web_opened_once{false};

namespace {

// True the first time only: the browser opens once per process. A test gives
// each of its cases a flag of its own, as if each ran in a fresh process.
bool first_opening() {
    if (const auto flag = test_hook(&TestHooks::web_opened_once)) return !flag->exchange(true);
    return !_web_opened_once.exchange(true);
}

// Whole request (line and headers) must arrive within this time, so a
// silent or trickling client cannot hold the only serving thread.
constexpr auto kReadTimeout = std::chrono::seconds(5);
constexpr auto kWriteTimeout = std::chrono::seconds(5);
// After answering, bytes the client still sends (a body nobody reads) are
// read and dropped for a moment, so closing does not reset the connection
// before the client has read the answer.
constexpr auto kLingerTimeout = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 64 * 1024;
constexpr std::uint32_t kHeaderLimit = 16 * 1024;

// Leaked on purpose: a serving thread that outlives main() must not find it destroyed.
std::mutex& instance_mutex() {
    static auto* mu = new std::mutex;
    return *mu;
}

std::string http_date() {
    using namespace std::chrono;
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss tod{now - day};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  kDays[weekday{day}.c_encoding()], static_cast<unsigned>(ymd.day()),
                  kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                  static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                  static_cast<int>(tod.seconds().count()));
    return buf;
}

// HTTP/1.0 without Content-Length: the end of the body is the end of the connection.
std::string serialize(const DashboardResponse& response) {
    const auto reason = http::obsolete_reason(static_cast<http::status>(response.status));
    std::string out =
        "HTTP/1.0 " + std::to_string(response.status) + " " + std::string(reason) + "\r\n";
    out += "Server: Vexaro/" + std::string(CLIENT_VERSION) + "\r\n";
    out += "Date: " + http_date() + "\r\n";
    if (!response.content_type.empty()) out += "Content-Type: " + response.content_type + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

void open_browser(const std::string& address) {
    try {
        platform::open_with_default_handler(address);
    } catch (...) {
        // No browser is not a reason to stop serving: the address is printed.
    }
}

bool is_parse_error(const beast::error_code& ec) {
    return ec.category() == beast::http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// Runs the handlers of slow requests (the health check starts the agent and
// fetches the catalogue) one at a time on a thread of their own, so that the
// serving thread goes on answering the page and the probes meanwhile. The
// thread starts with the first such request; ending the lane waits for the
// job under way and drops the ones not started.
class SlowLane {
  public:
    SlowLane() = default;
    SlowLane(const SlowLane&) = delete;
    SlowLane& operator=(const SlowLane&) = delete;
    ~SlowLane() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    // Called on the serving thread only.
    void add(std::function<void()> job) {
        {
            std::lock_guard lock(mu_);
            jobs_.push_back(std::move(job));
        }
        if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
        wake_.notify_one();
    }

  private:
    void work() {
        std::unique_lock lock(mu_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;  // guarded by mu_
    bool stopping_ = false;                   // guarded by mu_
    std::thread thread_;
};

// One accepted connection: read one request, answer it, close. Several
// connections may be reading at once (a browser opens spare connections it
// may never use); the handlers run one at a time on the serving thread,
// except a slow one, which runs in the slow lane.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket socket, const WebDashboardHandler& handler, SlowLane& slow_lane,
               std::function<void()> done)
        : socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          handler_(handler),
          slow_lane_(slow_lane),
          done_(std::move(done)) {
        parser_.header_limit(kHeaderLimit);
        // The body is never read, so its announced size is no reason to
        // refuse a request (Beast would answer a Content-Length over 1 MiB
        // with an error before the header is even handed over).
        // (Not boost::none: this Beast compares the length with an empty
        // optional and refuses every body then.)
        parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
    }

    void start() {
        arm(kReadTimeout);
        http::async_read_header(
            socket_, buffer_, parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

  private:
    // Limits the phase that starts now (reading, writing, lingering).
    void arm(std::chrono::steady_clock::duration limit) {
        timer_.expires_after(limit);
        timer_.async_wait([self = shared_from_this(), phase = ++phase_](beast::error_code ec) {
            if (ec || phase != self->phase_) return;
            // Closing ends the pending read or write, whose handler then finishes.
            beast::error_code ignored;
            self->socket_.close(ignored);
        });
    }

    void on_read(beast::error_code ec) {
        if (ec == http::error::header_limit) return answer(DashboardResponse{431, "", ""});
        if (is_parse_error(ec)) return answer(DashboardResponse{400, "", ""});
        if (ec) return finish();  // silent, too slow, or gone

        const auto& msg = parser_.get();
        DashboardRequest request;
        request.method = std::string(msg.method_string());
        request.target = std::string(msg.target());
        for (const auto& field : msg) {
            request.headers.emplace_back(std::string(field.name_string()),
                                         std::string(field.value()));
        }
        if (WebDashboardHandler::answers_slowly(request)) {
            // The read is done and the answer is not ready yet: no time limit
            // runs until the answer is written.
            ++phase_;
            timer_.cancel();
            slow_lane_.add([self = shared_from_this(), request = std::move(request)]() mutable {
                auto response = self->handler_.handle(request);
                // Back to the serving thread, which alone touches the socket
                // and, holding the last reference, ends the connection there.
                const auto executor = self->socket_.get_executor();
                asio::post(executor, [self = std::move(self), response = std::move(response)] {
                    self->respond(response);
                });
            });
            return;
        }
        // The handler runs here, on the serving thread: one request at a time.
        respond(handler_.handle(request));
    }

    void respond(const std::optional<DashboardResponse>& response) {
        if (!response) return finish();
        answer(*response);
    }

    void answer(const DashboardResponse& response) {
        out_ = serialize(response);
        arm(kWriteTimeout);
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->finish();
                              self->linger();
                          });
    }

    void linger() {
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return finish();
        arm(kLingerTimeout);
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ >= kLingerBytes) return self->finish();
                                    self->drain();
                                });
    }

    void finish() {
        ++phase_;
        timer_.cancel();
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        if (done_) std::exchange(done_, nullptr)();
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    http::request_parser<http::empty_body> parser_;  // the body is never read
    const WebDashboardHandler& handler_;
    SlowLane& slow_lane_;
    std::function<void()> done_;
    std::string out_;
    std::array<char, 4096> scratch_{};
    std::size_t drained_ = 0;
    unsigned phase_ = 0;
};

}  // namespace

// The listening socket and its loop. Connections are accepted as they come,
// up to a limit, and each reads its request on its own; the handlers run on
// this one thread, so requests are answered one at a time, in the order
// their requests arrived, apart from the slow ones of the slow lane.
class WebServer {
  public:
    explicit WebServer(int port) : acceptor_(ioc_) {
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                                     static_cast<unsigned short>(port));
        acceptor_.open(endpoint.protocol());
        // On Windows this option would let a second program share the port.
        if (platform::os() != platform::Os::windows) {
            acceptor_.set_option(asio::socket_base::reuse_address(true));
        }
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        handler_.emplace(port_);
    }

    int port() const { return port_; }

    void serve() {
        accept_next();
        ioc_.run();
    }

    void stop() { ioc_.stop(); }

  private:
    // Beyond this many open connections, new ones wait in the listen queue.
    static constexpr int kMaxConnections = 64;

    void accept_next() {
        accepting_ = true;
        acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
            accepting_ = false;
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors and the like: try again shortly instead of spinning.
                accepting_ = true;
                retry_.expires_after(std::chrono::milliseconds(100));
                retry_.async_wait([this](beast::error_code) {
                    accepting_ = false;
                    accept_next();
                });
                return;
            }
            ++open_;
            std::make_shared<Connection>(std::move(socket), *handler_, slow_lane_, [this] {
                --open_;
                if (!accepting_) accept_next();
            })->start();
            if (open_ < kMaxConnections) accept_next();
        });
    }

    // Run by the serving thread alone; the slow lane only posts to it.
    asio::io_context ioc_{1};
    tcp::acceptor acceptor_;
    asio::steady_timer retry_{ioc_};
    std::optional<WebDashboardHandler> handler_;
    // After the context and the handler, so it ends first: its job in hand
    // uses both.
    SlowLane slow_lane_;
    int open_ = 0;
    bool accepting_ = false;
    int port_ = 0;
};

namespace {

void open_once(bool auto_open, const std::string& address) {
    if (auto_open && first_opening()) open_browser(address);
}

}  // namespace

UnboundPort unbound_port(int port, bool refused_by_system, const std::string& reason) {
    const std::string name = "Cổng " + std::to_string(port);
    if (!refused_by_system) {
        // Perhaps another Vexaro's dashboard: the browser still goes there.
        return {name + " đã có ứng dụng khác đang chạy hoặc đang được sử dụng: " + reason, true};
    }
    return {name + " bị hệ thống từ chối (" + reason +
                "): trên Windows, Hyper-V hoặc WSL có thể đã giữ riêng cổng này (xem: netsh "
                "interface ipv4 show excludedportrange protocol=tcp). Web Dashboard không chạy, "
                "không mở trình duyệt.",
            false};
}

void run_web_server(int port, bool auto_open) { run_web_server(port, auto_open, nullptr); }

void run_web_server(int port, bool auto_open, const std::function<void(int)>& on_listening) {
    std::string address = "http://localhost:" + std::to_string(port);
    std::unique_ptr<WebServer> server;
    {
        std::lock_guard lock(instance_mutex());
        if (_web_server_instance) {
            log_info("Web Dashboard đã đang chạy, không khởi chạy lại.");
        } else {
            try {
                server = std::make_unique<WebServer>(port);
                _web_server_instance = server.get();
            } catch (const boost::system::system_error& e) {
                const auto failure =
                    unbound_port(port, e.code() == asio::error::access_denied, e.code().message());
                log_warning(failure.warning);
                // Nothing serves behind a port the system refused: no browser.
                if (!failure.open_browser) return;
            }
        }
    }
    if (!server) {
        open_once(auto_open, address);
        return;
    }

    address = "http://localhost:" + std::to_string(server->port());
    std::cout << "🚀 Codex Web Dashboard đang chạy tại: " << address << std::endl;
    open_once(auto_open, address);
    if (on_listening) on_listening(server->port());

    try {
        server->serve();
    } catch (...) {
        // Whatever ended serving, the instance is cleared below and the caller goes on.
    }
    std::lock_guard lock(instance_mutex());
    _web_server_instance = nullptr;
}

void stop_web_server() {
    std::lock_guard lock(instance_mutex());
    if (_web_server_instance) _web_server_instance->stop();
}

bool web_server_running() {
    std::lock_guard lock(instance_mutex());
    return _web_server_instance != nullptr;
}

}  // namespace vexaro
