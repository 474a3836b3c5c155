// The real Codex agent (its command line, pinned in package-lock.json and
// installed by scripts/setup.sh --test) reads what Vexaro wrote. It runs in
// a network namespace of its own (unshare -rn), so nothing it tries reaches
// past the machine; a missing agent or namespace fails the tests.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/session.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/preferences.h"
#include "common/settings.h"
#include "official/official_auth.h"
#include "ops/account_actions.h"
#include "ops/backups.h"
#include "ops/doctor.h"
#include "ops/linked_homes.h"
#include "platform/platform.h"
#include "support/encoding.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;

// A lived-in configuration: an MCP server the agent must keep listing, a
// trusted project, and a provider of the user's own that the switch replaces.
constexpr const char* kFixtureConfig = R"TOML(# Codex Configuration
model = "gpt-5"
approval_policy = "on-request"

[mcp_servers.fixture_docs]
command = "/bin/true"
args = ["--serve"]

[model_providers.mine]
name = "Mine"
base_url = "http://localhost:8080/v1"

[projects."/home/me/src"]
trust_level = "trusted"
)TOML";

// Each test follows the same path: Vexaro's own functions write into the sandbox, then codex()
// starts the real command line there and its reply is the verdict. The fixture's shared checks
// assume config.toml still lists the MCP server and trusted project of kFixtureConfig.
class RealAgentTest : public test::ToolServerTest {
  protected:
    // The base SetUp comes first because the tool server and sandbox are used right after it. A
    // failed ASSERT here is fatal, so GoogleTest skips the test body and no test runs without the
    // agent or its namespace.
    void SetUp() override {
        ToolServerTest::SetUp();
        // The three profiles differ in where their credential comes from: official has no endpoint
        // and uses the account sign-in, relay carries a shared default_api_key, and own sets
        // require_user_key and has no default, so a key must be stored before switching to it.
        tool.set_catalogue(Json::parse(R"JSON({"servers": {
            "official": {"name": "ChatGPT Gốc (OAuth)", "model": "gpt-5.6-terra", "service_tier": "default"},
            "relay": {"name": "Relay Chung", "endpoint": "https://relay.example.invalid/v1", "model": "gpt-5.5",
                      "service_tier": "fast", "default_api_key": "sk-shared-0123456789",
                      "allowed_roles": ["public"]},
            "own": {"name": "Relay Riêng", "endpoint": "https://own.example.invalid/v1", "model": "gpt-5.6",
                    "service_tier": "priority", "require_user_key": true, "allowed_roles": ["public"]}
        }})JSON"));
        sandbox.write("config.toml", kFixtureConfig);
        ASSERT_TRUE(fs::exists(VEXARO_CODEX_CLI))
            << "the Codex command line is missing at " << VEXARO_CODEX_CLI
            << "; run scripts/setup.sh --test";
        // Running plain `true` under unshare separates the two causes of failure: a non-zero exit
        // here can only mean the namespace was refused, not that the agent went wrong.
        const auto probe = platform::run_process({"unshare", "-rn", "true"}, true);
        ASSERT_EQ(probe.exit_code, 0) << "cannot give the agent a network namespace of its own "
                                         "(unshare -rn): "
                                      << probe.output;
    }

    // Runs the agent, input on its standard input. Standard error, where it
    // warns about the sandbox's CODEX_HOME under the temporary directory,
    // goes to a file unless `with_errors` asks for it in the output.
    platform::ProcessResult codex(const std::vector<std::string>& args,
                                  const std::string& input = "", bool with_errors = false) {
        // The file is opened for appending, so errors() can show what every earlier run of the
        // same test wrote, not just the last one.
        const std::string errors_to =
            with_errors ? "2>&1" : "2>>'" + (sandbox.root() / "codex.err").string() + "'";
        // After `sh -c script`, the next word becomes $0 and the one after it $1, so $0 is the
        // agent's path and $1 the input. The shift drops the input and leaves "$@" as exactly the
        // agent's arguments, each still one word. printf '%s' adds no newline, and the pipeline's
        // exit code is that of its last command, the agent's side.
        std::vector<std::string> argv = {
            "/bin/sh", "-c",
            "input=\"$1\"; shift; printf '%s' \"$input\" | unshare -rn \"$0\" \"$@\" " + errors_to,
            VEXARO_CODEX_CLI, input};
        argv.insert(argv.end(), args.begin(), args.end());
        return platform::run_process(argv, true);
    }

    // The agent's own verdict on the configuration, and its MCP servers.
    void expect_agent_accepts_config(const std::string& step) {
        // The trace puts the step's name into each failure below, since several steps of one test
        // call this helper. A failed ASSERT returns from the helper only; the calling test carries
        // on with its next line.
        SCOPED_TRACE(step);
        const auto doctor = codex({"doctor", "--json"});
        const auto report = parse_json(doctor.output);
        ASSERT_TRUE(report && report->is_object()) << doctor.output << errors();
        const auto& checks = (*report)["checks"];
        for (const char* check : {"config.load", "mcp.config"}) {
            // checks is a read-only reference, so a missing member could not be created by
            // indexing it; contains has to be asked before checks[check] is read.
            ASSERT_TRUE(checks.contains(check)) << check << "\n" << doctor.output;
            EXPECT_EQ(text_member(checks[check], "status"), "ok")
                << check << ": " << checks[check].dump(2) << "\n"
                << config();
        }
        const auto mcp = codex({"mcp", "list", "--json"});
        EXPECT_EQ(mcp.exit_code, 0) << mcp.output << errors();
        const auto servers = parse_json(mcp.output);
        ASSERT_TRUE(servers && servers->is_array()) << mcp.output << errors();
        // Exactly one server means the switch neither dropped the user's entry nor added one of
        // its own. The size is asserted before element 0 is read.
        ASSERT_EQ(servers->size(), 1u) << mcp.output;
        EXPECT_EQ(text_member((*servers)[0], "name"), "fixture_docs");
        // The search text spans both lines, so the trust setting must still sit directly under its
        // own table header, not merely somewhere in the file.
        EXPECT_NE(config().find("[projects.\"/home/me/src\"]\ntrust_level = \"trusted\""),
                  std::string::npos);
    }

    // A missing file reads as empty text, so a search in it fails as an ordinary expectation with
    // no exception thrown.
    std::string config() const { return sandbox.read("config.toml").value_or(""); }
    std::string errors() const {
        return "\nstderr: " + test::read_bytes(sandbox.root() / "codex.err");
    }
};

