/*
 * Runs two scripted HTTPS services for tests: one serves a catalogue, sign-in and update replies
 * and downloads, the other checks credentials, issues session cookies and handles tokens and
 * models. The constructors register the route handlers, which read their answers from members at
 * request time, so a test can change a reply while the server runs. Setters and handlers share
 * those members under mu_. Handlers let go of it before they call hang(), because a stalled
 * request would otherwise block every setter.
 */
#include "support/fake_services.h"

#include <random>
#include <string_view>

namespace vexaro::test {

FakeToolServer::FakeToolServer(const TestPki& pki, bool keep_alive)
    : FakeHttpsServer(pki, keep_alive) {
    catalogue_body_ = sample_catalogue().dump();
    server().Get("/api/sync/config", [this](const httplib::Request& req, httplib::Response& res) {
        int status;
        std::string body;
        bool hang_now;
        {
            // Status, body and the hang flag are copied under one lock, so a reply never mixes two
            // settings.
            std::lock_guard lock(mu_);
            status = catalogue_status_;
            body = catalogue_body_;
            hang_now = catalogue_hang_;
            const auto auth = req.get_header_value("Authorization");
            constexpr std::string_view bearer = "Bearer ";
            // A catalogue stored for the key replaces the general one and also forces status 200,
            // even while the general reply is an error. "Bearer abc" looks up "abc" after the 7
            // characters of the prefix; an unknown key keeps the general reply.
            if (auth.rfind(bearer, 0) == 0) {
                const auto it = catalogue_by_key_.find(auth.substr(bearer.size()));
                if (it != catalogue_by_key_.end()) {
                    status = 200;
                    body = it->second;
                }
            }
        }
        // Once the wait ends, the reply chosen before it is still sent.
        if (hang_now) hang();
        res.status = status;
        res.set_content(body, "application/json");
    });
    server().Post("/api/sync/login", [this](const httplib::Request& req, httplib::Response& res) {
        bool hang_now;
        {
            std::lock_guard lock(mu_);
            // The body is stored before a possible hang, so a test can see a login that is still
            // waiting for its answer.
            login_bodies_.push_back(req.body);
            hang_now = login_hang_;
        }
        if (hang_now) hang();
        // The login reply is read after the wait, unlike the catalogue's, so one set during the
        // hang is the one sent.
        std::lock_guard lock(mu_);
        res.status = login_status_;
        res.set_content(login_body_, "application/json");
    });
    server().Get("/api/sync/check-update", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu_);
        res.status = update_status_;
        res.set_content(update_body_, "application/json");
    });
    server().Get(R"(/download/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        File file;
        {
            std::lock_guard lock(mu_);
            // The whole request path is the key, so a file has to be registered with its
            // "/download/" prefix to be reachable.
            auto it = files_.find(req.path);
            if (it == files_.end()) {
                res.status = 404;
                return;
            }
            file = it->second;
        }
        // With set_content the client learns the length in advance; the chunked branch sends none,
        // so the client cannot know the total.
        if (file.send_length) {
            res.set_content(file.bytes, "application/octet-stream");
        } else {
            // The provider is called after this handler has returned, so the lambda shares
            // ownership of the bytes.
            auto data = std::make_shared<std::string>(std::move(file.bytes));
            res.set_chunked_content_provider(
                "application/octet-stream", [data](size_t offset, httplib::DataSink& sink) {
                    // An empty file ends here on the first call.
                    if (offset >= data->size()) {
                        sink.done();
                        return true;
                    }
                    // Pieces are at most 65536 bytes: 150000 bytes go out as 65536, 65536 and
                    // 18928.
                    const size_t n = std::min<size_t>(65536, data->size() - offset);
                    sink.write(data->data() + offset, n);
                    return true;
                });
        }
    });
}

// This also puts the status back to 200 after an earlier error reply.
void FakeToolServer::set_catalogue(const Json& doc) { set_catalogue_raw(200, doc.dump()); }

// The body is sent as given, so it may be something that is not valid JSON.
void FakeToolServer::set_catalogue_raw(int status, std::string body) {
    std::lock_guard lock(mu_);
    catalogue_status_ = status;
    catalogue_body_ = std::move(body);
}

void FakeToolServer::set_catalogue_for_key(const std::string& key, const Json& doc) {
    std::lock_guard lock(mu_);
    catalogue_by_key_[key] = doc.dump();
}

void FakeToolServer::set_catalogue_hang(bool hang_flag) {
    std::lock_guard lock(mu_);
    catalogue_hang_ = hang_flag;
}

void FakeToolServer::set_login_reply(int status, const Json& body) {
    std::lock_guard lock(mu_);
    login_status_ = status;
    login_body_ = body.dump();
}

