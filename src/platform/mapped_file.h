#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vexaro::platform {

// A whole file mapped read-only at one address, for one-shot interfaces such
// as Ed25519 verification that cannot take a file in pieces. The pages belong
// to the system's file cache, not to the process's private memory. Throws
// std::system_error when the file cannot be opened or mapped.
class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    // The view is unmapped exactly once, by its owner.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {data_, size_}; }
    // Takes the pages read so far out of this process's resident set; any
    // later access brings them back from the file cache, unchanged. Safe to
    // call from another thread while bytes() is being read.
    void drop_resident_pages() const noexcept;

  private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::intptr_t handle_ = -1;  // the open file, where the system needs it kept
};

}  // namespace vexaro::platform
