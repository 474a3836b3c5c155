/*
 * Encodes bytes as base64 through OpenSSL and derives the URL-safe form from that result.
 */
#include "support/encoding.h"

#include <openssl/evp.h>

namespace vexaro::test {

std::string base64(std::string_view raw) {
    // OpenSSL also writes a terminating NUL: 4 input bytes need 4 * 2 + 1 = 9, and the resize
    // below drops it.
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(raw.data()),
                                  static_cast<int>(raw.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string base64url(std::string_view raw) {
    std::string out = base64(raw);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

}  // namespace vexaro::test
