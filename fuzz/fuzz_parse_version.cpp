// parse_version on any text: three or four numbers, no crash, and the
// comparison is a strict order on what it gives.
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "update/auto_update.h"

namespace AutoUpdateManager = vexaro::AutoUpdateManager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [a_text, b_text] =
        vexaro::fuzz::split2(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto a = AutoUpdateManager::parse_version(a_text);
    const auto b = AutoUpdateManager::parse_version(b_text);
    for (const auto* v : {&a, &b}) {
        vexaro::fuzz::check(v->size() == 3 || v->size() == 4, "not three or four numbers");
        for (long long n : *v) vexaro::fuzz::check(n >= 0, "a negative number");
    }
    const bool ab = AutoUpdateManager::version_greater(a, b);
    const bool ba = AutoUpdateManager::version_greater(b, a);
    vexaro::fuzz::check(!(ab && ba), "both greater than the other");
    vexaro::fuzz::check(!AutoUpdateManager::version_greater(a, a), "greater than itself");
    return 0;
}
