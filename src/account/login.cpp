// Sign-in, sign-out and the key check of ZentavoSession. The store itself
// (load, save, the effective key) lives in session.cpp.
#include "account/session.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "common/http.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "common/timeouts.h"
#include "platform/system.h"

namespace vexaro {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view kAccountAgent = "Vexaro/2.1";
constexpr std::string_view kToolAgent = "Vexaro/2.2";
constexpr std::string_view kKeyPrefix = "sk-";

const char* const kUnreadableAnswer = "câu trả lời không phải JSON hợp lệ";
const char* const kNotAnObject = "câu trả lời không phải đối tượng JSON";
const char* const kBadSignInAnswer = "Máy chủ trả về dữ liệu đăng nhập không hợp lệ";

std::string role_name(long long role) {
    switch (role) {
        case 10:
            return "Quản trị viên (Admin)";
        case 100:
            return "Chủ sở hữu (Root)";
        default:
            return "Thành viên (User)";
    }
}

// A JSON number as a whole number: integers as they are, a float rounded
// down (10.0 is 10, 1234.5 is 1234); nullopt for anything else, and for a
// float beyond the integer range.
std::optional<long long> whole_number(const Json& object, std::string_view key) {
    if (!has_member(object, key)) return std::nullopt;
    const auto& v = object.at(std::string(key));
    if (v.is_number_integer() || v.is_number_unsigned()) return int_member(object, key, 0);
    if (!v.is_number_float()) return std::nullopt;
    const double d = std::floor(v.get<double>());
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<long long>(d);
}

// The role counts only as a whole number; 10.5 is no role at all.
long long role_of(const Json& user) {
    if (has_member(user, "role") && user.at("role").is_number_float()) {
        const double d = user.at("role").get<double>();
        if (d != std::floor(d)) return 1;
    }
    return whole_number(user, "role").value_or(1);
}

std::string with_key_prefix(const std::string& key) {
    return starts_with(key, kKeyPrefix) ? key : std::string(kKeyPrefix) + key;
}

// A JSON body for the account service or the tool server. Credentials are
// checked for valid UTF-8 before they get here, so dump() cannot throw.
HttpRequest json_post(std::string url, const Json& body, std::string_view agent,
                      milliseconds timeout) {
    HttpRequest req;
    req.method = "POST";
    req.url = std::move(url);
    req.headers = {{"Content-Type", "application/json"}, {"User-Agent", std::string(agent)}};
    req.body = body.dump();
    req.timeout = timeout;
    return req;
}

Json credentials(const std::string& username, const std::string& password) {
    Json body = Json::object();
    body["username"] = username;
    body["password"] = password;
    return body;
}

// The answer's JSON when the exchange worked and the status is in the 200s.
std::optional<Json> json_answer(const HttpResponse& resp) {
    if (!resp.ok()) return std::nullopt;
    return parse_json(resp.body);
}

// Why a request that should have given JSON did not. Texts from the HTTP
// layer describe the transfer only, never what was sent.
std::string failure_text(const HttpResponse& resp) {
    if (!resp.ok()) return resp.failure();
    return kUnreadableAnswer;
}

std::string now_local_text() {
    return fmt::format("{:%Y-%m-%d %H:%M:%S}",
                       fmt::localtime(std::chrono::system_clock::to_time_t(platform::now())));
}

// The first usable key of the account's key list, or "" when there is none.
// Only a broken exchange is worth a warning; a list without a usable key
// simply leads to creating one.
std::string find_listed_key(HttpClient& client, const std::string& base) {
    HttpRequest req;
    req.url = base + "/api/token/?p=0&size=50";
    req.headers = {{"User-Agent", std::string(kAccountAgent)}};
    req.timeout = network_timeouts().token_list;
    const auto resp = client.send(req);
    const auto answer = json_answer(resp);
    if (!answer || !answer->is_object()) {
        std::cout << "Cảnh báo lấy token: "
                  << (answer ? std::string(kNotAnObject) : failure_text(resp)) << std::endl;
        return "";
    }
    if (!truthy_member(*answer, "success")) return "";
    const auto it = answer->find("data");
    if (it == answer->end() || !it->is_array()) return "";
    for (const auto& entry : *it) {
        if (!entry.is_object()) continue;
        const auto key = text_member(entry, "key");
        if (key.empty()) continue;
        const auto status = entry.find("status");
        if (status != entry.end() && status->is_number() && *status == 1)
            return with_key_prefix(key);
    }
    return "";
}

// A new key with unlimited quota, or "" when the service will not make one.
std::string create_key(HttpClient& client, const std::string& base) {
    Json body = Json::object();
    body["name"] = "Vexaro Auto";
    body["remain_quota"] = -1;
    body["expired_time"] = -1;
    body["unlimited_quota"] = true;
    const auto answer = json_answer(client.send(
        json_post(base + "/api/token/", body, kAccountAgent, network_timeouts().token_create)));
    if (!answer || !answer->is_object() || !truthy_member(*answer, "success")) return "";
    const auto it = answer->find("data");
    if (it == answer->end() || !it->is_object()) return "";
    const auto key = text_member(*it, "key");
    return key.empty() ? "" : with_key_prefix(key);
}

// The tool server's token, or "" on any failure: the sign-in stands without it.
std::string tool_server_token(const std::string& username, const std::string& password) {
    const auto resp = http_send(json_post(deployment().TOOL_SERVER_BASE + "/api/sync/login",
                                          credentials(username, password), kToolAgent,
                                          network_timeouts().tool_sign_in));
    const auto answer = json_answer(resp);
    if (!answer || !answer->is_object() || !truthy_member(*answer, "success")) return "";
    return text_member(*answer, "token");
}

LoginResult failed(std::string message) {
    LoginResult r;
    r.success = false;
    r.message = std::move(message);
    return r;
}

}  // namespace