void FakeToolServer::set_login_hang(bool hang_flag) {
    std::lock_guard lock(mu_);
    login_hang_ = hang_flag;
}

std::vector<std::string> FakeToolServer::login_bodies() const {
    std::lock_guard lock(mu_);
    return login_bodies_;
}

void FakeToolServer::set_update_reply(int status, std::string body) {
    std::lock_guard lock(mu_);
    update_status_ = status;
    update_body_ = std::move(body);
}

void FakeToolServer::set_file(const std::string& path, std::string bytes, bool send_length) {
    std::lock_guard lock(mu_);
    files_[path] = File{std::move(bytes), send_length};
}

FakeToolServer::Json FakeToolServer::sample_catalogue(const std::string& relay_base) {
    std::string doc = R"JSON({
  "version": "3.0.0",
  "notice": "Chào mừng",
  "servers": {
    "official": {"name": "ChatGPT Gốc (OAuth)", "enabled": true, "badge": "⭐ ChatGPT Gốc (OAuth)",
                 "badge_color": "#8b5cf6", "model": "gpt-5.6-terra", "service_tier": "default",
                 "allowed_roles": ["user", "vip", "admin", "common", "public"]},
    "relay": {"name": "Relay Chung", "desc": "Máy chủ chung", "endpoint": "BASE/v1",
              "model": "gpt-5.5", "service_tier": "fast", "default_api_key": "sk-shared",
              "allowed_roles": ["public"]},
    "vip": {"name": "Relay VIP", "endpoint": "BASE/vip", "model": "gpt-5.6",
            "service_tier": "priority", "require_user_key": true, "allowed_roles": ["vip", "admin"]}
  }
})JSON";
    for (std::size_t pos = 0; (pos = doc.find("BASE", pos)) != std::string::npos;) {
        doc.replace(pos, 4, relay_base);
        pos += relay_base.size();
    }
    return Json::parse(doc);
}

FakeAccountService::FakeAccountService(const TestPki& pki) : FakeHttpsServer(pki) {
    login_answer_ = {
        {"success", true},
        {"message", ""},
        {"data", {{"username", "alice"}, {"role", 1}, {"quota", 1000}, {"display_name", "Alice"}}}};
    wrong_answer_ = {{"success", false}, {"message", "Sai tên đăng nhập hoặc mật khẩu"}};

    server().Post("/api/user/login", [this](const httplib::Request& req, httplib::Response& res) {
        // Recording comes first, so overridden and hanging logins are kept as well.
        record_body(Route::login, req);
        if (overridden(Route::login, res)) return;
        // Malformed JSON gives a discarded value instead of an exception; it is not an object and
        // ends up as wrong credentials.
        const auto body = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
        std::lock_guard lock(mu_);
        // Values are compared as JSON, so a missing field is null and the number 123 does not
        // match the string "123".
        const bool match = body.is_object() && body.value("username", Json()) == username_ &&
                           body.value("password", Json()) == password_;
        if (!match) {
            answer(res, wrong_status_, wrong_answer_.dump());
            return;
        }
        std::random_device rd;
        const std::string session = std::to_string(rd()) + std::to_string(rd());
        // Each successful login adds a session and earlier ones stay valid.
        sessions_.push_back(session);
        res.set_header("Set-Cookie", "session=" + session + "; Path=/; HttpOnly");
        answer(res, 200, login_answer_.dump());
    });
    server().Get("/api/token/", [this](const httplib::Request& req, httplib::Response& res) {
        // The cookie is checked before the override, so a scripted token reply reaches signed-in
        // clients only.
        if (!has_session_cookie(req)) {
            answer(res, 401, R"({"success": false, "message": "Chưa đăng nhập"})");
            return;
        }
        if (overridden(Route::token_list, res)) return;
        // The lock is taken only now because the two helpers above lock mu_ themselves, and a
        // std::mutex must not be locked twice by one thread.
        std::lock_guard lock(mu_);
        answer(res, 200, Json{{"success", true}, {"message", ""}, {"data", tokens_}}.dump());
    });
    server().Post("/api/token/", [this](const httplib::Request& req, httplib::Response& res) {
        // Creation requests are recorded even when they are then refused for lack of a session.
        record_body(Route::token_create, req);
        if (!has_session_cookie(req)) {
            answer(res, 401, R"({"success": false, "message": "Chưa đăng nhập"})");
            return;
        }
        if (overridden(Route::token_create, res)) return;
        std::lock_guard lock(mu_);
        answer(res, 200,
               Json{{"success", true}, {"message", ""}, {"data", {{"key", created_key_}}}}.dump());
    });
    server().Get("/v1/models", [this](const httplib::Request& req, httplib::Response& res) {
        // An override applies here whatever key was sent, since it comes before the key check.
        if (overridden(Route::models, res)) return;
        std::lock_guard lock(mu_);
        if (req.get_header_value("Authorization") != "Bearer " + models_key_) {
            answer(res, 401, R"({"error": {"message": "Invalid token"}})");
            return;
        }
        Json data = Json::array();
        // A count of 2 lists "model-0" and "model-1"; zero gives an empty list with status 200.
        for (int i = 0; i < models_count_; ++i) {
            data.push_back({{"id", "model-" + std::to_string(i)}, {"object", "model"}});
        }
        answer(res, 200, Json{{"object", "list"}, {"data", data}}.dump());
    });
}

