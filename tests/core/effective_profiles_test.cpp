#include <gtest/gtest.h>

#include "account/session.h"
#include "profiles/remote_config.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::ToolServerTest;

// The rules work on a catalogue document and a session record alone: no
// server, no files.
class EffectiveProfilesTest : public ::testing::Test {
  protected:
    void serve(const Json& servers, std::optional<std::string> notice = std::nullopt) {
        catalogue_ = {{"version", "9"}, {"servers", servers}};
        if (notice) catalogue_["notice"] = *notice;
    }
    void session(Json changes) {
        session_ = ZentavoSession::default_record();
        for (auto& [k, v] : changes.items()) session_[k] = v;
    }
    EffectiveProfiles effective() const { return effective_profiles(catalogue_, session_); }
    static Json relay(Json extra) {
        Json p = {{"name", "R"}, {"endpoint", "https://r.example/v1"}};
        for (auto& [k, v] : extra.items()) p[k] = v;
        return p;
    }

  private:
    Json catalogue_ = Json::object();
    SessionRecord session_ = ZentavoSession::default_record();
};

TEST_F(EffectiveProfilesTest, RoleRuleDecidesAccess) {
    serve({{"none", relay({})},
           {"pub", relay({{"allowed_roles", {"public"}}})},
           {"vip", relay({{"allowed_roles", {"vip", "admin"}}})},
           {"common", relay({{"allowed_roles", {"common"}}})},
           {"empty", relay({{"allowed_roles", Json::array()}})},
           {"off", relay({{"enabled", false}})},
           {"off_but_allowed", relay({{"enabled", false}, {"is_allowed", true}})},
           {"server_says_no", relay({{"is_allowed", false}})}});
    struct Case {
        Json session;
        std::vector<std::string> allowed;
    } cases[] = {
        {Json::object(), {"none", "pub", "off_but_allowed"}},
        {{{"logged_in", true}, {"role", 1}}, {"none", "pub", "common", "off_but_allowed"}},
        {{{"logged_in", true}, {"role", 5}}, {"none", "pub", "off_but_allowed"}},
        {{{"logged_in", true}, {"role", 10}},
         {"none", "pub", "vip", "common", "empty", "off_but_allowed"}},
        {{{"logged_in", true}, {"role", 100}},
         {"none", "pub", "vip", "common", "empty", "off_but_allowed"}},
        {{{"logged_in", true}}, {"none", "pub", "common", "off_but_allowed"}},  // role absent: 1
    };
    for (const auto& c : cases) {
        session(c.session);
        std::vector<std::string> allowed;
        const auto eff = effective();
        for (const auto& [id, p] : eff.profiles.items()) {
            if (p["is_allowed"].get<bool>()) allowed.push_back(id);
        }
        EXPECT_EQ(allowed, c.allowed) << c.session.dump();
    }
}

