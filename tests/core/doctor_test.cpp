#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <unistd.h>

#include "codex/backup_history.h"
#include "common/json_file.h"
#include "common/preferences.h"
#include "ops/doctor.h"
#include "platform/path_utf8.h"
#include "profiles/remote_config.h"
#include "support/encoding.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;
using test::ToolServerTest;

std::string jwt(const Json& claims) {
    return test::base64url(R"({"alg":"RS256"})") + "." + test::base64url(claims.dump()) + ".c2ln";
}

std::string signed_in_auth() {
    Json doc = Json::object();
    doc["OPENAI_API_KEY"] = nullptr;
    doc["tokens"] = {{"id_token", jwt({{"email", "an@example.test"}, {"name", "An"}})},
                     {"access_token", "at"},
                     {"refresh_token", "rt"}};
    return dump_pretty(doc);
}

const char* level_name(const DoctorReport& report, const std::string& id) {
    const auto* check = report.find(id);
    return check ? check_level_name(check->level) : "absent";
}

class DoctorTest : public ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        sandbox.add_stub("codex", "echo 'codex-cli 9.8.7'");
    }

    void write_private(const std::string& name, const std::string& bytes,
                       fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
        sandbox.write(name, bytes);
        fs::permissions(sandbox.codex_dir() / name, mode);
    }

    static DoctorReport run() {
        DoctorOptions options;
        options.agent_time_limit = std::chrono::seconds(60);
        return run_doctor(options);
    }

    std::string relay_config(const std::string& endpoint_suffix) const {
        const auto endpoint = "https://127.0.0.1:9" + endpoint_suffix;
        return "model = \"gpt-5.5\"\nmodel_provider = \"morvane\"\n\n" +
               managed_providers_block(endpoint, "Relay", "sk-test") + "\n";
    }
};

