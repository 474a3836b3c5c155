#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_https.h"

namespace vexaro::test {

// The tool server as the program sees it: the catalogue, the tool-server
// sign-in, the update check and downloads. Replies can be changed at any time.
class FakeToolServer : public FakeHttpsServer {
  public:
    using Json = nlohmann::ordered_json;
    explicit FakeToolServer(const TestPki& pki = test_pki(), bool keep_alive = false);
    // Stops serving before the members the handlers read go away: a handler
    // released from hang() by the stop still reads them.
    ~FakeToolServer() override { stop(); }

    void set_catalogue(const Json& doc);
    // Any status and body, for malformed answers.
    void set_catalogue_raw(int status, std::string body);
    // The catalogue answered to requests carrying `Authorization: Bearer
    // <key>`; others get the catalogue set above.
    void set_catalogue_for_key(const std::string& key, const Json& doc);
    // The catalogue request waits this long before answering.
    void set_catalogue_hang(bool hang);

    void set_login_reply(int status, const Json& body);
    // The tool-server sign-in accepts the request and never answers.
    void set_login_hang(bool hang);
    // Bodies of the tool-server sign-ins so far (requests() records no bodies
    // of POSTs: they are read after the recording).
    std::vector<std::string> login_bodies() const;
    void set_update_reply(int status, std::string body);
    // Serves bytes at path (e.g. "/download/Vexaro.exe").
    void set_file(const std::string& path, std::string bytes, bool send_length = true);

    // A typical catalogue: official, one relay for everybody, one for VIPs.
    static Json sample_catalogue(const std::string& relay_base = "https://127.0.0.1:9");

  private:
    mutable std::mutex mu_;
    int catalogue_status_ = 200;
    std::string catalogue_body_;
    bool catalogue_hang_ = false;
    std::map<std::string, std::string> catalogue_by_key_;
    int login_status_ = 200;
    std::string login_body_ = R"({"success": true, "token": "tool-token"})";
    bool login_hang_ = false;
    std::vector<std::string> login_bodies_;
    int update_status_ = 200;
    std::string update_body_ = R"({"success": true})";
    struct File {
        std::string bytes;
        bool send_length;
    };
    std::map<std::string, File> files_;
};

// The account service: sign-in with a session cookie, the key list and key
// creation (both refuse requests without that cookie), and the model list
// that checks a key. Each route can be made to answer anything or to hang.
class FakeAccountService : public FakeHttpsServer {
  public:
    using Json = nlohmann::ordered_json;
    enum class Route { login, token_list, token_create, models };

    explicit FakeAccountService(const TestPki& pki = test_pki());
    ~FakeAccountService() override { stop(); }

    // The one account that signs in, and the body of its successful answer.
    void set_credentials(std::string username, std::string password);
    void set_login_answer(const Json& body);
    // The answer to wrong credentials.
    void set_wrong_credentials_answer(int status, const Json& body);
    // `data` of the key list answer.
    void set_tokens(const Json& data);
    // The key handed out by key creation, without prefix.
    void set_created_key(std::string key);
    // The key the model list accepts, and how many models it lists.
    void set_models(std::string key, int count);

    // Makes a route answer this status and body in place of its normal
    // behaviour. The key routes still refuse requests without the cookie.
    void set_reply(Route route, int status, std::string body,
                   std::string content_type = "application/json");
    void clear_reply(Route route);
    void set_hang(Route route, bool hang);

    // Values of the session cookies handed out so far, oldest first.
    std::vector<std::string> issued_sessions() const;
    // Bodies that reached a route, oldest first, whatever it answered.
    std::vector<std::string> bodies(Route route) const;

  private:
    struct Reply {
        int status;
        std::string body;
        std::string content_type;
    };
    struct RouteState {
        std::optional<Reply> reply;
        bool hang = false;
        std::vector<std::string> bodies;
    };
    // Applies a route's override or hang; true when the answer is done.
    bool overridden(Route route, httplib::Response& res);
    void record_body(Route route, const httplib::Request& req);
    bool has_session_cookie(const httplib::Request& req) const;
    static void answer(httplib::Response& res, int status, const std::string& body,
                       const std::string& content_type = "application/json");

    mutable std::mutex mu_;
    std::map<Route, RouteState> routes_;
    std::string username_ = "alice";
    std::string password_ = "secret";
    Json login_answer_;
    int wrong_status_ = 200;
    Json wrong_answer_;
    Json tokens_ = Json::array();
    std::string created_key_ = "created-key";
    std::string models_key_ = "sk-good";
    int models_count_ = 3;
    std::vector<std::string> sessions_;
};

}  // namespace vexaro::test
