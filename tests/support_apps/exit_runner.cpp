// Makes one request and logs one record, then does both again from an exit
// handler that runs after the destructors of every static object built
// during main: what a detached probe or update thread still busy at exit
// would meet. It prints the status of each request.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/http.h"
#include "common/log.h"

namespace {

std::string g_url;

vexaro::HttpResponse get() {
    vexaro::HttpRequest req;
    req.url = g_url;
    req.timeout = std::chrono::seconds(20);
    return vexaro::http_send(req);
}

void late() {
    const auto resp = get();
    vexaro::log_info("exit_runner: late record");
    std::printf("late %ld %s\n", resp.status, resp.error.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: exit_runner URL LOG_PATH\n");
        return 2;
    }
    // Registered before the HTTP client and the log build their state, so it
    // runs after that state would be destroyed, were it destroyed at exit.
    std::atexit(late);
    g_url = argv[1];
    (void)vexaro::open_log(argv[2]);
    const auto resp = get();
    vexaro::log_info("exit_runner: early record");
    std::printf("early %ld %s\n", resp.status, resp.error.c_str());
    std::fflush(stdout);
    return 0;
}
