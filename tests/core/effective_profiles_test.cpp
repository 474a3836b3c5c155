#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "account/session.h"
#include "profiles/profile_view.h"
#include "profiles/remote_config.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::ToolServerTest;

// The profile of that id; a missing one fails the test here instead of
// crashing it further on.
const ProfileView& profile(const EffectiveProfiles& eff, const std::string& id) {
    const ProfileView* p = eff.find(id);
    if (!p) throw std::runtime_error("no profile " + id);
    return *p;
}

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
        for (const auto& p : eff.profiles) {
            if (p.allowed) allowed.push_back(p.id);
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
    EXPECT_EQ(profile(eff, "official").api_key, "sk-unused");
    EXPECT_EQ(profile(eff, "shared").api_key, " sk-shared ") << "a default key is used as given";
    EXPECT_EQ(profile(eff, "own").api_key, "sk-active");
    EXPECT_EQ(profile(eff, "plain").api_key, "");
    EXPECT_FALSE(profile(eff, "official").has_provider);
    EXPECT_TRUE(profile(eff, "own").has_provider);
    EXPECT_EQ(profile(eff, "own").id, "own");

    EXPECT_EQ(
        profile(eff, "official").providers_block,
        "[model_providers]\n\n[model_providers.codex_local_access]\nname = \"Codex API Service\"\n"
        "base_url = \"http://localhost:49159/v1\"\nwire_api = \"responses\"\n"
        "requires_openai_auth = true\nsupports_websockets = false");
    EXPECT_EQ(
        profile(eff, "own").providers_block,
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
    for (const auto& p : eff.profiles) EXPECT_EQ(p.api_key, "sk-hand") << p.id;
}

TEST_F(EffectiveProfilesTest, EmptyUserKeyLeavesBareBearer) {
    serve({{"own", relay({{"require_user_key", true}})}});
    const auto block = profile(effective(), "own").providers_block;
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
    for (const auto& p : eff.profiles) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"zeta", "official", "alpha"}));
    EXPECT_EQ(eff.notice, "");
    // allowed_roles of the wrong type counts as absent: everybody may use it.
    EXPECT_TRUE(profile(eff, "alpha").allowed);
}

// Every member under its own key, with the reading the program has always
// given it: a mistyped key or a changed fallback shows up in one row here.
TEST(ProfileViewTest, EachMemberReadsLeniently) {
    using Form = EntryText::Form;
    const std::pair<const char*, EntryText ProfileView::*> texts[] = {
        {"name", &ProfileView::name},
        {"desc", &ProfileView::desc},
        {"badge", &ProfileView::badge},
        {"badge_color", &ProfileView::badge_color},
        {"endpoint", &ProfileView::endpoint},
        {"model", &ProfileView::model},
        {"service_tier", &ProfileView::service_tier}};
    struct TextCase {
        std::optional<Json> value;  // nullopt: the member is absent
        Form form;
        std::string text;
        std::string json;
    } text_cases[] = {
        {std::nullopt, Form::absent, "", ""},
        {Json(nullptr), Form::null, "", ""},
        {Json(""), Form::text, "", ""},
        {Json("Tên ✓"), Form::text, "Tên ✓", ""},
        {Json(5), Form::other, "", "5"},
        {Json(false), Form::other, "", "false"},
        {Json{{"a", "é"}}, Form::other, "", "{\"a\":\"é\"}"},
    };
    for (const auto& [key, member] : texts) {
        for (const auto& c : text_cases) {
            Json entry = {{"unrelated", "x"}};
            if (c.value) entry[key] = *c.value;
            const auto got = read_profile("id", entry).*member;
            const auto shown = c.value ? c.value->dump() : std::string("absent");
            EXPECT_EQ(got.form, c.form) << key << " = " << shown;
            EXPECT_EQ(got.text, c.text) << key << " = " << shown;
            EXPECT_EQ(got.json, c.json) << key << " = " << shown;
        }
    }

    const std::pair<const char*, std::string ProfileView::*> plain[] = {
        {"default_api_key", &ProfileView::default_api_key},
        {"api_key", &ProfileView::api_key},
        {"providers_block", &ProfileView::providers_block}};
    for (const auto& [key, member] : plain) {
        EXPECT_EQ(read_profile("id", Json::object()).*member, "") << key;
        EXPECT_EQ(read_profile("id", {{key, nullptr}}).*member, "") << key;
        EXPECT_EQ(read_profile("id", {{key, 7}}).*member, "") << key;
        EXPECT_EQ(read_profile("id", {{key, " k "}}).*member, " k ") << key;
    }

    struct Flag {
        const char* key;
        bool ProfileView::*member;
        bool when_absent;
    } flags[] = {{"enabled", &ProfileView::enabled, true},
                 {"is_allowed", &ProfileView::allowed, true},
                 {"has_provider", &ProfileView::has_provider, false}};
    const std::pair<Json, bool> flag_cases[] = {
        {nullptr, false}, {false, false}, {0, false},   {"", false},       {Json::array(), false},
        {true, true},     {1, true},      {"no", true}, {{{"a", 1}}, true}};
    for (const auto& f : flags) {
        EXPECT_EQ(read_profile("id", Json::object()).*f.member, f.when_absent) << f.key;
        for (const auto& [value, expected] : flag_cases) {
            EXPECT_EQ(read_profile("id", {{f.key, value}}).*f.member, expected)
                << f.key << " = " << value.dump();
        }
    }

    // The id is the catalogue's key, never the entry's own member.
    EXPECT_EQ(read_profile("key", {{"id", "other"}}).id, "key");
    const auto odd = read_profile("x", Json("not an entry"));
    EXPECT_EQ(odd.name.form, Form::absent);
    EXPECT_TRUE(odd.enabled);
    EXPECT_TRUE(odd.allowed);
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
    EXPECT_TRUE(eff.find("vip")->allowed);
    EXPECT_EQ(eff.find("vip")->api_key, "sk-admin");
    const auto fetches = tool.requests_to("/api/sync/config");
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_TRUE(fetches[0].has_header("Authorization"));
}

}  // namespace
}  // namespace vexaro
