#include "web/web_server.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

#include "common/log.h"
#include "common/settings.h"
#include "platform/platform.h"
#include "web/dashboard.h"
#include "web/http_connection.h"
#include "web/slow_lane.h"

namespace vexaro {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class WebServer;

// The two process-wide flags. The instance is guarded by a mutex so a stop
// request from another thread never meets a server being torn down.
WebServer* _web_server_instance = nullptr;
std::atomic<bool> _web_opened_once{false};
VEXARO_SEAM(Seam<std::shared_ptr<std::atomic<bool>>>, web_opened_once_seam);

namespace {

// True the first time only: the browser opens once per process. A test gives
// each of its cases a flag of its own, as if each ran in a fresh process.
bool first_opening() {
    if (const auto flag = web_opened_once_seam.get()) return !flag->exchange(true);
    return !_web_opened_once.exchange(true);
}

// Leaked on purpose: a serving thread that outlives main() must not find it destroyed.
std::mutex& instance_mutex() {
    static auto* mu = new std::mutex;
    return *mu;
}

void open_browser(const std::string& address) {
    try {
        platform::open_with_default_handler(address);
    } catch (...) {
        // No browser is not a reason to stop serving: the address is printed.
    }
}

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
            start_connection(std::move(socket), *handler_, slow_lane_, [this] {
                --open_;
                if (!accepting_) accept_next();
            });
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
