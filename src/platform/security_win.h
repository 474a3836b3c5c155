#pragma once

// Windows ACLs of what Vexaro keeps to the user: who may open a file or
// folder, and who owns it. Private to the platform layer.
#include "platform/win_util.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexaro::platform::win {

// A protected DACL for the user, SYSTEM and Administrators, nothing
// inherited from above; a folder's passes on to what is made inside it.
// False when it could not be set (the error in GetLastError).
[[nodiscard]] bool set_private_acl(HANDLE object, bool folder);
[[nodiscard]] bool set_private_acl(const std::wstring& path, bool folder);

// The same DACL as attributes for an object that is created with it (a
// named pipe), so that it is never open to others, not even between its
// creation and a later SetSecurityInfo. Null when it cannot be made.
struct PrivateSecurity {
    std::vector<std::uint64_t> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
};
[[nodiscard]] std::unique_ptr<PrivateSecurity> private_security();

// Whether nobody but the user, SYSTEM and Administrators may read or
// change the object; nullopt when its ACL cannot be read.
[[nodiscard]] std::optional<bool> has_private_acl(const std::wstring& path);
// The same judgement of a DACL itself (null: everyone may do anything).
[[nodiscard]] bool acl_is_private(const ACL* dacl);
// Whether the object's owner is the user this process runs as; nullopt
// when it cannot be read.
[[nodiscard]] std::optional<bool> owned_by_current_user(const std::wstring& path);

}  // namespace vexaro::platform::win
