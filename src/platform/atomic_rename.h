#pragma once

// Renames that only some systems have. The POSIX side of the platform layer
// keeps to what Linux and macOS share; these live apart so it can.
namespace vexaro::platform::detail {

// Renames `from` to `to` unless `to` exists. 0, or an errno value (EEXIST
// when `to` exists; ENOSYS or EINVAL where the system has no such rename).
int rename_noreplace(const char* from, const char* to);

// Swaps the two names in one step. 0, or an errno value (ENOSYS or EINVAL
// where the system has no such rename).
int rename_exchange(const char* a, const char* b);

}  // namespace vexaro::platform::detail
