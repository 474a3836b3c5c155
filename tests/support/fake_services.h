#pragma once

#include <functional>
#include <map>
#include <mutex>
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

    void set_catalogue(const Json& doc);
    // Any status and body, for malformed answers.
    void set_catalogue_raw(int status, std::string body);
    // The catalogue request waits this long before answering.
    void set_catalogue_hang(bool hang);

    void set_login_reply(int status, const Json& body);
    void set_update_reply(int status, std::string body);
    // Serves bytes at path (e.g. "/download/Vexaro.exe").
    void set_file(const std::string& path, std::string bytes, bool send_length = true);

    // A typical catalogue: official, one relay for everybody, one for VIPs.
    static Json sample_catalogue(const std::string& relay_base = "https://127.0.0.1:9");

private:
    std::mutex mu_;
    int catalogue_status_ = 200;
    std::string catalogue_body_;
    bool catalogue_hang_ = false;
    int login_status_ = 200;
    std::string login_body_ = R"({"success": true, "token": "tool-token"})";
    int update_status_ = 200;
    std::string update_body_ = R"({"success": true})";
    struct File {
        std::string bytes;
        bool send_length;
    };
    std::map<std::string, File> files_;
};

}  // namespace vexaro::test
