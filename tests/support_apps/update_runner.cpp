// Stands in for the program during the end-to-end update test: it updates
// itself from the address in argv[1] exactly as the real program would.
#include <cstdio>
#include <exception>
#include <fstream>

#include "common/log.h"
#include "common/settings.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"
#include "update/auto_update.h"

int main(int argc, char** argv) {
    // The batch updater starts the program again after its work, with no
    // arguments; a test sees that start here.
    if (const auto record = vexaro::platform::env("VEXARO_RUNNER_LOG");
        record && !record->empty()) {
        std::ofstream(vexaro::path_from_utf8(*record), std::ios::app)
            << "started " << (argc - 1) << "\n";
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: update_runner DOWNLOAD_URL\n");
        return 2;
    }
    (void)vexaro::open_log(vexaro::locations().LOG_PATH);
    try {
        vexaro::AutoUpdateManager::perform_download_and_update(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 3;  // never reached: success ends the process with 0
}