void FakeAccountService::set_credentials(std::string username, std::string password) {
    std::lock_guard lock(mu_);
    username_ = std::move(username);
    password_ = std::move(password);
}

void FakeAccountService::set_login_answer(const Json& body) {
    std::lock_guard lock(mu_);
    login_answer_ = body;
}

void FakeAccountService::set_wrong_credentials_answer(int status, const Json& body) {
    std::lock_guard lock(mu_);
    wrong_status_ = status;
    wrong_answer_ = body;
}

void FakeAccountService::set_tokens(const Json& data) {
    std::lock_guard lock(mu_);
    tokens_ = data;
}

void FakeAccountService::set_created_key(std::string key) {
    std::lock_guard lock(mu_);
    created_key_ = std::move(key);
}

void FakeAccountService::set_models(std::string key, int count) {
    std::lock_guard lock(mu_);
    models_key_ = std::move(key);
    models_count_ = count;
}

void FakeAccountService::set_reply(Route route, int status, std::string body,
                                   std::string content_type) {
    std::lock_guard lock(mu_);
    // The scripted reply stays in force for every request to the route until clear_reply() removes
    // it.
    routes_[route].reply = Reply{status, std::move(body), std::move(content_type)};
}

void FakeAccountService::clear_reply(Route route) {
    std::lock_guard lock(mu_);
    // The hang flag and the recorded bodies of the route are left alone.
    routes_[route].reply.reset();
}

void FakeAccountService::set_hang(Route route, bool hang_flag) {
    std::lock_guard lock(mu_);
    routes_[route].hang = hang_flag;
}

std::vector<std::string> FakeAccountService::issued_sessions() const {
    std::lock_guard lock(mu_);
    return sessions_;
}

std::vector<std::string> FakeAccountService::bodies(Route route) const {
    std::lock_guard lock(mu_);
    // A lookup with find() works in a const method and adds no entry; a route without state gives
    // an empty list.
    auto it = routes_.find(route);
    return it == routes_.end() ? std::vector<std::string>{} : it->second.bodies;
}

void FakeAccountService::record_body(Route route, const httplib::Request& req) {
    std::lock_guard lock(mu_);
    routes_[route].bodies.push_back(req.body);
}

// Tells the handler whether its request is already dealt with. It works on a copy of the route's
// state, so the lock is free during a hang, and a hang takes precedence over a scripted reply.
bool FakeAccountService::overridden(Route route, httplib::Response& res) {
    RouteState state;
    {
        std::lock_guard lock(mu_);
        state = routes_[route];
    }
    if (state.hang) {
        hang();
        // The response is left untouched after the wait, and the handler returns without adding an
        // answer.
        return true;
    }
    if (!state.reply) return false;
    answer(res, state.reply->status, state.reply->body, state.reply->content_type);
    return true;
}

bool FakeAccountService::has_session_cookie(const httplib::Request& req) const {
    const auto header = req.get_header_value("Cookie");
    std::lock_guard lock(mu_);
    for (const auto& session : sessions_) {
        const auto wanted = "session=" + session;
        // A match must be a whole cookie. For session 12, "a=1; session=12" matches at position 5
        // after a space, while "xsession=12" fails at its start and "session=123" at its end; the
        // search then moves on.
        for (std::size_t pos = 0; (pos = header.find(wanted, pos)) != std::string::npos; ++pos) {
            const auto end = pos + wanted.size();
            const bool starts = pos == 0 || header[pos - 1] == ' ' || header[pos - 1] == ';';
            if (starts && (end == header.size() || header[end] == ';')) return true;
        }
    }
    return false;
}

// This must not lock mu_, because several handlers call it while they hold the lock.
void FakeAccountService::answer(httplib::Response& res, int status, const std::string& body,
                                const std::string& content_type) {
    res.status = status;
    res.set_content(body, content_type);
}

}  // namespace vexaro::test
