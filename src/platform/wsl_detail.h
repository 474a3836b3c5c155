#pragma once

// What the two sides of the WSL look-up share: the reading of the texts WSL
// hands over, the same on every system so that a Linux test covers it, and
// the system's own answers. Nothing above the platform layer uses it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wsl.h"

namespace vexaro::platform::detail {

// The distribution a path's text names, as wsl_distribution_of answers on
// Windows: "\\wsl.localhost\NAME…", "\\wsl$\NAME…", the same after "\\?\UNC\"
// or "\\.\UNC\", either slash, the host in any case. NAME as written.
[[nodiscard]] std::optional<std::string> wsl_distribution_in(std::string_view path);

// The names in what `wsl.exe -l --running -q` printed: UTF-16LE, with or
// without a byte order mark, lines ended by CR LF, blank lines after; UTF-8
// when the user set WSL_UTF8. Lines that cannot be a distribution's name (the
// sentence a WSL without running distributions prints, in any language) are
// left out.
[[nodiscard]] std::vector<std::string> wsl_names_in_list(std::string_view bytes);

// The home folder /etc/passwd gives the user with this id, or this name;
// nullopt when no well-formed line has it or the home is not an absolute
// path that Windows can name.
[[nodiscard]] std::optional<std::string> home_in_passwd(std::string_view passwd, std::uint32_t uid);
[[nodiscard]] std::optional<std::string> home_in_passwd(std::string_view passwd,
                                                        std::string_view user);

// The user /etc/wsl.conf names to start sessions as ([user] default=), which
// WSL prefers to the registry's DefaultUid.
[[nodiscard]] std::optional<std::string> default_user_in_wsl_conf(std::string_view conf);

// "\\HOST\NAME" followed by a POSIX path inside the distribution, in
// Windows' separators: ("wsl.localhost", "Ubuntu", "/home/u") gives
// "\\wsl.localhost\Ubuntu\home\u".
[[nodiscard]] std::string wsl_share_path(std::string_view host, std::string_view distribution,
                                         std::string_view posix_path);

// The system's own answers, one per system: the registry's record and the
// running distributions as wsl.exe lists them.
[[nodiscard]] std::vector<WslRegistration> registrations_of_system();
[[nodiscard]] std::vector<std::string> running_of_system();

}  // namespace vexaro::platform::detail
