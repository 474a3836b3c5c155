#pragma once

#include <string>

#include "common/build_config.h"

namespace vexaro::test {

// The program's own version as the build configuration gives it, for every
// test that expects it in a title, a header, a log line or a file name.
inline const std::string kVersion(build_config::VERSION);

}  // namespace vexaro::test
