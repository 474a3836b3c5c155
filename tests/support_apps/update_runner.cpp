// Stands in for the program during the end-to-end update test: it updates
// itself from the address in argv[1] exactly as the real program would.
#include <cstdio>
#include <exception>

#include "common/log.h"
#include "common/settings.h"
#include "update/auto_update.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: update_runner DOWNLOAD_URL\n");
        return 2;
    }
    vexaro::open_log(vexaro::locations().LOG_PATH);
    try {
        vexaro::AutoUpdateManager::perform_download_and_update(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 3;  // never reached: success ends the process with 0
}