LoginResult ZentavoSession::login(const std::string& username, const std::string& password) {
    if (!is_valid_utf8(username) || !is_valid_utf8(password)) {
        return failed("Tên đăng nhập hoặc mật khẩu chứa ký tự không hợp lệ");
    }
    const auto base = deployment().ZENTAVO_BASE;

    // Rows 1 to 3 share this store and nothing else ever sees it.
    HttpClient client(HttpClient::Cookies::own_store);
    const auto resp =
        client.send(json_post(base + "/api/user/login", credentials(username, password),
                              kAccountAgent, network_timeouts().sign_in));
    if (resp.completed && !resp.ok()) {
        const auto body = parse_json(resp.body);
        const auto message =
            body && body->is_object() ? text_member(*body, "message") : std::string();
        return failed(message.empty() ? "Lỗi đăng nhập" : message);
    }
    const auto answer = json_answer(resp);
    if (!answer) return failed("Không thể kết nối máy chủ: " + failure_text(resp));
    if (!answer->is_object()) return failed(kBadSignInAnswer);
    if (!truthy_member(*answer, "success")) {
        const auto message = text_member(*answer, "message");
        return failed(message.empty() ? "Sai tài khoản hoặc mật khẩu" : message);
    }
    Json user = Json::object();
    if (const auto it = answer->find("data"); it != answer->end()) {
        if (!it->is_object()) return failed(kBadSignInAnswer);
        user = *it;
    }
    const auto role = role_of(user);

    Json cookies = Json::object();
    for (const auto& [name, value] : client.cookies()) cookies[name] = value;

    auto key = find_listed_key(client, base);
    if (key.empty()) key = create_key(client, base);
    const auto auth_token = tool_server_token(username, password);

    const auto user_name = text_member(user, "username");
    const auto display_name = text_member(user, "display_name");
    SessionRecord record = SessionRecord::object();
    record["logged_in"] = true;
    record["username"] = user_name.empty() ? username : user_name;
    record["role"] = role;
    record["role_name"] = role_name(role);
    record["quota"] = whole_number(user, "quota").value_or(0);
    record["display_name"] = display_name.empty() ? username : display_name;
    record["auth_token"] = auth_token;
    record["active_token_key"] = key;
    record["manual_token_key"] = "";  // signing in drops a hand-entered key
    record["session_cookies"] = std::move(cookies);
    record["last_login"] = now_local_text();
    try {
        save(record);
    } catch (const std::exception& e) {
        return failed(std::string("Lỗi lưu session: ") + e.what());
    }

    LoginResult result;
    result.success = true;
    result.data = std::move(record);
    result.token_key = std::move(key);
    return result;
}

void ZentavoSession::logout() {
    SessionRecord record = SessionRecord::object();
    record["logged_in"] = false;
    record["username"] = "";
    record["role"] = 1;
    record["role_name"] = GUEST_ROLE_NAME;
    record["quota"] = 0;
    record["display_name"] = "";
    record["active_token_key"] = "";
    record["manual_token_key"] = "";
    record["auth_token"] = "";
    record["session_cookies"] = Json::object();
    record["last_login"] = "";
    try {
        save(record);
        // The cached catalogue was fetched with this user's credentials.
        std::error_code ec;
        std::filesystem::remove(locations().REMOTE_CONFIG_CACHE, ec);
    } catch (const std::exception& e) {
        log_warning(std::string("Zentavo: lỗi khi đăng xuất: ") + e.what());
    }
}

StatusResult ZentavoSession::test_api_key(std::string_view key) {
    const auto trimmed = trim(key);
    if (trimmed.empty()) return status_result(false, "Key rỗng");

    HttpRequest req;
    req.url = deployment().ZENTAVO_BASE + "/v1/models";
    req.headers = {{"Authorization", "Bearer " + trimmed},
                   {"User-Agent", std::string(kAccountAgent)}};
    req.timeout = network_timeouts().key_check;
    const auto started = std::chrono::steady_clock::now();
    const auto resp = http_send(req);
    if (resp.completed && resp.status == 401)
        return status_result(false, "🔴 Key Không Hợp Lệ (401 Unauthorized)");
    if (resp.completed && !resp.ok())
        return status_result(false, "🔴 Lỗi HTTP " + std::to_string(resp.status));
    const auto answer = json_answer(resp);
    if (!answer || !answer->is_object()) {
        return status_result(
            false, "🔴 Lỗi kết nối: " + (answer ? std::string(kNotAnObject) : failure_text(resp)));
    }
    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);

    const auto it = answer->find("data");
    const long long count =
        it != answer->end() && it->is_array() ? static_cast<long long>(it->size()) : 0;
    const long long latency = round_half_even(elapsed.count());
    auto result = status_result(true, "🟢 Key Hợp Lệ (" + std::to_string(count) +
                                          " models, " + std::to_string(latency) + "ms)");
    result.count = count;
    result.latency = latency;
    return result;
}

}  // namespace vexaro