// The steps build on each other: every switch rewrites the file the previous one left, so
// replacing Vexaro's own earlier output is covered as well as replacing the user's provider. The
// untouched fixture goes first, so a later refusal can be laid to what was written.
TEST_F(RealAgentTest, AgentLoadsEveryConfigurationVexaroWrites) {
    expect_agent_accepts_config("the fixture itself");

    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "official"));
    expect_agent_accepts_config("official");

    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    // Without this check the agent could approve a file the switch had left unchanged, and the
    // step would prove nothing about the relay's settings.
    ASSERT_NE(config().find("Bearer sk-shared-0123456789"), std::string::npos);
    expect_agent_accepts_config("relay with the shared key");

    // The key is stored before the switch because the own profile demands a user key and the
    // catalogue offers none for it.
    ZentavoSession::set_manual_key("sk-user-own-key-42");
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "own"));
    ASSERT_NE(config().find("Bearer sk-user-own-key-42"), std::string::npos);
    expect_agent_accepts_config("relay with the user's key");

    // The quotes in the key would end a TOML string early if copied as they are.
    // sk-replaced-"quoted"-key must therefore reach the file with a backslash before each quote,
    // and the agent must still load it.
    ASSERT_TRUE(update_api_key_in_config("sk-replaced-\"quoted\"-key", /*auto_restart=*/true));
    ASSERT_NE(config().find("sk-replaced-\\\"quoted\\\"-key"), std::string::npos) << config();
    expect_agent_accepts_config("after a key replacement");
}

