/*
 * Checks what happens at startup when the active configuration and the catalogue no longer agree.
 * SetUp offers a relay and switches to it; a test then changes the catalogue, the configuration or
 * the session and runs the synchronisation on freshly fetched profiles. The result has three
 * parts: the configuration after any reset, an optional reset report, and whether the session
 * changed. An empty report means no reset was called for, while a report whose reset flag is false
 * means one was tried and failed.
 */
#include <gtest/gtest.h>

#include "account/session.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "ops/startup_sync.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::ToolServerTest;

class StartupSyncTest : public ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        serve(Json::object());
        ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
        // Drops the requests made while setting up, so that the tool server's record starts empty
        // for the test body.
        tool.clear_requests();
    }
    // The catalogue: official plus "relay" with the given extra members (or none at all).
    void serve(const Json& relay_extra, bool with_relay = true, bool with_official = true) {
        Json servers = Json::object();
        if (with_official)
            servers["official"] = {{"name", "Gốc"}, {"model", "m0"}, {"service_tier", "default"}};
        if (with_relay) {
            Json relay = {{"name", "Relay Chung"},
                          {"endpoint", "https://relay.example/v1"},
                          {"model", "m1"},
                          {"service_tier", "fast"},
                          {"default_api_key", "sk-relay"}};
            // The extras are applied last, so they can replace a default member as well as add
            // one: {"enabled": false} turns the relay off and leaves its name and endpoint as they
            // were.
            for (auto& [k, v] : relay_extra.items()) relay[k] = v;
            servers["relay"] = relay;
        }
        tool.set_catalogue({{"servers", servers}});
    }
    std::string config() const { return sandbox.read("config.toml").value_or(""); }
};

TEST_F(StartupSyncTest, WithdrawnProfilesAreTakenBack) {
    struct Case {
        Json relay_extra;
        bool keep_relay;
        const char* reason;
    } cases[] = {
        {{{"enabled", false}}, true, "Server 'Relay Chung' hiện đang bảo trì hoặc tạm đóng."},
        {{{"is_allowed", false}},
         true,
         "Tài khoản của bạn đã bị thu hồi quyền truy cập server 'Relay Chung' (yêu cầu "
         "VIP/Admin)."},
        {Json::object(), false,
         "Server 'Relay Chung' hiện đã bị ẩn hoặc không còn trong danh sách được cấp phép cho "
         "bạn."},
    };
    for (const auto& c : cases) {
        // The previous round ended on official, so the relay must be offered and chosen again.
        // Without this, later rounds would have no active relay to take back.
        serve(Json::object());
        ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
        // The catalogue changes only after the switch, which leaves the configuration pointing at
        // a relay that has since been turned off, forbidden or removed.
        serve(c.relay_extra, c.keep_relay);
        const auto [cfg, reset, session_changed] =
            sync_with_codex_on_startup(RemoteConfigManager::fetch_effective_profiles());
        ASSERT_TRUE(reset.has_value()) << c.reason;
        EXPECT_TRUE(reset->reset);
        EXPECT_EQ(reset->reason, c.reason);
        EXPECT_EQ(reset->old_name, "Relay Chung");
        EXPECT_TRUE(cfg.is_official) << "the returned configuration reflects the reset";
        EXPECT_NE(sandbox.log_text().find(
                      std::string("[INFO] Auto-Reset: Đã reset về official do ") + c.reason),
                  std::string::npos);
    }
}

TEST_F(StartupSyncTest, UnmanagedCustomProviderIsLeftAlone) {
    sandbox.write("config.toml",
                  "model_provider = \"mine\"\nbase_url = \"https://my.example/v1\"\n");
    // The provider "mine" matches neither a catalogue entry nor a managed domain, so there is no
    // report at all and the file keeps its exact text.
    EXPECT_FALSE(enforce_active_provider_permission(RemoteConfigManager::fetch_effective_profiles())
                     .has_value());
    EXPECT_EQ(config(), "model_provider = \"mine\"\nbase_url = \"https://my.example/v1\"\n");
}