TEST_F(EffectiveProfilesTest, KeyRuleAndProviderBlocks) {
    serve({{"official", {{"name", "Gốc"}, {"default_api_key", "sk-unused"}}},
           {"shared", relay({{"default_api_key", " sk-shared "}, {"require_user_key", true}})},
           {"own", relay({{"require_user_key", true}, {"name", "Own \"Relay\"\nX"}})},
           {"plain", relay({})}},
          "Xin chào");
    session({{"active_token_key", " sk-active "}});
    auto eff = effective();
    EXPECT_EQ(eff.notice, "Xin chào");
    EXPECT_EQ(eff.profiles["official"]["api_key"], "sk-unused");
    EXPECT_EQ(eff.profiles["shared"]["api_key"], " sk-shared ") << "a default key is used as given";
    EXPECT_EQ(eff.profiles["own"]["api_key"], "sk-active");
    EXPECT_EQ(eff.profiles["plain"]["api_key"], "");
    EXPECT_FALSE(eff.profiles["official"]["has_provider"].get<bool>());
    EXPECT_TRUE(eff.profiles["own"]["has_provider"].get<bool>());
    EXPECT_EQ(eff.profiles["own"]["id"], "own");

    EXPECT_EQ(
        eff.profiles["official"]["providers_block"],
        "[model_providers]\n\n[model_providers.codex_local_access]\nname = \"Codex API Service\"\n"
        "base_url = \"http://localhost:49159/v1\"\nwire_api = \"responses\"\n"
        "requires_openai_auth = true\nsupports_websockets = false");
    EXPECT_EQ(
        eff.profiles["own"]["providers_block"],
        "[model_providers]\n\n[model_providers.codex_local_access]\nname = \"Codex API Service\"\n"
        "base_url = \"https://r.example/v1\"\nwire_api = \"responses\"\n"
        "requires_openai_auth = true\nsupports_websockets = false\n"
        "http_headers = { Authorization = \"Bearer sk-active\" }\n\n"
        "[model_providers.morvane]\nname = \"Own \\\"Relay\\\"\\nX\"\n"
        "base_url = \"https://r.example/v1\"\nwire_api = \"responses\"\n"
        "supports_websockets = false\nhttp_headers = { Authorization = \"Bearer sk-active\" }");

    // A manual key wins everywhere, trimmed, even over a profile's own key.
    session({{"active_token_key", "sk-active"}, {"manual_token_key", "  sk-hand "}});
    eff = effective();
    for (const auto& [id, p] : eff.profiles.items()) EXPECT_EQ(p["api_key"], "sk-hand") << id;
}

TEST_F(EffectiveProfilesTest, EmptyUserKeyLeavesBareBearer) {
    serve({{"own", relay({{"require_user_key", true}})}});
    const auto block = effective().profiles["own"]["providers_block"].get<std::string>();
    EXPECT_NE(block.find("http_headers = { Authorization = \"Bearer \" }"), std::string::npos);
}

TEST_F(EffectiveProfilesTest, MalformedEntriesAreLeftOutAndOrderIsKept) {
    serve({{"zeta", relay({})},
           {"not_object", "x"},
           {"no_endpoint", {{"name", "N"}}},
           {"number_name", {{"name", 5}, {"endpoint", "https://e"}}},
           {"official", {{"enabled", true}}},
           {"alpha", relay({{"allowed_roles", "public"}, {"desc", 7}})}});
    const auto eff = effective();
    std::vector<std::string> ids;
    for (const auto& [id, p] : eff.profiles.items()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"zeta", "official", "alpha"}));
    EXPECT_EQ(eff.notice, "");
    // allowed_roles of the wrong type counts as absent: everybody may use it.
    EXPECT_TRUE(eff.profiles["alpha"]["is_allowed"].get<bool>());
}

// Over HTTPS, the stored session decides both the credentials of the request
// and the verdicts.
using EffectiveProfilesFetchTest = ToolServerTest;

TEST_F(EffectiveProfilesFetchTest, FetchAppliesTheStoredSession) {
    tool.set_catalogue({{"servers",
                         {{"vip",
                           {{"name", "V"},
                            {"endpoint", "https://v.example"},
                            {"allowed_roles", {"vip"}},
                            {"require_user_key", true}}}}}});
    auto record = ZentavoSession::default_record();
    record["logged_in"] = true;
    record["role"] = 10;
    record["auth_token"] = "tok";
    record["active_token_key"] = "sk-admin";
    ZentavoSession::save(record);
    tool.clear_requests();

    const auto eff = RemoteConfigManager::fetch_effective_profiles();
    ASSERT_NE(eff.find("vip"), nullptr);
    EXPECT_TRUE((*eff.find("vip"))["is_allowed"].get<bool>());
    EXPECT_EQ((*eff.find("vip"))["api_key"], "sk-admin");
    const auto fetches = tool.requests_to("/api/sync/config");
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_TRUE(fetches[0].has_header("Authorization"));
}

}  // namespace
}  // namespace vexaro
