#pragma once
// What the app tests share whether they run the program in the test process
// (tests/app) or start the built one (tests/app/process): the fakes each
// kind of case starts from, and small readers of what the program left.

#include <filesystem>
#include <string>
#include <vector>

#include "common/json_file.h"
#include "support/encoding.h"
#include "support/service_fixture.h"
#include "support/version.h"

namespace vexaro::test {

// The console menu's frame lines and its header.
inline const std::string kRule = std::string(65, '=');
inline const std::string kHeader =
    kRule + "\n        VEXARO (Dynamic Edition v" + kVersion + ")\n" + kRule + "\n";

// Every file under dir whose bytes hold text, for the secrets that must not leak.
inline std::vector<std::filesystem::path> files_holding(const std::filesystem::path& dir,
                                                        const std::string& text) {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.is_regular_file() && read_bytes(e.path()).find(text) != std::string::npos)
            found.push_back(e.path());
    }
    return found;
}

// An auth.json whose id token names the e-mail.
inline std::string auth_for(const std::string& email) {
    const auto token =
        base64url(R"({"alg":"RS256"})") + "." + base64url(Json{{"email", email}}.dump()) + ".c2ln";
    return dump_pretty(Json{
        {"OPENAI_API_KEY", nullptr},
        {"tokens", {{"id_token", token}, {"access_token", ""}, {"refresh_token", "rt-" + email}}}});
}

// The commands against the sample catalogue with a switched-off relay, and an
// account service that knows alice.
class CommandsFixture : public ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        // The relay answers from the fake tool server, so a probe of it succeeds.
        Json doc = FakeToolServer::sample_catalogue(tool.base_url());
        doc["servers"]["off"] = {{"name", "Relay Tắt"},
                                 {"endpoint", "https://off.example"},
                                 {"model", "m"},
                                 {"enabled", false}};
        tool.set_catalogue(doc);
        account.set_credentials("alice", "pw-Zq81x");
        account.set_models("sk-good", 3);
        account.start();
        sandbox.set_env("VEXARO_ZENTAVO_BASE", account.base_url());
    }
    FakeAccountService account;
};

// The console menu, up to date, over a catalogue whose relays are not
// reached, plus a switched-off one.
class CliFixture : public ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        tool.set_update_reply(200, R"({"success": true, "latest_version": ")" + kVersion + "\"}");
        Json doc = FakeToolServer::sample_catalogue("https://relay.example");
        doc["servers"]["off"] = {{"name", "Relay Tắt"},
                                 {"endpoint", "https://off.example"},
                                 {"model", "m"},
                                 {"service_tier", "t"},
                                 {"enabled", false}};
        tool.set_catalogue(doc);
    }
};

// The menu's sign-in against an account service that has just started.
class CliLoginFixture : public ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        tool.set_update_reply(200, R"({"success": true})");
        account.start();
        sandbox.set_env("VEXARO_ZENTAVO_BASE", account.base_url());
    }
    FakeAccountService account;
};

}  // namespace vexaro::test
