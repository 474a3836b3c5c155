// Windows side of the lock file: LockFileEx over the whole range.
#include "platform/lock.h"

#include "platform/win_util.h"

namespace vexaro::platform {

using namespace win;

FileLock::FileLock(const std::filesystem::path& lock_path) : handle_(-1) {
    Handle h = adopt(::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) throw_last_error("open " + describe(lock_path));
    // The whole range, blocking: the handle is synchronous, so LockFileEx
    // returns once the lock is ours.
    OVERLAPPED whole{};
    if (!::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        throw_last_error("lock " + describe(lock_path));
    }
    handle_ = reinterpret_cast<std::intptr_t>(h.release());
}

FileLock::~FileLock() {
    if (handle_ == -1 || handle_ == 0) return;
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole{};
    ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(h);
}

}  // namespace vexaro::platform
