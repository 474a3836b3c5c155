// Windows side of writing files whole: a temporary file with the right ACL,
// then MoveFileExW, or ReplaceFileW where a reader holds the old file.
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

namespace {

// The file a path finally names, links followed, as an extended-length path.
// A missing file (or a link to one) is written at the full form of the path.
std::wstring final_target(const std::filesystem::path& path) {
    Handle h = adopt(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h) {
        std::wstring buf(MAX_PATH, L'\0');
        for (int attempt = 0; attempt < 3; ++attempt) {
            const DWORD n =
                ::GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n == 0) break;
            if (n < buf.size()) {
                buf.resize(n);
                return buf;
            }
            buf.resize(n);
        }
    }
    const std::wstring given = path.native();
    const DWORD n = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return given;
    std::wstring full(n, L'\0');
    const DWORD m = ::GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    if (m == 0 || m >= n) return given;
    full.resize(m);
    return full;
}

// The bytes matter more than the ACL: a failure leaves the file with the
// directory's inherited permissions, and says so in the log.
void restrict_to_current_user(HANDLE file, const std::string& what) {
    if (set_private_acl(file, /*folder=*/false)) return;
    const DWORD err = ::GetLastError();
    log_warning("Không đặt được quyền chỉ chủ tài khoản cho " + what + ": " +
                std::error_code(static_cast<int>(err), windows_category()).message());
}

// The renamed file carries the temporary file's permissions, so an existing
// file's DACL is carried over first (best effort, as above).
void copy_permissions(const std::wstring& from, HANDLE to) {
    Handle source = adopt(::CreateFileW(
        from.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!source) return;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd_raw = nullptr;
    if (::GetSecurityInfo(source.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          &dacl, nullptr, &sd_raw) != ERROR_SUCCESS) {
        return;
    }
    std::unique_ptr<void, LocalFreer> sd(sd_raw);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // A null DACL (everyone may do anything) is not worth copying.
    if (!dacl || !::GetSecurityDescriptorControl(sd_raw, &control, &revision)) return;
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    ::SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
}

// expected: nothing for a plain write; otherwise the content the file must
// still hold (nullopt: must not exist) to be replaced. The look and the
// rename are two steps here: a write landing between them is lost.
// What a refused write says: that Windows refused it, and the usual reasons.
std::string permission_message(const std::string& failed) {
    return failed +
           ": Windows không cho phép ghi (không có quyền ghi, file chỉ đọc, hoặc Controlled "
           "Folder Access đang chặn Vexaro); file cũ được giữ nguyên";
}

bool is_missing(const std::wstring& path) {
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

// The rename of a written file over its target; the system's error code, 0 when done.
DWORD move_into_place(const std::wstring& from, const std::wstring& to) {
    if (const auto hook = put_in_place_seam.get()) {
        return static_cast<DWORD>(hook(false, std::filesystem::path(from),
                                       std::filesystem::path(to), std::filesystem::path()));
    }
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return ERROR_SUCCESS;
    }
    return ::GetLastError();
}

// ReplaceFileW, the old file kept under backup; the error code, 0 when done.
DWORD swap_into_place(const std::wstring& target, const std::wstring& replacement,
                      const std::wstring& backup) {
    if (const auto hook = put_in_place_seam.get()) {
        return static_cast<DWORD>(hook(true, std::filesystem::path(replacement),
                                       std::filesystem::path(target),
                                       std::filesystem::path(backup)));
    }
    if (::ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(),
                       REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS |
                           REPLACEFILE_IGNORE_ACL_ERRORS,
                       nullptr, nullptr)) {
        return ERROR_SUCCESS;
    }
    return ::GetLastError();
}

// A failed ReplaceFileW may have stopped halfway: the old file already under
// the backup name and no file under the target's (1177; 1176 without a
// backup name). Both versions still exist, so the new one is moved into place,
// or failing that the old one back. True when the new content is in place;
// false when the target holds the old file as before the swap. Throws, both
// files kept and named, when neither can be put back.
bool settle_half_done_swap(const std::wstring& target, const std::wstring& temp,
                           const std::wstring& backup, DWORD swap_err, const std::string& what) {
    if (!is_missing(target)) return false;
    if (!is_missing(temp) && move_into_place(temp, target) == ERROR_SUCCESS) return true;
    if (!is_missing(backup) && move_into_place(backup, target) == ERROR_SUCCESS) return false;
    throw_error(swap_err, "Không thể thay " + what + ": hệ thống dừng giữa chừng; bản mới ở " +
                              to_utf8(temp) + ", bản cũ ở " + to_utf8(backup));
}

}  // namespace

