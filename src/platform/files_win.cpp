// Windows side of the file queries: permissions, owners, links, reads that
// never block the agent's own saves, and the clean-up of stale temporaries.
// The writes are in files_write_win.cpp.
#include "platform/files.h"

// windows.h first: the security headers below need it.
#include "platform/win_util.h"

#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "common/log.h"
#include "platform/files_detail.h"
#include "platform/security_win.h"
#include "platform/system.h"

namespace vexaro::platform {

using namespace win;

std::filesystem::path absolute_path(const std::filesystem::path& path) {
    const std::wstring given = path.empty() ? std::wstring(L".") : path.native();
    // The answer depends on the current folder, which another thread may
    // change between asking the length and asking the text.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
        if (n == 0) throw_last_error("GetFullPathNameW");
        std::wstring full(n, L'\0');
        const DWORD m = ::GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
        if (m == 0) throw_last_error("GetFullPathNameW");
        if (m < n) {
            full.resize(m);
            return full;
        }
    }
    throw_error(ERROR_INSUFFICIENT_BUFFER, "GetFullPathNameW");
}

bool is_writable_directory(const std::filesystem::path& dir) {
    std::wstring prefix = dir.empty() ? std::wstring(L".") : dir.native();
    const DWORD attrs = ::GetFileAttributesW(prefix.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Access bits say little on Windows (ACLs, read-only media, redirected
    // folders), so try it: create a file and have it deleted on close.
    if (!is_separator(prefix.back())) prefix += L'\\';
    prefix += L".vexaro-write-test-";
    std::wstring probe;
    Handle h = create_unique_file(
        prefix, GENERIC_WRITE | DELETE,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, probe);
    return static_cast<bool>(h);
}

std::optional<bool> is_owner_only(const std::filesystem::path& path) {
    const auto private_acl = has_private_acl(path.native());
    const auto owned = owned_by_current_user(path.native());
    if (!private_acl || !owned) return std::nullopt;
    return *private_acl && *owned;
}

std::optional<bool> is_owned_by_current_user(const std::filesystem::path& path) {
    return owned_by_current_user(path.native());
}

bool is_link(const std::filesystem::path& path) {
    const DWORD attrs = ::GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::error_code restrict_to_owner(const std::filesystem::path& path) {
    const DWORD attrs = ::GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return {static_cast<int>(::GetLastError()), windows_category()};
    if (set_private_acl(path.native(), (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0)) return {};
    return {static_cast<int>(::GetLastError()), windows_category()};
}

std::optional<std::string> detail::read_if_exists(const std::filesystem::path& path) {
    Handle h = adopt(::CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
        throw_error(err, "open " + describe(path));
    }
    if (const auto hook = while_reading_seam.get()) hook(path);
    std::string out;
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(h.get(), buf, sizeof buf, &got, nullptr)) {
            throw_last_error("read " + describe(path));
        }
        if (got == 0) break;
        out.append(buf, got);
    }
    return out;
}

// A write killed between creating its temporary file and renaming it leaves
// the temporary behind. Only old ones go: a fresh one may belong to another
// process that is writing the same file right now. Through the system's own
// calls: the writes name their target in the \\?\ form, which the C
// runtime's stat (and so std::filesystem's) rejects.
void remove_stale_temporaries(const std::filesystem::path& target) noexcept {
    try {
        const std::wstring& full = target.native();
        const auto cut = full.find_last_of(L"\\/");
        const std::wstring dir =
            cut == std::wstring::npos ? std::wstring() : full.substr(0, cut + 1);
        const std::wstring prefix =
            L"." + full.substr(cut == std::wstring::npos ? 0 : cut + 1) + L".tmp-";
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileExW((dir + prefix + L"*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) return;
        FILETIME now_time{};
        ::GetSystemTimeAsFileTime(&now_time);
        auto ticks = [](const FILETIME& t) {  // 100 ns since 1601
            return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        };
        const std::uint64_t stale_ticks =
            static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(detail::kStaleTemporaryAge)
                    .count()) *
            10'000'000u;
        const std::uint64_t now = ticks(now_time);
        do {
            const std::wstring name = found.cFileName;
            // The pattern also matches short 8.3 names; only the long one counts.
            if (name.size() <= prefix.size() ||
                ::CompareStringOrdinal(name.c_str(), static_cast<int>(prefix.size()),
                                       prefix.c_str(), static_cast<int>(prefix.size()),
                                       TRUE) != CSTR_EQUAL)
                continue;
            if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
                continue;
            const std::uint64_t written = ticks(found.ftLastWriteTime);
            if (written > now || now - written < stale_ticks) continue;
            ::DeleteFileW((dir + name).c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    } catch (...) {
        // Tidying up never gets in the way of the write that asked for it.
    }
}

}  // namespace vexaro::platform
