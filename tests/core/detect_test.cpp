#include <gtest/gtest.h>

#include "account/session.h"
#include "codex/detect.h"
#include "common/json_file.h"

namespace vexaro {
namespace {

// Detection works on a snapshot of the effective profiles: no server, and the
// configuration's text is given, so no file either.
class DetectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        effective = effective_profiles(Json::parse(R"({"servers": {
            "official": {"name": "Gốc", "endpoint": "https://relay-a.example/v1"},
            "a": {"name": "Máy Chủ Á", "endpoint": "https://relay-a.example/v1"},
            "b": {"name": "Relay B", "endpoint": "https://Relay-B.example:8443/api/", "enabled": false},
            "b2": {"name": "Relay B2", "endpoint": "https://relay-b.example:8443/other"},
            "c": {"name": "Relay C", "endpoint": "https://relay-c.example/base/v1/", "is_allowed": false},
            "noend": {"name": "No Endpoint", "endpoint": ""}
        }})"),
                                       ZentavoSession::default_record());
    }
    static std::string config(const std::string& url, const std::string& name = "") {
        std::string text = "model = \"m\"\nmodel_provider = \"morvane\"\n";
        if (!url.empty()) text += "base_url = \"" + url + "\"\n";
        if (!name.empty()) text += "[model_providers.morvane]\nname = \"" + name + "\"\n";
        return text;
    }
    EffectiveProfiles effective;
};

TEST_F(DetectTest, PassesMatchByUrlThenHostThenName) {
    struct Case {
        std::string content;
        const char* expected;
    } cases[] = {
        {config("https://relay-a.example/v1/"), "a"},
        {config("https://relay-a.example"), "a"},             // endpoint carries /v1
        {config("https://relay-c.example/base/"), "c"},       // configured URL lacks /v1
        {config("https://relay-c.example/base/v1/v1"), "c"},  // configured URL adds /v1
        {config("HTTPS://RELAY-A.EXAMPLE/V1"), "a"},
        {config("https://relay-b.example:8443/api"), "b"},  // pass 1 beats an earlier host match
        {config("http://relay-b.example:8443/zzz"), "b"},   // host pass, earliest profile wins
        {config("https://relay-b.example:9999/zzz"), "custom"},   // the port is part of the host
        {config("relay-a.example/x"), "custom"},                  // no scheme: no host pass
        {config("https://elsewhere.example", "máy chủ á"), "a"},  // Unicode lower-casing
        {config("", "RELAY C"), "c"},
        {"model_provider = \"morvane\"\n", "custom"},
        {"model = \"m\"\n", "official"},
        {"model_provider = \"  \"\nbase_url = \"https://relay-a.example/v1\"\n", "official"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_current_profile(effective, c.content), c.expected) << c.content;
    }
}

TEST_F(DetectTest, EmptySnapshotLeavesOnlyOfficialAndCustom) {
    const EffectiveProfiles none;
    EXPECT_EQ(detect_current_profile(none, config("https://relay-a.example/v1")), "custom");
    EXPECT_EQ(detect_current_profile(none, std::string_view("model = \"m\"\n")), "official");
}

}  // namespace
}  // namespace vexaro
