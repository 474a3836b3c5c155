#include "web/http_connection.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/settings.h"

namespace vexaro {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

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

bool is_parse_error(const beast::error_code& ec) {
    return ec.category() == beast::http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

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

void start_connection(tcp::socket socket, const WebDashboardHandler& handler, SlowLane& slow_lane,
                      std::function<void()> done) {
    std::make_shared<Connection>(std::move(socket), handler, slow_lane, std::move(done))->start();
}

}  // namespace vexaro
