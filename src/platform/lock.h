#pragma once

#include <cstdint>
#include <filesystem>

namespace vexaro::platform {

// An advisory lock on a file, held until destruction; blocks until granted.
// Keeps two processes from interleaving their read-modify-write cycles.
class FileLock {
  public:
    explicit FileLock(const std::filesystem::path& lock_path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    std::intptr_t handle_;
};

}  // namespace vexaro::platform