// A linked home is written for an agent of its own: pointed at it, the agent
// loads what the switch wrote there.
TEST_F(RealAgentTest, AgentLoadsALinkedHomesConfiguration) {
    const auto linked = sandbox.root() / "linked-home";
    fs::create_directories(linked);
    // Its MCP server has a name of its own, so the listing shows which file the agent read.
    std::string fixture = kFixtureConfig;
    // 12 is the length of fixture_docs. If the fixture's server were renamed, find would return
    // npos and replace would throw std::out_of_range, so the test cannot go on with an unchanged
    // name.
    fixture.replace(fixture.find("fixture_docs"), 12, "linked_docs");
    test::write_bytes(linked / "config.toml", fixture);
    ASSERT_TRUE(add_linked_home(linked.string()));
    const auto outcomes = switch_profile_everywhere(RemoteConfigManager::fetch_effective_profiles(),
                                                    "relay", /*auto_restart=*/false);
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].done) << outcomes[0].error;
    const auto written = test::read_bytes(linked / "config.toml");
    ASSERT_NE(written.find("Bearer sk-shared-0123456789"), std::string::npos) << written;

    // CODEX_HOME moves only after the switch. Set earlier, the linked directory would be Vexaro's
    // main home and the test would no longer show that a linked one gets written.
    sandbox.set_env("CODEX_HOME", linked.string());
    const auto doctor = codex({"doctor", "--json"});
    const auto report = parse_json(doctor.output);
    ASSERT_TRUE(report && report->is_object()) << doctor.output << errors();
    EXPECT_EQ(text_member((*report)["checks"]["config.load"], "status"), "ok") << doctor.output;
    // expect_agent_accepts_config cannot serve here: it expects fixture_docs and reads the
    // sandbox's own config.toml.
    const auto mcp = codex({"mcp", "list", "--json"});
    const auto servers = parse_json(mcp.output);
    ASSERT_TRUE(servers && servers->is_array() && servers->size() == 1u) << mcp.output << errors();
    EXPECT_EQ(text_member((*servers)[0], "name"), "linked_docs");
}

// The agent's auth.json is saved, replaced by another sign-in and swapped back, and the agent is
// then asked who is signed in. It thus judges a file that Vexaro put back, not the one it wrote
// itself.
TEST_F(RealAgentTest, SwapToASavedApiKeySignInIsTheAgentsSignIn) {
    sandbox.set_env("USERNAME", "tester");
    sandbox.set_env("COMPUTERNAME", "box");
    // The agent makes the API-key sign-in itself; Vexaro saves it.
    const auto login = codex({"login", "--with-api-key"}, "sk-test-api-key-9876543210");
    ASSERT_EQ(login.exit_code, 0) << login.output << errors();
    // The returned id is the handle for the swap below, so it must be kept before auth.json is
    // overwritten.
    const auto api_key_id = OfficialAuthManager::sync_with_current_auth_file();
    ASSERT_TRUE(api_key_id);

    // A ChatGPT sign-in takes its place.
    Json claims = Json::object();
    claims["email"] = "me@example.com";
    Json doc = Json::object();
    doc["OPENAI_API_KEY"] = nullptr;
    doc["tokens"] = Json::object();
    // An id token is three parts joined by dots: header, claims, signature. Only the first two are
    // encoded JSON here; the e-mail sits in the claims.
    doc["tokens"]["id_token"] =
        test::base64url(R"({"alg":"none"})") + "." + test::base64url(claims.dump()) + ".sig";
    doc["tokens"]["access_token"] = "at";
    doc["tokens"]["refresh_token"] = "rt";
    doc["tokens"]["account_id"] = "acct";
    sandbox.write("auth.json", dump_pretty(doc));
    // This sync also has to happen before the swap: it registers the new sign-in, and the
    // differing id shows that it was not mistaken for the saved API key.
    ASSERT_NE(OfficialAuthManager::sync_with_current_auth_file(), api_key_id);

    ASSERT_NO_THROW(swap_account(*api_key_id));
    const auto status = codex({"login", "status"}, "", /*with_errors=*/true);
    EXPECT_EQ(status.exit_code, 0) << status.output;
    // The agent masks the key, keeping its first eight characters and last five:
    // sk-test-api-key-9876543210 becomes sk-test-***43210. Both ends match only if the saved key
    // came back.
    EXPECT_NE(status.output.find("API key configured - sk-test-***43210"), std::string::npos)
        << status.output;
    expect_agent_accepts_config("after the swap");
}

// Number 1 is the newest backup, and a restore first saves the file it replaces. Restoring 1 twice
// therefore goes from relay to fixture and back to relay.
TEST_F(RealAgentTest, AfterARestoreTheAgentReadsTheRestoredConfiguration) {
    // The model and provider the agent itself says it loaded.
    const auto loaded = [&](const std::string& step) {
        const auto doctor = codex({"doctor", "--json"});
        const auto report = parse_json(doctor.output);
        // ASSERT returns no value, so it cannot be used in a lambda that returns a string. The
        // expectation records the failure and the empty string lets the caller's comparison run.
        EXPECT_TRUE(report && report->is_object()) << step << doctor.output << errors();
        if (!report || !report->is_object()) return std::string();
        const auto& details = (*report)["checks"]["config.load"]["details"];
        return text_member(details, "model") + " / " + text_member(details, "model provider");
    };
    // The baseline is taken from the agent because the fixture names a model but no
    // model_provider; the second half is whatever the agent falls back to.
    const auto fixture = loaded("the fixture");
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    EXPECT_EQ(loaded("relay"), "gpt-5.5 / morvane");
    // If both configurations looked alike to the agent, the comparison after the restore would
    // pass whether or not anything was restored.
    ASSERT_NE(fixture, loaded("relay"));

    restore_backup(1);
    EXPECT_EQ(config(), kFixtureConfig);
    EXPECT_EQ(loaded("restored"), fixture);
    expect_agent_accepts_config("restored");

    restore_backup(1);  // the undo of the restore
    EXPECT_EQ(loaded("restore undone"), "gpt-5.5 / morvane");
}

