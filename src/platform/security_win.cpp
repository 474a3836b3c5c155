// Windows ACLs: the protected DACL of Vexaro's own files and folders, and
// reading an ACL back for the health check.
#include "platform/security_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vexaro::platform::win {

namespace {

using Sid = std::vector<std::uint64_t>;  // 8-byte aligned storage, as a SID needs

// The PSID points into storage and owns nothing, so it is good only while that vector lives and is
// not resized.
PSID as_sid(Sid& storage) { return reinterpret_cast<PSID>(storage.data()); }

// The user this process runs as; empty when the token cannot be read.
Sid current_user() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    // The first query passes no buffer and is expected to fail; it is there to put the byte count
    // needed into size. A size still 0 means the token told nothing, and the user stays unknown.
    DWORD size = 0;
    ::GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    // Rounds bytes up to whole 8-byte elements: 44 bytes give 44 / 8 + 1 = 6 elements, or 48
    // bytes. An exact multiple gets one element to spare.
    std::vector<std::uint64_t> info(size / sizeof(std::uint64_t) + 1);
    if (!::GetTokenInformation(raw, TokenUser, info.data(), size, &size)) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    if (!::IsValidSid(sid)) return {};
    // This SID lies inside info, which ends with the function, so it is copied into storage of its
    // own before returning.
    const DWORD length = ::GetLengthSid(sid);
    Sid out(length / sizeof(std::uint64_t) + 1);
    if (!::CopySid(length, as_sid(out), sid)) return {};
    return out;
}

Sid well_known(WELL_KNOWN_SID_TYPE type) {
    Sid out(SECURITY_MAX_SID_SIZE / sizeof(std::uint64_t) + 1);
    // In and out: the room in the buffer going in, the SID's real length coming back. The vector
    // keeps its full size, so the length of a SID must come from GetLengthSid, not from the
    // vector.
    DWORD size = SECURITY_MAX_SID_SIZE;
    if (!::CreateWellKnownSid(type, nullptr, as_sid(out), &size)) return {};
    return out;
}

// The user, SYSTEM and Administrators: who may open what Vexaro keeps.
std::vector<Sid> trusted() {
    std::vector<Sid> sids;
    for (auto sid :
         {current_user(), well_known(WinLocalSystemSid), well_known(WinBuiltinAdministratorsSid)}) {
        // A SID that could not be made is left out rather than kept as an empty entry. Those who
        // write an ACL therefore check for exactly three before using the list.
        if (!sid.empty()) sids.push_back(std::move(sid));
    }
    return sids;
}

// Full access for each of sids; inherited by files and folders made inside
// when the ACL is a folder's.
std::vector<std::uint64_t> private_acl(std::vector<Sid>& sids, bool folder) {
    DWORD size = sizeof(ACL);
    // ACCESS_ALLOWED_ACE already counts the SID's first DWORD as SidStart, so that is taken off
    // before the whole SID is added. For SYSTEM's 12-byte SID: 12 - 4 + 12 = 20 bytes.
    for (auto& sid : sids)
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(as_sid(sid));
    // Holds at least one element whatever the size, so an empty vector returned from here can only
    // mean failure.
    std::vector<std::uint64_t> storage(size / sizeof(std::uint64_t) + 1);
    auto* acl = reinterpret_cast<PACL>(storage.data());
    if (!::InitializeAcl(acl, size, ACL_REVISION)) return {};
    // Files take the first flag and subfolders the second. Without INHERIT_ONLY_ACE the entry also
    // counts for the folder itself.
    const DWORD inherit = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    for (auto& sid : sids) {
        if (!::AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, as_sid(sid)))
            return {};
    }
    return storage;
}

// The second flag cuts the object off from its parent: without it, entries inherited from the
// folder above would be merged in beside ours.
constexpr SECURITY_INFORMATION kPrivate =
    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

}  // namespace