// Broken configurations and sign-ins, each with the checks it must trip.
TEST_F(DoctorTest, BrokenFilesGiveTheirChecks) {
    struct Case {
        const char* what;
        std::optional<std::string> config;
        std::optional<std::string> auth;
        std::map<std::string, std::string> expected;  // id -> level, "absent" when not run
    };
    const std::string relay = relay_config("/v1");
    const Case cases[] = {
        {"nothing yet",
         std::nullopt,
         std::nullopt,
         {{"config.file", "ok"},
          {"config.active_profile", "ok"},
          {"auth.file", "warning"},
          {"auth.store", "ok"},
          {"config.syntax", "absent"}}},
        {"a relay written by Vexaro, signed in",
         relay,
         signed_in_auth(),
         {{"config.syntax", "ok"},
          {"config.types", "ok"},
          {"config.model_provider", "ok"},
          {"config.wire_api", "ok"},
          {"config.reserved_provider", "ok"},
          {"config.active_profile", "ok"},
          {"auth.file", "ok"},
          {"auth.permissions", "ok"},
          {"auth.identity", "ok"}}},
        {"byte-order mark",
         "\xEF\xBB\xBFmodel = \"m\"\n",
         std::nullopt,
         {{"config.encoding", "warning"}, {"config.syntax", "ok"}}},
        {"not UTF-8",
         "model = \"\xFF\xFE\"\n",
         std::nullopt,
         {{"config.encoding", "fault"},
          {"config.syntax", "absent"},
          {"config.active_profile", "absent"}}},
        {"duplicate key",
         "model = \"a\"\nmodel = \"b\"\n",
         std::nullopt,
         {{"config.syntax", "fault"}, {"config.model_provider", "absent"}}},
        {"not TOML", "model = \n", std::nullopt, {{"config.syntax", "fault"}}},
        {"provider without table",
         "model_provider = \"nope\"\n",
         std::nullopt,
         {{"config.model_provider", "fault"}, {"config.active_profile", "ok"}}},
        {"built-in provider",
         "model_provider = \"ollama\"\n",
         std::nullopt,
         {{"config.model_provider", "ok"}}},
        {"undefined profile", "profile = \"zz\"\n", std::nullopt, {{"config.profile", "fault"}}},
        {"defined profile",
         "profile = \"zz\"\n[profiles.zz]\nmodel = \"m\"\n",
         std::nullopt,
         {{"config.profile", "fault"}}},
        {"wrongly typed keys read as absent elsewhere",
         "model_provider = 5\nprofile = true\ncli_auth_credentials_store = 1\n",
         std::nullopt,
         {{"config.model_provider", "fault"},
          {"config.profile", "fault"},
          {"auth.store", "fault"},
          {"config.types", "ok"}}},
        {"wrongly typed values and tables",
         "model = 5\n[model_providers]\nx = \"y\"\n[profiles.p]\n",
         std::nullopt,
         {{"config.types", "fault"}, {"config.model_provider", "ok"}}},
        {"unknown credential store",
         "cli_auth_credentials_store = \"vault\"\n",
         std::nullopt,
         {{"auth.store", "fault"}}},
        {"chat wire",
         "model_provider = \"x\"\n[model_providers.x]\nname = \"X\"\nwire_api = \"chat\"\n",
         std::nullopt,
         {{"config.wire_api", "fault"}, {"config.model_provider", "ok"}}},
        {"reserved id",
         "[model_providers.openai]\nname = \"X\"\n",
         std::nullopt,
         {{"config.reserved_provider", "fault"}}},
        {"keyring store",
         "cli_auth_credentials_store = \"keyring\"\n",
         std::nullopt,
         {{"auth.store", "warning"}, {"auth.file", "ok"}}},
        {"auto store",
         "cli_auth_credentials_store = \"auto\"\n",
         signed_in_auth(),
         {{"auth.store", "warning"}}},
        {"auth.json not JSON",
         std::nullopt,
         "{\"tokens\": ",
         {{"auth.file", "fault"}, {"auth.identity", "absent"}}},
        {"auth.json without tokens",
         std::nullopt,
         "{\"tokens\": null}",
         {{"auth.identity", "warning"}}},
        {"API key sign-in",
         std::nullopt,
         "{\"OPENAI_API_KEY\": \"sk-x\"}",
         {{"auth.identity", "ok"}}},
        {"active profile not allowed",
         relay_config("/vip"),
         std::nullopt,
         {{"config.active_profile", "warning"}, {"auth.file", "ok"}}},
    };
    for (const auto& c : cases) {
        fs::remove(sandbox.codex_dir() / "config.toml");
        fs::remove(sandbox.codex_dir() / "auth.json");
        if (c.config) sandbox.write("config.toml", *c.config);
        if (c.auth) write_private("auth.json", *c.auth);

        const auto report = run();
        for (const auto& [id, level] : c.expected) {
            EXPECT_STREQ(level_name(report, id), level.c_str()) << c.what << ": " << id;
        }
        // The doctor looks and never writes the agent's files.
        EXPECT_EQ(sandbox.read("config.toml"), c.config) << c.what;
        const int faults = report.faults();
        EXPECT_EQ(report.to_json()["faults"], faults) << c.what;
    }
}

TEST_F(DoctorTest, DeeplyNestedConfigurationIsAFaultWithItsLine) {
    // Far deeper than the parser's recursion could take: refused before it,
    // and never handed to it again to find the line.
    std::string deep = "model = \"m\"\n\na";
    for (int i = 0; i < 300000; ++i) deep += ".a";
    deep += " = 1\n";
    sandbox.write("config.toml", deep);
    const auto report = run();
    const auto* syntax = report.find("config.syntax");
    ASSERT_NE(syntax, nullptr);
    EXPECT_EQ(syntax->level, CheckLevel::fault);
    EXPECT_EQ(syntax->message.rfind("config.toml không phải TOML hợp lệ (dòng 3): ", 0), 0u)
        << syntax->message;
    EXPECT_STREQ(level_name(report, "auth.store"), "ok");
    EXPECT_EQ(sandbox.read("config.toml"), deep);
}

