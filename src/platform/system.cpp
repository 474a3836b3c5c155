// The system facts both sides share.
#include "platform/system.h"

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include <cstdlib>
#include <memory>
#include <thread>

#include "common/test_hooks.h"

namespace vexaro::platform {

void sleep_for(std::chrono::milliseconds d) {
    if (const auto fn = test_hook(&TestHooks::sleep)) {
        fn(d);
    } else {
        std::this_thread::sleep_for(d);
    }
}

std::string readable_type_name(const std::type_info& type) {
#if defined(__GNUC__)
    // GCC and Clang (MinGW too) mangle; MSVC's names are readable already.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) return demangled.get();
#endif
    return type.name();
}

}  // namespace vexaro::platform
