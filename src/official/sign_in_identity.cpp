// Who a ChatGPT sign-in belongs to, read from the claims of its tokens
// (never verified: the agent holds the sign-in, Vexaro only names it).
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <openssl/evp.h>

#include "common/json_file.h"
#include "common/settings.h"
#include "common/text.h"
#include "official/official_auth.h"
#include "platform/platform.h"

namespace vexaro {

namespace {

// The padded segment decoded as base64url (RFC 4648, section 5); nullopt for
// anything outside that alphabet or a length no encoder produces.
std::optional<std::string> decode_base64url(std::string_view segment) {
    std::string padded(segment);
    padded.append((4 - padded.size() % 4) % 4, '=');
    std::size_t pad = 0;
    while (pad < padded.size() && padded[padded.size() - 1 - pad] == '=') ++pad;
    // Three pad characters mean a lone sextet: no whole byte to decode.
    if (pad > 2 || padded.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // EVP_DecodeBlock would skip surrounding white space and take "=" as zero
    // bits anywhere; a token holds neither.
    if (std::string_view(padded).substr(0, padded.size() - pad).find_first_not_of(alphabet) !=
        std::string_view::npos) {
        return std::nullopt;
    }
    for (char& c : padded) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    std::string out(padded.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(padded.data()),
                                  static_cast<int>(padded.size()));
    if (n < 0 || static_cast<std::size_t>(n) < pad) return std::nullopt;
    // The decoder fills every quartet to three bytes; the padding marks the filler.
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// The claims of a token, or nullopt when it is not a readable JWT.
std::optional<Json> token_claims(const std::string& token) {
    const auto dot = token.find('.');
    if (token.empty() || dot == std::string::npos) return std::nullopt;
    const auto end = token.find('.', dot + 1);
    const auto segment = std::string_view(token).substr(
        dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    auto bytes = decode_base64url(segment);
    if (!bytes) return std::nullopt;
    auto payload = parse_json(*bytes);  // rejects bytes that are not UTF-8
    if (!payload || !payload->is_object()) return std::nullopt;
    return payload;
}

std::string first_non_empty(const Json& claims, std::initializer_list<std::string_view> keys) {
    for (auto key : keys) {
        auto value = text_member(claims, key);
        if (!value.empty()) return value;
    }
    return "";
}

std::string env_or(const char* name, std::string fallback) {
    auto value = platform::env(name);
    return value && !value->empty() ? *value : fallback;
}

std::pair<std::string, std::string> machine_identity() {
    auto user = platform::env("USERNAME");
    std::string who = user && !user->empty() ? *user : env_or("USER", "User");
    const auto computer = env_or("COMPUTERNAME", "PC");
    return {who + "@" + computer, "Tài khoản máy (" + who + ")"};
}

// An entry's display name as the synchronisation writes it.

}  // namespace

std::pair<std::string, std::string> OfficialAuthManager::extract_jwt_info(
    std::string_view auth_text) {
    const auto doc = parse_json(auth_text);
    if (doc && doc->is_object() && doc->contains("tokens")) {
        const auto& tokens = doc->at("tokens");
        std::string namespaced;  // looked up once, only when some token decodes
        for (const char* key : {"id_token", "access_token"}) {
            const auto claims = token_claims(text_member(tokens, key));
            if (!claims) continue;
            if (namespaced.empty())
                namespaced = deployment().IDENTITY_PROVIDER_URL + "/profile.email";
            const auto email =
                first_non_empty(*claims, {"email", namespaced, "preferred_username"});
            if (email.empty()) continue;
            auto result_email = trim(email);
            auto result_name = trim(first_non_empty(*claims, {"name", "nickname"}));
            if (result_name.empty()) result_name = result_email.substr(0, result_email.find('@'));
            return {std::move(result_email), std::move(result_name)};
        }
    }
    return machine_identity();
}

}  // namespace vexaro
