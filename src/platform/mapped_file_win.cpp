// Windows side of MappedFile: a read-only view of a whole file.
#include "platform/mapped_file.h"

#include "platform/win_util.h"

#include <cstdint>
#include <string>
#include <system_error>

namespace vexaro::platform {

using namespace win;

// The view outlives both handles, so neither is kept.
MappedFile::MappedFile(const std::filesystem::path& path) {
    const Handle file = adopt(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) throw_last_error("CreateFile " + describe(path));
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) throw_last_error("GetFileSize " + describe(path));
    if (static_cast<std::uint64_t>(size.QuadPart) > SIZE_MAX) {
        throw std::system_error(std::make_error_code(std::errc::file_too_large), "MapViewOfFile");
    }
    size_ = static_cast<std::size_t>(size.QuadPart);
    if (size_ == 0) return;  // a mapping of zero bytes is refused; an empty view
    const Handle mapping =
        adopt(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) throw_last_error("CreateFileMapping " + describe(path));
    void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (!view) throw_last_error("MapViewOfFile " + describe(path));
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