// The health check's verdict on config.toml against the agent's own: a
// fault exactly where the agent refuses to load the file.
TEST_F(RealAgentTest, HealthCheckFaultsExactlyWhereTheAgentRefusesTheConfiguration) {
    // The result is one dotted key of 301 parts: the first a plus 300 more.
    std::string deep = "a";
    for (int i = 0; i < 300; ++i) deep += ".a";
    // The text ends inside [model_providers.x], so a line appended to it becomes a member of that
    // table: adding wire_api = 5 sets it for provider x, the one in use.
    const std::string provider = "model_provider = \"x\"\n[model_providers.x]\nname = \"X\"\n";
    // No expected verdict stands beside a case, because the agent's exit code supplies it. A new
    // case needs only a name for the trace and the file's text.
    const struct {
        const char* what;
        std::string config;
    } cases[] = {
        {"the fixture", kFixtureConfig},
        {"a relay as Vexaro writes it",
         "model = \"gpt-5.5\"\nmodel_provider = \"morvane\"\nservice_tier = \"fast\"\n\n" +
             managed_providers_block("https://relay.example.invalid/v1", "Relay", "sk-x") + "\n"},
        {"byte-order mark", "\xEF\xBB\xBFmodel = \"gpt-5\"\n"},
        {"duplicate key", "model = \"a\"\nmodel = \"b\"\n"},
        {"duplicate table", "[projects.a]\n[projects.a]\n"},
        {"not TOML", "model = \n"},
        {"nested too deeply", deep + " = 1\n"},
        {"wire_api responses", provider + "wire_api = \"responses\"\n"},
        {"wire_api chat", provider + "wire_api = \"chat\"\n"},
        {"wire_api of an unused provider",
         "[model_providers.y]\nname = \"Y\"\nwire_api = \"chat\"\n"},
        {"wire_api not a string", provider + "wire_api = 5\n"},
        {"undefined profile", "profile = \"zz\"\n"},
        {"defined profile", "profile = \"zz\"\n[profiles.zz]\nmodel = \"m\"\n"},
        {"a profile table alone", "[profiles.zz]\nmodel = \"m\"\n"},
        {"model_provider a number", "model_provider = 5\n"},
        {"model_provider without its table", "model_provider = \"nope\"\n"},
        {"built-in provider", "model_provider = \"ollama\"\n"},
        {"profile true", "profile = true\n"},
        {"credential store a number", "cli_auth_credentials_store = 1\n"},
        {"credential store an unknown word", "cli_auth_credentials_store = \"vault\"\n"},
        {"credential store file", "cli_auth_credentials_store = \"file\"\n"},
        {"model a number", "model = 5\n"},
        {"service_tier a list", "service_tier = [\"fast\"]\n"},
        {"provider entry not a table", "[model_providers]\nx = 5\n"},
        {"provider base_url a number", provider + "base_url = 5\n"},
        {"profiles not a table", "profiles = 5\n"},
        {"reserved id openai", "[model_providers.openai]\nname = \"X\"\n"},
        {"reserved id lmstudio", "[model_providers.lmstudio]\nname = \"X\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox.write("config.toml", c.config);
        // Listing features makes the agent load config.toml, and its exit code tells whether it
        // could. Standard error is merged in so that the reason shows in the failure message.
        const auto agent = codex({"features", "list"}, "", /*with_errors=*/true);
        const bool agent_refuses = agent.exit_code != 0;
        const auto report = run_doctor();
        // The comparison works both ways: a refusal the health check misses fails, and so does a
        // fault on a file the agent loads. faults() covers the whole report, so the rest of the
        // sandbox must give no fault either.
        EXPECT_EQ(report.faults() > 0, agent_refuses)
            << "the agent says (exit " << agent.exit_code << "): " << agent.output.substr(0, 400)
            << "\nthe health check says:\n"
            << doctor_report_text(report);
    }
}

}  // namespace
}  // namespace vexaro
