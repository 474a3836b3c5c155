#include "profiles/remote_config.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "account/session.h"
#include "common/http.h"
#include "common/settings.h"
#include "common/text.h"
#include "common/timeouts.h"
#include "platform/platform.h"

namespace vexaro {

namespace {

const char* const kAllRoles[] = {"user", "vip", "admin", "common", "public"};

Json all_roles() {
    Json roles = Json::array();
    for (const char* r : kAllRoles) roles.push_back(r);
    return roles;
}

// A document is usable only when `servers` maps ids to entries.
bool acceptable(const Json& doc) {
    return doc.is_object() && doc.contains("servers") && doc["servers"].is_object();
}

// The cache as it lies on disk; nullopt also when it cannot be read, so that
// a fresh document replaces it.
std::optional<std::string> cached_bytes(const std::filesystem::path& path) {
    try {
        return read_file(path);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

// Whether nobody but the owner may read the cache. A mode loosened by hand is
// put right by writing the file again. Where the mode bits do not describe
// access (Windows keeps it in the file's ACL) this is never true, and the
// file is always rewritten.
bool owner_only_mode(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto perms = fs::status(path, ec).permissions();
    if (ec || perms == fs::perms::unknown) return false;
    return (perms & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none;
}

std::string platform_parameter() {
    return platform::os() == platform::Os::macos ? "platform=macos" : "platform=windows";
}

HeaderList catalogue_headers(const SessionView& session) {
    HeaderList headers{{"User-Agent", "Vexaro/2.2"}};
    // The account's own credentials come before a hand-entered key here.
    for (const std::string* value :
         {&session.auth_token, &session.active_token_key, &session.manual_token_key}) {
        if (!value->empty()) {
            headers.emplace_back("Authorization", "Bearer " + *value);
            return headers;
        }
    }
    if (session.logged_in && !session.username.empty()) {
        headers.emplace_back("X-User-Name", session.username);
    }
    return headers;
}

// A guest (not signed in) has no role; `role` is then not looked at. Two
// plain values rather than an optional: GCC 12 takes the optional's value
// for possibly uninitialised once this is inlined.
bool role_allows(const Json& entry, bool signed_in, long long role) {
    Json roles = all_roles();
    if (has_member(entry, "allowed_roles") && entry["allowed_roles"].is_array()) {
        roles = entry["allowed_roles"];
    }
    auto listed = [&](std::string_view word) {
        for (const auto& r : roles) {
            if (r.is_string() && r.get_ref<const std::string&>() == word) return true;
        }
        return false;
    };
    if (listed("public")) return true;
    if (!signed_in) return false;
    if (role == 10 || role == 100) return true;
    return role == 1 && (listed("user") || listed("common"));
}

}  // namespace

const ProfileView* EffectiveProfiles::find(const std::string& id) const {
    for (const auto& p : profiles) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

ServerCatalogue default_profiles() {
    Json official = Json::object();
    official["id"] = "official";
    official["name"] = "ChatGPT Gốc (OAuth)";
    official["desc"] =
        "Dùng tài khoản OpenAI ChatGPT Plus chính thức qua OAuth cá nhân của từng máy.";
    official["enabled"] = true;
    official["badge"] = "⭐ ChatGPT Gốc (OAuth)";
    official["badge_color"] = "#8b5cf6";
    official["endpoint"] = deployment().CHATGPT_URL + " (Official OAuth)";
    official["model"] = "gpt-5.6-terra";
    official["service_tier"] = "default";
    official["wire_api"] = "chatgpt";
    official["require_user_key"] = false;
    official["default_api_key"] = "";
    official["allowed_roles"] = all_roles();

    ServerCatalogue doc = ServerCatalogue::object();
    doc["version"] = "2.2.0";
    doc["notice"] = "Chế độ Offline dự phòng";
    doc["servers"] = Json::object();
    doc["servers"]["official"] = std::move(official);
    return doc;
}

ServerCatalogue RemoteConfigManager::fetch_server_config(const SessionRecord& session) {
    return fetch_server_config_traced(session).catalogue;
}

CatalogueFetch RemoteConfigManager::fetch_server_config_traced(const SessionRecord& session) {
    CatalogueFetch fetch;
    const auto headers = catalogue_headers(read_session(session));
    const auto cache_path = locations().REMOTE_CONFIG_CACHE;

    for (auto url : deployment().REMOTE_CONFIG_URLS) {
        url += contains(url, "?") ? "&" : "?";
        url += platform_parameter();
        HttpRequest req;
        req.url = url;
        req.headers = headers;
        req.timeout = network_timeouts().catalogue;
        const auto resp = http_send(req);
        if (!resp.ok()) {
            fetch.server_failure = resp.failure();
            continue;
        }
        auto doc = parse_json(resp.body);
        if (!doc || !acceptable(*doc)) {
            fetch.server_failure =
                doc ? "câu trả lời không có danh mục" : "câu trả lời không phải JSON";
            continue;
        }
        try {
            // The cache never makes the agent's folder: a folder that holds
            // nothing but Vexaro's cache would pass for the agent's own (a
            // mistyped CODEX_HOME, say). Without the folder the document is
            // used as it is, uncached.
            std::error_code ec;
            // Most fetches bring the same document; skipping an identical
            // rewrite saves a flush to disk on every refresh.
            const auto bytes = dump_pretty(*doc);
            if (std::filesystem::is_directory(cache_path.parent_path(), ec) &&
                (cached_bytes(cache_path) != bytes || !owner_only_mode(cache_path))) {
                platform::write_file_atomic(cache_path, bytes, /*owner_only=*/true);
            }
        } catch (const std::exception& e) {
            fetch.server_failure = std::string("không ghi được bộ nhớ đệm: ") + e.what();
            continue;  // a document that cannot be cached is not used
        }
        fetch.catalogue = std::move(*doc);
        fetch.source = CatalogueFetch::Source::server;
        return fetch;
    }
    try {
        if (auto cached = read_json_file(cache_path); cached && acceptable(*cached)) {
            fetch.catalogue = std::move(*cached);
            fetch.source = CatalogueFetch::Source::cache;
            return fetch;
        }
    } catch (const FileReadError&) {
        // An unreadable cache is passed over and left as it is.
    }
    fetch.catalogue = default_profiles();
    return fetch;
}

std::string managed_providers_block(const std::string& endpoint, const std::string& name,
                                    const std::string& api_key) {
    const auto ep = toml_basic_escape(endpoint);
    const auto key = toml_basic_escape(api_key);
    return "[model_providers]\n"
           "\n"
           "[model_providers.codex_local_access]\n"
           "name = \"Codex API Service\"\n"
           "base_url = \"" +
           ep +
           "\"\n"
           "wire_api = \"responses\"\n"
           "requires_openai_auth = true\n"
           "supports_websockets = false\n"
           "http_headers = { Authorization = \"Bearer " +
           key +
           "\" }\n"
           "\n"
           "[model_providers.morvane]\n"
           "name = \"" +
           toml_basic_escape(name) +
           "\"\n"
           "base_url = \"" +
           ep +
           "\"\n"
           "wire_api = \"responses\"\n"
           "supports_websockets = false\n"
           "http_headers = { Authorization = \"Bearer " +
           key + "\" }";
}

std::string official_providers_block() {
    return "[model_providers]\n"
           "\n"
           "[model_providers.codex_local_access]\n"
           "name = \"Codex API Service\"\n"
           "base_url = \"http://localhost:49159/v1\"\n"
           "wire_api = \"responses\"\n"
           "requires_openai_auth = true\n"
           "supports_websockets = false";
}

EffectiveProfiles RemoteConfigManager::fetch_effective_profiles() {
    // One read of the session serves both the request's credentials and the
    // verdicts, so the two can never disagree.
    const auto session = ZentavoSession::load();
    return effective_profiles(fetch_server_config(session), session);
}

EffectiveProfiles effective_profiles(const ServerCatalogue& catalogue,
                                     const SessionRecord& record) {
    const auto session = read_session(record);
    const auto user_key = effective_key(session);
    const auto& manual = session.manual_token_key;

    EffectiveProfiles result;
    result.notice = text_member(catalogue, "notice");
    const auto servers = catalogue.find("servers");
    if (servers == catalogue.end() || !servers->is_object()) return result;
    for (const auto& [id, entry] : servers->items()) {
        if (!entry.is_object()) continue;
        const bool has_provider = id != "official";
        // The rest of the program needs these two on every relay profile.
        if (has_provider && (!(has_member(entry, "name") && entry["name"].is_string()) ||
                             !(has_member(entry, "endpoint") && entry["endpoint"].is_string()))) {
            continue;
        }
        Json p = entry;
        p["id"] = id;

        std::string api_key;
        const auto default_key = text_member(entry, "default_api_key");
        if (!manual.empty()) {
            api_key = trim(manual);
        } else if (!default_key.empty()) {
            api_key = default_key;
        } else if (truthy_member(entry, "require_user_key")) {
            api_key = user_key;
        }
        p["api_key"] = api_key;

        bool allowed;
        if (has_member(entry, "is_allowed")) {
            allowed = truthy(entry["is_allowed"]);
        } else if (has_member(entry, "enabled") && !truthy(entry["enabled"])) {
            allowed = false;
        } else {
            allowed = role_allows(entry, session.logged_in, session.role);
        }
        p["is_allowed"] = allowed;
        p["has_provider"] = has_provider;
        p["providers_block"] = has_provider
                                   ? managed_providers_block(text_member(entry, "endpoint"),
                                                             text_member(entry, "name"), api_key)
                                   : official_providers_block();
        // Built as an entry first, so that the view reads it as it reads
        // any catalogue entry.
        result.profiles.push_back(read_profile(id, p));
    }
    return result;
}

}  // namespace vexaro