TEST_F(DoctorTest, WrongTypesAreNamed) {
    sandbox.write("config.toml",
                  "model = 5\nservice_tier = [\"fast\"]\nmodel_providers = { x = 1 }\n");
    const auto report = run();
    const auto* types = report.find("config.types");
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->level, CheckLevel::fault);
    EXPECT_NE(types->message.find("model (số nguyên, cần chuỗi), service_tier (mảng, cần chuỗi), "
                                  "model_providers.x (số nguyên, cần bảng)"),
              std::string::npos)
        << types->message;
}

TEST_F(DoctorTest, NamesTheSignInAndTheActiveProfile) {
    sandbox.write("config.toml", relay_config("/v1"));
    write_private("auth.json", signed_in_auth());
    const auto report = run();
    EXPECT_NE(report.find("auth.identity")->message.find("An (an@example.test)"),
              std::string::npos);
    EXPECT_NE(report.find("config.active_profile")->message.find("relay (Relay Chung)"),
              std::string::npos);
    EXPECT_EQ(report.faults(), 0) << doctor_report_text(report);
}

// With its encrypted store present under "auto" the agent is signed in
// without auth.json, and ignores one that lies beside it.
TEST_F(DoctorTest, EncryptedSignInStoreUnderAutoIsTheSignIn) {
    sandbox.write("config.toml", "cli_auth_credentials_store = \"auto\"\n");
    sandbox.write("secrets/codex_auth.age", "age-encryption.org/v1\n");
    auto report = run();
    EXPECT_STREQ(level_name(report, "auth.file"), "ok") << doctor_report_text(report);
    EXPECT_NE(report.find("auth.file")->message.find("codex_auth.age"), std::string::npos);
    EXPECT_STREQ(level_name(report, "auth.store"), "warning");
    EXPECT_NE(report.find("auth.store")->message.find("codex_auth.age"), std::string::npos);

    write_private("auth.json", signed_in_auth());
    report = run();
    EXPECT_STREQ(level_name(report, "auth.file"), "warning");
    EXPECT_NE(report.find("auth.file")->message.find("Codex không đọc nó"), std::string::npos);

    // Without the store "auto" falls back to auth.json, as the agent does.
    fs::remove_all(sandbox.codex_dir() / "secrets");
    report = run();
    EXPECT_STREQ(level_name(report, "auth.file"), "ok");
    EXPECT_EQ(report.find("auth.store")->message.find("codex_auth.age"), std::string::npos);
}

TEST_F(DoctorTest, LooseModesOfPrivateFilesAreWarned) {
    write_private("auth.json", signed_in_auth(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read);
    write_private("zentavo_session.json", "{}",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    write_private("official_accounts.json", "{}");
    const auto report = run();
    EXPECT_STREQ(level_name(report, "auth.permissions"), "warning");
    const auto* own = report.find("vexaro.file_permissions");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->level, CheckLevel::warning);
    EXPECT_NE(own->message.find("zentavo_session.json"), std::string::npos);
    EXPECT_EQ(own->message.find("official_accounts.json"), std::string::npos);
    EXPECT_EQ(own->message.find("vexaro_backups"), std::string::npos);

    // The history's folder holds copies of sign-ins: open to others, it is told too.
    fs::create_directories(backup_directory());
    fs::permissions(backup_directory(), fs::perms(0755), fs::perm_options::replace);
    const auto again = run();
    own = again.find("vexaro.file_permissions");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->message.find("vexaro_backups"), std::string::npos);
    EXPECT_NE(own->advice.find("chmod 700 \"" + backup_directory().string() + "\""),
              std::string::npos)
        << own->advice;

    // Mode 600 is not enough when the file is another user's (a run under sudo).
    const auto auth = sandbox.codex_dir() / "auth.json";
    fs::permissions(auth, fs::perms(0600), fs::perm_options::replace);
    if (::chown(auth.c_str(), 65534, 65534) != 0) return;  // only root can give a file away
    const auto foreign = run();
    const auto* check = foreign.find("auth.permissions");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->level, CheckLevel::warning);
    EXPECT_NE(check->advice.find("sudo chown \"$USER\""), std::string::npos) << check->advice;
}

