// The system facts both sides share.
#include "platform/system.h"

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vexaro::platform {

// An empty seam means the real thing: os(), sleep_for() and now() look at theirs on every call, so
// an override works from the next call after it is set.
VEXARO_SEAM(Seam<std::optional<Os>>, os_seam);
VEXARO_SEAM(Seam<std::function<void(std::chrono::milliseconds)>>, sleep_seam);
VEXARO_SEAM(Seam<std::function<std::chrono::system_clock::time_point()>>, clock_seam);
VEXARO_SEAM(Seam<std::function<std::optional<SystemProxy>()>>, system_proxy_seam);

Os os() {
    if (const auto pretended = os_seam.get()) return *pretended;
    return running_os();
}

namespace {

// Cuts at any one of the separators, trims spaces and drops empty pieces, so "a;; b" gives "a" and
// "b". The parts are views into text and must not outlive it.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // start may equal the size, as after a trailing separator; that last piece is empty and
    // dropped. The step past end then makes start size + 1, which ends the loop.
    while (start <= text.size()) {
        auto end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        auto part = text.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

}  // namespace

// Works on the text alone and asks the system nothing, so it gives the same result on every
// platform. "http=a:1;https=b:2" gives the proxy "b:2".
SystemProxy proxy_from_windows_setting(std::string_view proxy, std::string_view bypass,
                                       bool automatic) {
    SystemProxy out;
    out.automatic = automatic;
    // One proxy for everything, or one per scheme: HTTPS's, else HTTP's
    // (which tunnels HTTPS too). SOCKS and FTP entries are not for us.
    std::string_view plain, for_http, for_https;
    for (const auto entry : split_any(proxy, "; ")) {
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos) {
            // Among entries without a scheme the first one wins; among entries for the same scheme
            // the last one does.
            if (plain.empty()) plain = entry;
            continue;
        }
        std::string scheme(entry.substr(0, eq));
        // Scheme names match in any case. The cast matters: tolower is undefined for a negative
        // char.
        for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme == "https") for_https = entry.substr(eq + 1);
        if (scheme == "http") for_http = entry.substr(eq + 1);
    }
    // An empty value, as in "https=", falls through to the next choice. With only "socks=c:3" all
    // three are empty, and so is the proxy.
    out.proxy = std::string(!for_https.empty() ? for_https : !for_http.empty() ? for_http : plain);
    std::vector<std::string> direct;
    for (const auto entry : split_any(bypass, "; ,")) {
        if (entry == "<local>") {
            // Windows means every name without a dot; libcurl can name only these.
            for (const char* local : {"localhost", "127.0.0.1", "::1"}) direct.emplace_back(local);
        } else if (entry == "*") {
            direct.emplace_back("*");
        } else if (entry.rfind("*.", 0) == 0 && entry.find('*', 1) == std::string_view::npos) {
            // Only a single star at the very front gets here; dropping it keeps the dot.
            direct.emplace_back(entry.substr(1));  // ".corp.example": the domain and below
        } else if (entry.find('*') == std::string_view::npos) {
            // Plain names and addresses pass unchanged. What still has a star, such as
            // "192.168.*", matches no branch and is left out.
            direct.emplace_back(entry);
        }
    }
    for (const auto& d : direct) out.no_proxy += (out.no_proxy.empty() ? "" : ",") + d;
    return out;
}

void sleep_for(std::chrono::milliseconds d) {
    if (const auto fn = sleep_seam.get()) {
        fn(d);
    } else {
        std::this_thread::sleep_for(d);
    }
}

std::string readable_type_name(const std::type_info& type) {
#if defined(__GNUC__)
    // GCC and Clang (MinGW too) mangle; MSVC's names are readable already.
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it is released with free. On failure it
    // returns null, and the raw name is used below.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) return demangled.get();
#endif
    return type.name();
}

std::chrono::system_clock::time_point now() {
    // The function is called each time, so a test's clock may also move on between calls.
    if (const auto fixed = clock_seam.get()) return fixed();
    return std::chrono::system_clock::now();
}

}  // namespace vexaro::platform