bool set_private_acl(HANDLE object, bool folder) {
    auto sids = trusted();
    if (sids.size() != 3) return false;  // not without the user: the file would be closed to them
    auto acl = private_acl(sids, folder);
    if (acl.empty()) return false;
    // The call returns its error instead of leaving it in GetLastError, so it is stored there for
    // the caller. The handle must have been opened with WRITE_DAC.
    const DWORD err = ::SetSecurityInfo(object, SE_FILE_OBJECT, kPrivate, nullptr, nullptr,
                                        reinterpret_cast<PACL>(acl.data()), nullptr);
    ::SetLastError(err);
    return err == ERROR_SUCCESS;
}

std::unique_ptr<PrivateSecurity> private_security() {
    auto sids = trusted();
    if (sids.size() != 3) return nullptr;
    // On the heap because the parts point at each other: attributes at descriptor, descriptor at
    // acl's buffer. A copy of the struct would still point into the original, and the object must
    // outlive the create call that is given its attributes.
    auto out = std::make_unique<PrivateSecurity>();
    out->acl = private_acl(sids, /*folder=*/false);
    if (out->acl.empty()) return nullptr;
    auto* sd = &out->descriptor;
    // The descriptor keeps a pointer to the ACL, not a copy. TRUE says a DACL is present, FALSE
    // that it was set on purpose and not by default.
    if (!::InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(sd, TRUE, reinterpret_cast<PACL>(out->acl.data()), FALSE) ||
        !::SetSecurityDescriptorControl(sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return nullptr;
    }
    out->attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
    out->attributes.lpSecurityDescriptor = sd;
    out->attributes.bInheritHandle = FALSE;
    return out;
}

bool set_private_acl(const std::wstring& path, bool folder) {
    auto sids = trusted();
    if (sids.size() != 3) return false;
    auto acl = private_acl(sids, folder);
    if (acl.empty()) return false;
    // The call takes a non-const name, hence a copy of the path.
    std::wstring name = path;
    const DWORD err = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, kPrivate, nullptr,
                                              nullptr, reinterpret_cast<PACL>(acl.data()), nullptr);
    ::SetLastError(err);
    return err == ERROR_SUCCESS;
}

std::optional<bool> has_private_acl(const std::wstring& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd_raw = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &sd_raw) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // dacl points into this one block, so the block must stay until the judgement below is done.
    std::unique_ptr<void, LocalFreer> sd(sd_raw);
    return acl_is_private(dacl);
}

bool acl_is_private(const ACL* dacl) {
    if (!dacl) return false;  // a null DACL lets everyone in
    // Should one of the three be missing here, its entries count as a stranger's: the answer errs
    // towards "not private".
    auto sids = trusted();
    // Reading the content, or changing who may: either lets another in.
    constexpr ACCESS_MASK kOpening = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                     GENERIC_READ | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC |
                                     WRITE_OWNER;
    // An empty DACL, unlike a null one, grants nobody access; the loop does not run and the answer
    // is true.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!::GetAce(const_cast<ACL*>(dacl), i, &raw)) return false;
        const auto* header = static_cast<ACE_HEADER*>(raw);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // denials close, not open
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;         // for what is made inside
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        // An entry for Everyone with only FILE_READ_ATTRIBUTES has none of these bits and is
        // passed over; FILE_GENERIC_READ contains FILE_READ_DATA and is checked.
        if (!(ace->Mask & kOpening)) continue;
        // The SID is stored inline at the ACE's end, so the address of its first DWORD is the SID.
        PSID sid = &ace->SidStart;
        bool known = false;
        for (auto& trusted_sid : sids) known = known || ::EqualSid(sid, as_sid(trusted_sid));
        if (!known) return false;
    }
    return true;
}

std::optional<bool> owned_by_current_user(const std::wstring& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd_raw = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, nullptr, nullptr, &sd_raw) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::unique_ptr<void, LocalFreer> sd(sd_raw);
    auto user = current_user();
    // An unknown user gives "cannot tell", not "someone else's".
    if (!owner || user.empty()) return std::nullopt;
    // Compares the SIDs exactly: a file owned by the Administrators group gives false even when
    // the user is a member.
    return ::EqualSid(owner, as_sid(user)) != FALSE;
}

}  // namespace vexaro::platform::win
