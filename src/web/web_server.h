#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/seam.h"
#include "common/settings.h"

namespace vexaro {

// Serves the dashboard on 127.0.0.1, one request at a time on the calling
// thread, until serving ends. Returns at once when a server already runs in
// this process or the port cannot be bound. With auto_open the dashboard
// opens in the browser, at most once per process.
void run_web_server(int port = kDashboardPort, bool auto_open = false);
// The "opened once per process" memory in place of the process's own, so a
// test starts as a fresh process would.
extern Seam<std::shared_ptr<std::atomic<bool>>>& web_opened_once_seam;

// The same, with on_listening told the bound port once the socket listens
// (before the first request is accepted). Port 0 takes any free port.
void run_web_server(int port, bool auto_open, const std::function<void(int port)>& on_listening);

// What happens when the port cannot be bound: the warning logged, and
// whether the browser still opens. A port in use may be another Vexaro's
// dashboard, so the browser goes there; a port the system refuses (Windows
// keeps ranges of ports for Hyper-V and WSL) has nothing behind it.
struct UnboundPort {
    std::string warning;
    bool open_browser = true;
};
UnboundPort unbound_port(int port, bool refused_by_system, const std::string& reason);

// Ends serving from any thread; the running run_web_server then returns.
// Nothing happens when no server runs.
void stop_web_server();
bool web_server_running();

}  // namespace vexaro
