#pragma once

#include <functional>

#include <boost/asio/ip/tcp.hpp>

#include "web/dashboard.h"
#include "web/slow_lane.h"

namespace vexaro {

// One accepted connection: read one request, answer it, close. Several
// connections may be reading at once (a browser opens spare connections it
// may never use); the handlers run one at a time on the serving thread,
// except a slow one, which runs in the slow lane. done runs once, on the
// serving thread, when the connection is closed; the handler and the lane
// must outlive the connection (the server owns all three).
void start_connection(boost::asio::ip::tcp::socket socket, const WebDashboardHandler& handler,
                      SlowLane& slow_lane, std::function<void()> done);

}  // namespace vexaro
