// POSIX side of MappedFile: a read-only view of a whole file.
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix_util.h"

namespace vexaro::platform {

using posix::Fd;
using posix::throw_errno;

MappedFile::MappedFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_errno(errno, "open " + path.string());
    Fd file{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_errno(errno, "stat " + path.string());
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ == 0) return;  // nothing to map; an empty view
    // Shared, so dropped pages come back from the file itself, never as zeros.
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) throw_errno(errno, "mmap " + path.string());
    ::posix_madvise(p, size_, POSIX_MADV_SEQUENTIAL);
    data_ = static_cast<const char*>(p);
    handle_ = std::exchange(file.fd, -1);  // kept for drop_resident_pages
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void MappedFile::drop_resident_pages() const noexcept {
    // POSIX has no call that empties a range of the resident set (and glibc's
    // POSIX_MADV_DONTNEED does nothing), so the same file is mapped afresh
    // over the same addresses: one mmap call, so a reader on another thread
    // sees the old pages or the new ones, never a hole, and the new mapping
    // starts with nothing resident.
    if (!data_) return;
    ::mmap(const_cast<char*>(data_), size_, PROT_READ, MAP_SHARED | MAP_FIXED,
           static_cast<int>(handle_), 0);
}

}  // namespace vexaro::platform
