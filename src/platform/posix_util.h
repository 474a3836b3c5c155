#pragma once

// What the POSIX side of the platform layer shares between its files.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace vexaro::platform::posix {

[[noreturn]] inline void throw_errno(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

// Keeps a descriptor out of every program started later.
inline void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// Closes a descriptor once, however the scope is left.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace vexaro::platform::posix
