// Windows side of MappedFile: a read-only view of a whole file.
#include "platform/mapped_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <system_error>

namespace vexaro::platform {

namespace {

[[noreturn]] void throw_last_error(const std::string& what, const std::filesystem::path& path) {
    const auto err = static_cast<int>(::GetLastError());
    const auto name = path.u8string();
    throw std::system_error(err, std::system_category(),
                            what + " " + std::string(name.begin(), name.end()));
}

// Closes a Win32 handle however the constructor is left; the view outlives both
// handles, so neither is kept.
struct ScopedHandle {
    HANDLE h = nullptr;
    ~ScopedHandle() {
        if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
    ScopedHandle file;
    file.h =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file.h == INVALID_HANDLE_VALUE) throw_last_error("CreateFile", path);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.h, &size)) throw_last_error("GetFileSize", path);
    if (static_cast<std::uint64_t>(size.QuadPart) > SIZE_MAX) {
        throw std::system_error(std::make_error_code(std::errc::file_too_large), "MapViewOfFile");
    }
    size_ = static_cast<std::size_t>(size.QuadPart);
    if (size_ == 0) return;  // a mapping of zero bytes is refused; an empty view
    ScopedHandle mapping;
    mapping.h = ::CreateFileMappingW(file.h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping.h) throw_last_error("CreateFileMapping", path);
    void* view = ::MapViewOfFile(mapping.h, FILE_MAP_READ, 0, 0, 0);
    if (!view) throw_last_error("MapViewOfFile", path);
    data_ = static_cast<const char*>(view);
}

MappedFile::~MappedFile() {
    if (data_) ::UnmapViewOfFile(data_);
}

void MappedFile::drop_resident_pages() const noexcept {
    // Unlocking pages that were never locked fails with ERROR_NOT_LOCKED, but
    // it takes them out of the working set all the same; that is the point.
    if (data_) ::VirtualUnlock(const_cast<char*>(data_), size_);
}

}  // namespace vexaro::platform
