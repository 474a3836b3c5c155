#include "platform/atomic_rename.h"

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>

namespace vexaro::platform::detail {

#ifdef __linux__

int rename_noreplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int rename_exchange(const char* a, const char* b) {
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

#else

// Elsewhere the checked write falls back to a look just before a plain rename.
int rename_noreplace(const char*, const char*) { return ENOSYS; }
int rename_exchange(const char*, const char*) { return ENOSYS; }

#endif

}  // namespace vexaro::platform::detail
