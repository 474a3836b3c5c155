// Loaded with LD_PRELOAD into a program under test: every read() of a file
// whose name is listed in VEXARO_TEST_EIO_FILES (names separated by ":")
// fails with EIO, as a failing disk or a dropped network share would. The
// open itself succeeds, so the failure shows only where the bytes are read.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);

bool listed(int fd) {
    const char* names = getenv("VEXARO_TEST_EIO_FILES");
    if (!names || !*names) return false;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    const char* base = strrchr(target, '/');
    base = base ? base + 1 : target;
    const size_t len = strlen(base);
    for (const char* p = names; *p;) {
        const char* end = strchr(p, ':');
        const size_t item = end ? static_cast<size_t>(end - p) : strlen(p);
        if (item == len && memcmp(p, base, len) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    static const ReadFn real = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
    if (listed(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buf, count);
}