TEST_F(StartupSyncTest, ManagedDomainMarkerCountsInAnyCase) {
    // The second domain, "maker.test", must match the host "API.Maker.TEST" in spite of its
    // capitals. Nothing in the catalogue has this address, so the report names the old provider by
    // its URL, in lower case.
    sandbox.set_env("VEXARO_MANAGED_DOMAINS", "zentavo.test,maker.test");
    sandbox.write("config.toml",
                  "model_provider = \"mine\"\nbase_url = \"https://API.Maker.TEST/v1\"\n");
    const auto reset =
        enforce_active_provider_permission(RemoteConfigManager::fetch_effective_profiles());
    ASSERT_TRUE(reset.has_value());
    EXPECT_TRUE(reset->reset);
    EXPECT_EQ(reset->old_name, "https://api.maker.test/v1");
}

TEST_F(StartupSyncTest, FailedResetIsReportedAndChangesNothing) {
    // With official missing from the catalogue, the withdrawn relay has no profile to fall back
    // to. The report is still present but carries an error, and the configuration stays on the
    // relay.
    serve({{"enabled", false}}, true, /*with_official=*/false);
    const auto before = config();
    const auto [cfg, reset, session_changed] =
        sync_with_codex_on_startup(RemoteConfigManager::fetch_effective_profiles());
    ASSERT_TRUE(reset.has_value());
    EXPECT_FALSE(reset->reset);
    EXPECT_EQ(reset->error, "Profile không hợp lệ hoặc đã bị tắt trên server: official");
    EXPECT_EQ(config(), before);
    EXPECT_NE(
        sandbox.log_text().find("[ERROR] Lỗi khi reset profile về mặc định: Profile không hợp lệ"),
        std::string::npos);
}

TEST_F(StartupSyncTest, ConfigurationKeyBecomesTheActiveKeyUnlessManualOrShared) {
    // The relay's shared key (its default_api_key) is nobody's own key.
    auto signed_in = ZentavoSession::default_record();
    // The configuration holds "sk-relay" at this point, which is the relay's shared key, so it
    // must not replace the user's own "sk-mine" in the session.
    signed_in["active_token_key"] = "sk-mine";
    ZentavoSession::save(signed_in);
    EXPECT_FALSE(sync_with_codex_on_startup(RemoteConfigManager::fetch_effective_profiles())
                     .session_changed);
    EXPECT_EQ(ZentavoSession::load()["active_token_key"], "sk-mine");

    ZentavoSession::save(ZentavoSession::default_record());
    // Now the configuration holds a key that is not the relay's default while the session has
    // none, so the first run copies "sk-typed" into active_token_key. The second run finds them
    // equal and reports no change.
    ASSERT_TRUE(update_api_key_in_config("sk-typed"));
    EXPECT_TRUE(sync_with_codex_on_startup(RemoteConfigManager::fetch_effective_profiles())
                    .session_changed);
    EXPECT_EQ(ZentavoSession::load()["active_token_key"], "sk-typed");
    EXPECT_FALSE(
        sync_with_codex_on_startup(RemoteConfigManager::fetch_effective_profiles()).session_changed)
        << "the key is already the session's";

    auto record = ZentavoSession::default_record();
    // A manual key blocks the copy: the configuration still holds "sk-typed", yet the whole record
    // must come back unchanged, with active_token_key still empty.
    record["manual_token_key"] = "sk-hand";
    ZentavoSession::save(record);
    EXPECT_FALSE(sync_with_codex_on_startup(RemoteConfigManager::fetch_effective_profiles())
                     .session_changed);
    EXPECT_EQ(ZentavoSession::load(), record);
}

TEST_F(StartupSyncTest, SynchronisationAsksNothingBeyondTheSnapshot) {
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "official"));
    const auto effective = RemoteConfigManager::fetch_effective_profiles();
    // Clearing after the fetch means that whatever the server records from here on comes from the
    // synchronisation itself, which must work from the snapshot alone.
    tool.clear_requests();
    const auto [cfg, reset, session_changed] = sync_with_codex_on_startup(effective);
    EXPECT_FALSE(reset.has_value());
    EXPECT_TRUE(tool.requests().empty());
    EXPECT_FALSE(sandbox.read("official_accounts.json")) << "no auth.json: nothing recorded";
}

}  // namespace
}  // namespace vexaro
