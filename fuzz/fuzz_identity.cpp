// The identity rule over auth.json text: any text gives an e-mail and a
// name, never a crash.
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "official/official_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexaro::fuzz::sandbox_dir();  // the machine identity reads USER and friends
    const auto [email, name] = vexaro::OfficialAuthManager::extract_jwt_info(
        std::string_view(reinterpret_cast<const char*>(data), size));
    (void)email;
    (void)name;
    return 0;
}