// A relay's key sits in config.toml: open to other users, that is told;
// a file without a key is not judged.
TEST_F(DoctorTest, ConfigHoldingAKeyIsCheckedForOtherReaders) {
    const auto config = sandbox.codex_dir() / "config.toml";
    sandbox.write("config.toml", relay_config("/v1"));
    ASSERT_NE(sandbox.read("config.toml")->find("Bearer "), std::string::npos);
    fs::permissions(config, fs::perms(0644), fs::perm_options::replace);
    auto report = run();
    const auto* check = report.find("config.permissions");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->level, CheckLevel::warning);
    EXPECT_EQ(check->message,
              "config.toml đang cho người dùng khác trên máy đọc được, mà file giữ API key.");
    EXPECT_EQ(check->advice, "Chạy chmod 600 \"" + config.string() + "\".");

    fs::permissions(config, fs::perms(0600), fs::perm_options::replace);
    EXPECT_STREQ(level_name(run(), "config.permissions"), "ok");

    sandbox.write("config.toml", "model = \"o3\"\n");
    fs::permissions(config, fs::perms(0644), fs::perm_options::replace);
    EXPECT_EQ(run().find("config.permissions"), std::nullopt);
}

TEST_F(DoctorTest, AgentCommandPresentFailingAbsentOrHanging) {
    auto agent = [] { return *run().find("agent.cli"); };

    auto present = agent();
    EXPECT_EQ(present.level, CheckLevel::ok);
    EXPECT_NE(present.message.find("codex-cli 9.8.7"), std::string::npos);
    ASSERT_EQ(sandbox.calls("codex").size(), 1u);
    EXPECT_EQ(sandbox.calls("codex")[0], std::vector<std::string>{"--version"});

    sandbox.add_stub("codex", "echo 'broken install' >&2; exit 3");
    auto failing = agent();
    EXPECT_EQ(failing.level, CheckLevel::warning);
    EXPECT_NE(failing.message.find("broken install"), std::string::npos);

    // A version check that never answers is cut off at the limit.
    sandbox.add_stub("codex", "sleep 600");
    DoctorOptions quick;
    quick.agent_time_limit = std::chrono::milliseconds(200);
    const auto hanging = *run_doctor(quick).find("agent.cli");
    EXPECT_EQ(hanging.level, CheckLevel::warning);
    EXPECT_NE(hanging.message.find("không trả lời"), std::string::npos);

    fs::remove(sandbox.stub_dir() / "codex");
    sandbox.set_env("PATH", sandbox.stub_dir().string());
    const auto absent = agent();
    EXPECT_EQ(absent.level, CheckLevel::warning);
    EXPECT_NE(absent.message.find("Không tìm thấy lệnh codex"), std::string::npos);
}

