#pragma once

#include <string>
#include <string_view>

namespace vexaro::test {

// Standard base64 with padding, and the unpadded URL-safe form that tokens use.
std::string base64(std::string_view raw);
std::string base64url(std::string_view raw);

}  // namespace vexaro::test
