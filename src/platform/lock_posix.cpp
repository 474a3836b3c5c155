// POSIX side of the lock file (Linux and macOS): flock, which both have.
#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_util.h"

namespace vexaro::platform {

using posix::throw_errno;

FileLock::FileLock(const std::filesystem::path& lock_path) : handle_(-1) {
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) throw_errno(errno, "open " + lock_path.string());
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            throw_errno(err, "flock " + lock_path.string());
        }
    }
    handle_ = fd;
}

FileLock::~FileLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

}  // namespace vexaro::platform