TEST_F(DoctorTest, EnvironmentIsNamedButSecretsNeverShown) {
    for (const char* name : {"OPENAI_API_KEY", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                             "http_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) {
        sandbox.set_env(name, std::nullopt);
    }
    auto report = run();
    EXPECT_STREQ(level_name(report, "agent.api_key"), "ok");
    EXPECT_STREQ(level_name(report, "agent.proxy"), "ok");

    sandbox.set_env("OPENAI_API_KEY", "sk-very-secret-value");
    sandbox.set_env("https_proxy", "http://user:hunter2@proxy.example:3128");
    sandbox.set_env("NO_PROXY", "localhost");
    report = run();
    EXPECT_STREQ(level_name(report, "agent.api_key"), "warning");
    const auto* proxy = report.find("agent.proxy");
    EXPECT_EQ(proxy->level, CheckLevel::warning);
    EXPECT_NE(proxy->message.find("https_proxy"), std::string::npos);
    EXPECT_NE(proxy->message.find("NO_PROXY"), std::string::npos);
    const auto shown = report.to_json().dump() + doctor_report_text(report);
    EXPECT_EQ(shown.find("sk-very-secret-value"), std::string::npos);
    EXPECT_EQ(shown.find("hunter2"), std::string::npos);
}

// A mistyped CODEX_HOME: the folder Vexaro reads is not the agent's, however
// many of its own files Vexaro has put there.
TEST_F(DoctorTest, CodexHomeIsJudgedByWhatTheAgentLeavesThere) {
    const auto level = [] { return std::string(level_name(run(), "agent.codex_home")); };

    const auto typo = sandbox.root() / "codx";
    sandbox.set_env("CODEX_HOME", typo.string());
    EXPECT_EQ(level(), "warning");
    EXPECT_EQ(level(), "warning") << "the first run made the folder it checks";
    EXPECT_FALSE(fs::exists(typo)) << "the health check, catalogue cache included, makes nothing";

    // What --status and the window leave behind: only Vexaro's own files.
    for (const char* name : {"config.toml", "server_config_cache.json", "zentavo_session.json",
                             "official_accounts.json", "config.toml.bak_vexaro",
                             ".vexaro_config.lock", ".config.toml.tmp-1234"}) {
        test::write_bytes(typo / name, "{}");
    }
    fs::create_directories(typo / "vexaro_backups");
    EXPECT_EQ(level(), "warning");

    // Any trace of the agent itself: its sign-in, its sessions, its history.
    int homes = 0;
    for (const char* trace : {"auth.json", "sessions/2026/01/01/rollout.jsonl", "history.jsonl"}) {
        const auto home = sandbox.root() / ("codex-" + std::to_string(++homes));
        test::write_bytes(home / "config.toml", "");
        test::write_bytes(home / trace, "{}");
        sandbox.set_env("CODEX_HOME", home.string());
        EXPECT_EQ(level(), "ok") << trace;
    }
}

TEST_F(DoctorTest, ToolServerUpMakesOneRequestEvenWithARelayActive) {
    sandbox.write("config.toml", relay_config("/v1"));
    tool.clear_requests();
    const auto report = run();
    EXPECT_EQ(tool.requests_to("/api/sync/config").size(), 1u);
    EXPECT_STREQ(level_name(report, "vexaro.tool_server"), "ok");
    EXPECT_STREQ(level_name(report, "config.active_profile"), "ok");
}

TEST_F(DoctorTest, ToolServerDownFallsBackToTheCacheAge) {
    make_tool_server_unreachable();
    auto report = run();
    auto* server = report.find("vexaro.tool_server");
    EXPECT_EQ(server->level, CheckLevel::warning);
    EXPECT_NE(server->message.find("Offline"), std::string::npos);

    write_private("server_config_cache.json", test::FakeToolServer::sample_catalogue().dump());
    report = run();
    server = report.find("vexaro.tool_server");
    EXPECT_EQ(server->level, CheckLevel::warning);
    EXPECT_NE(server->message.find("bản lưu lúc"), std::string::npos);
}

TEST_F(DoctorTest, UntrustedCertificateCountsAsUnreachable) {
    // A server whose certificate no trusted authority signed.
    test::FakeToolServer stranger(test::untrusted_pki());
    stranger.start();
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", stranger.base_url());
    const auto report = run();
    EXPECT_STREQ(level_name(report, "vexaro.tool_server"), "warning");
}

TEST_F(DoctorTest, BackupHistoryCountsCopies) {
    EXPECT_NE(run().find("vexaro.backups")->message.find("Chưa có"), std::string::npos);
    sandbox.write("vexaro_backups/20260101T000000000Z-0000.config.toml", "a");
    sandbox.write("vexaro_backups/20260102T000000000Z-0000.auth.json", "b");
    sandbox.write("vexaro_backups/.20260103T000000000Z-0000.config.toml.tmp-1", "c");
    sandbox.write("vexaro_backups/notes.txt", "d");
    const auto report = run();
    const auto* backups = report.find("vexaro.backups");
    EXPECT_EQ(backups->level, CheckLevel::ok);
    EXPECT_EQ(backups->message.rfind("2 bản sao lưu (config.toml: 1, auth.json: 1)", 0), 0u)
        << backups->message;
    EXPECT_NE(backups->message.find("20260102T000000000Z-0000.auth.json"), std::string::npos)
        << backups->message;

    // A folder the history refuses (here a link) is told, not shown as empty.
    fs::rename(backup_directory(), sandbox.root() / "elsewhere");
    fs::create_directory_symlink(sandbox.root() / "elsewhere", backup_directory());
    const auto linked = run();
    backups = linked.find("vexaro.backups");
    EXPECT_EQ(backups->level, CheckLevel::warning);
    EXPECT_TRUE(backups->message.starts_with("Không đọc được thư mục sao lưu "))
        << backups->message;
}

// Each linked home is an item: its profile, a warning when it drifted from
// the main home or cannot be read, and no item at all without linked homes.
TEST_F(DoctorTest, LinkedHomesAreItemsAndADriftIsAWarning) {
    sandbox.write("config.toml", relay_config("/v1"));
    EXPECT_EQ(level_name(run(), "linked_home.1"), std::string("absent"));

    const auto same = sandbox.root() / "same";
    const auto drifted = sandbox.root() / "drifted";
    for (const auto& dir : {same, drifted}) {
        fs::create_directories(dir);
        ASSERT_TRUE(add_linked_home(utf8_of(dir)));
    }
    test::write_bytes(same / "config.toml", relay_config("/v1"));
    test::write_bytes(drifted / "config.toml", "model = \"gpt\"\n");
    ASSERT_TRUE(add_linked_home(utf8_of(sandbox.root() / "gone")));

    const auto report = run();
    EXPECT_EQ(level_name(report, "linked_home.1"), std::string("ok"));
    EXPECT_EQ(report.find("linked_home.1")->message,
              "Thư mục Codex liên kết " + utf8_of(same) + ": profile relay");
    EXPECT_EQ(level_name(report, "linked_home.2"), std::string("warning"));
    EXPECT_EQ(report.find("linked_home.2")->message,
              "Thư mục Codex liên kết " + utf8_of(drifted) +
                  " đang ở profile official, khác thư mục chính (relay)");
    EXPECT_NE(report.find("linked_home.2")->advice.find("vexaro homes remove"), std::string::npos);
    EXPECT_EQ(level_name(report, "linked_home.3"), std::string("warning"));
    EXPECT_NE(report.find("linked_home.3")->message.find("thư mục không tồn tại"),
              std::string::npos);
}

TEST(DoctorReportTest, JsonAndTextCarryEveryCheck) {
    DoctorReport report;
    report.checks = {{"a", CheckLevel::ok, "Tốt", ""},
                     {"b", CheckLevel::warning, "Cẩn thận", "Làm X"},
                     {"c", CheckLevel::fault, "Hỏng", "Sửa Y"}};
    const auto doc = report.to_json();
    EXPECT_EQ(doc["ok"], false);
    EXPECT_EQ(doc["faults"], 1);
    EXPECT_EQ(doc["warnings"], 1);
    ASSERT_EQ(doc["checks"].size(), 3u);
    EXPECT_EQ(doc["checks"][0].dump(), R"({"id":"a","level":"ok","message":"Tốt","advice":null})");
    EXPECT_EQ(doc["checks"][2]["advice"], "Sửa Y");
    const auto text = doctor_report_text(report);
    EXPECT_NE(text.find("❌ Hỏng\n   → Sửa Y"), std::string::npos);
    EXPECT_NE(text.find("1 lỗi, 1 cảnh báo."), std::string::npos);
}

}  // namespace
}  // namespace vexaro