bool detail::write_checked(const std::filesystem::path& path, std::string_view bytes,
                           bool owner_only,
                           const std::optional<std::optional<std::string>>& expected) {
    // Follow a link (a config kept in a dotfiles repository) to the real file.
    const std::wstring target = final_target(path);
    const auto cut = target.find_last_of(L"\\/");
    const std::wstring dir_prefix =
        cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1);
    const std::wstring name = target.substr(cut == std::wstring::npos ? 0 : cut + 1);
    const std::string what = describe(path);

    const DWORD old_attrs = ::GetFileAttributesW(target.c_str());
    const bool existed = old_attrs != INVALID_FILE_ATTRIBUTES;
    const DWORD attrs = existed && (old_attrs & FILE_ATTRIBUTE_HIDDEN) ? FILE_ATTRIBUTE_HIDDEN
                                                                       : FILE_ATTRIBUTE_NORMAL;

    std::wstring temp;
    Handle file = create_unique_file(dir_prefix + L"." + name + L".tmp-", GENERIC_WRITE | WRITE_DAC,
                                     attrs, temp);
    if (!file) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_ACCESS_DENIED)
            throw_error(err, permission_message("Không thể ghi " + what));
        throw_error(err, "create temporary file for " + what);
    }

    auto fail = [&](const std::string& step) {
        const DWORD err = ::GetLastError();
        file.reset();
        ::DeleteFileW(temp.c_str());
        throw_error(err, step + " " + what);
    };

    // Permissions before the first byte, so a secret is never readable by others.
    if (owner_only) {
        restrict_to_current_user(file.get(), what);
    } else if (existed) {
        copy_permissions(target, file.get());
    }

    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data() + offset, chunk, &written, nullptr))
            fail("write");
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            fail("write");
        }
        offset += written;
    }
    if (!::FlushFileBuffers(file.get())) fail("flush");
    if (!::CloseHandle(file.release())) fail("close");

    // A reader, an editor or a virus scanner holding the old file without
    // delete sharing blocks the rename for a moment (Windows says sharing
    // violation, Wine access denied; ReplaceFile-style failures 1175/1176 too):
    // wait rather than fail at once, backing off up to a second between tries
    // for about ten seconds in all (a virus scan of a large file takes that
    // long). Giving up leaves the old file whole.
    constexpr auto kPatience = std::chrono::milliseconds(10000);
    auto pause = std::chrono::milliseconds(50);
    auto waited = std::chrono::milliseconds(0);
    const bool read_only = existed && (old_attrs & FILE_ATTRIBUTE_READONLY);
    // Where ReplaceFileW moves the old file. Without one, a swap that stops
    // halfway leaves the old file under a name nobody knows, or none at all.
    // Named like the temporary file, so a copy left by a crash is tidied too.
    const std::wstring backup = temp + L"-old";
    auto finish = [&] {
        ::DeleteFileW(backup.c_str());
        remove_stale_temporaries(std::filesystem::path(target));
        return true;
    };
    for (;;) {
        // Looked at again before every try: a wait below gives other writers time.
        if (expected) {
            bool current = false;
            try {
                current = detail::still_holds(std::filesystem::path(target), *expected);
            } catch (...) {
                ::DeleteFileW(temp.c_str());
                throw;
            }
            if (!current) {
                ::DeleteFileW(temp.c_str());
                return false;
            }
        }
        DWORD err = move_into_place(temp, target);
        DWORD replace_err = ERROR_SUCCESS;
        if (err == ERROR_SUCCESS) return finish();
        // A reader that shares delete (as the agent's app does) still blocks a
        // rename over the file without POSIX semantics; ReplaceFileW swaps the
        // contents under the name instead.
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) {
            replace_err = swap_into_place(target, temp, backup);
            if (replace_err == ERROR_SUCCESS) {
                // ReplaceFileW carries the old file's ACL over; a secret must not keep it.
                if (owner_only) {
                    Handle replaced = adopt(
                        ::CreateFileW(target.c_str(), READ_CONTROL | WRITE_DAC,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
                    if (replaced) restrict_to_current_user(replaced.get(), what);
                }
                return finish();
            }
            if (settle_half_done_swap(target, temp, backup, replace_err, what)) return finish();
            // The more telling of the two reasons.
            if (err == ERROR_ACCESS_DENIED && (replace_err == ERROR_SHARING_VIOLATION ||
                                               replace_err == ERROR_UNABLE_TO_REMOVE_REPLACED ||
                                               replace_err == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
                                               replace_err == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)) {
                err = replace_err;
            }
        }
        // A holder shows as a sharing violation, as 1175-1177 from
        // ReplaceFileW, or (under Wine, or a reader sharing delete) as access
        // denied from the rename alone. Access denied from both calls, or a
        // read-only file, is a refusal that waiting does not change: the
        // file's permissions, or Controlled Folder Access keeping Vexaro out.
        const bool denied =
            err == ERROR_ACCESS_DENIED && (read_only || replace_err == ERROR_ACCESS_DENIED);
        const bool transient =
            !denied &&
            (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
             err == ERROR_UNABLE_TO_REMOVE_REPLACED || err == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
             err == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || err == ERROR_ACCESS_DENIED);
        if (!transient || waited >= kPatience) {
            // The target holds the old file here (settled above), so the
            // temporary file is the only thing to go.
            ::DeleteFileW(temp.c_str());
            if (denied) throw_error(err, permission_message("Không thể thay " + what));
            if (transient) {
                throw_error(err,
                            "Không thể thay " + what +
                                ": file đang được chương trình khác mở; file cũ được giữ nguyên");
            }
            throw_error(err, "rename " + what);
        }
        sleep_for(pause);
        waited += pause;
        pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    }
}

}  // namespace vexaro::platform
