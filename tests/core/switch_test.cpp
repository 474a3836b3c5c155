/*
 * Exercises the rewriting of config.toml when the user switches profile or saves an API key. A
 * switch checks the profile, reads the file, backs it up, rewrites its model, provider and tier
 * lines and its provider tables, and writes the result; the failure tests pin down how far it gets
 * before it stops. Expected values are compared as exact text where layout matters and parsed as
 * TOML where only meaning does. Key saving is tested for quoting and for keeping the configuration
 * and the session in step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <toml++/toml.h>

#include "account/session.h"
#include "codex/config_parser.h"
#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "common/text.h"
#include "ops/account_actions.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;
using test::ToolServerTest;

class SwitchTest : public ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        // "relay" and "other" can be switched to; "off", "vip" and "nomodel" each fail for one
        // reason: turned off, limited to a role, or without a model. The raw string needs its JSON
        // delimiter because "(OAuth)" is followed by a quote, which would end a plain one.
        tool.set_catalogue(Json::parse(R"JSON({"servers": {
            "official": {"name": "ChatGPT Gốc (OAuth)", "model": "gpt-5.6-terra", "service_tier": "default"},
            "relay": {"name": "Relay Chung", "endpoint": "https://relay.example/v1", "model": "gpt-5.5",
                      "service_tier": "fast", "default_api_key": "sk-shared"},
            "other": {"name": "Relay Khác", "endpoint": "https://other.example/v1", "model": "o9",
                      "service_tier": "flex", "default_api_key": "sk-other"},
            "off": {"name": "Relay Tắt", "endpoint": "https://off.example", "model": "m",
                    "service_tier": "t", "enabled": false},
            "vip": {"name": "Relay VIP", "endpoint": "https://vip.example", "model": "m",
                    "service_tier": "t", "allowed_roles": ["vip"]},
            "nomodel": {"name": "Relay Thiếu", "endpoint": "https://nm.example", "service_tier": "t"}
        }})JSON"));
    }
    // A missing file reads as empty text, so a test that has to tell missing from empty must ask
    // the sandbox or the file system directly.
    std::string config() const { return sandbox.read("config.toml").value_or(std::string()); }
    static toml::table parse(const std::string& text) { return toml::parse(text); }
};

// With no file to start from, the three profile lines come first, then a heading comment, then the
// provider tables. The relay's address and key appear in both tables, but only codex_local_access
// asks for OpenAI authentication.
TEST_F(SwitchTest, MissingConfigGetsTheProfileLinesAndBlock) {
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    EXPECT_EQ(
        config(),
        "model = \"gpt-5.5\"\nmodel_provider = \"morvane\"\nservice_tier = \"fast\"\n"
        "# Codex Configuration\n\n[model_providers]\n\n[model_providers.codex_local_access]\n"
        "name = \"Codex API Service\"\nbase_url = \"https://relay.example/v1\"\n"
        "wire_api = \"responses\"\nrequires_openai_auth = true\nsupports_websockets = false\n"
        "http_headers = { Authorization = \"Bearer sk-shared\" }\n\n[model_providers.morvane]\n"
        "name = \"Relay Chung\"\nbase_url = \"https://relay.example/v1\"\nwire_api = "
        "\"responses\"\n"
        "supports_websockets = false\nhttp_headers = { Authorization = \"Bearer sk-shared\" }\n");
    EXPECT_EQ(sandbox.calls("pkill"), (std::vector<std::vector<std::string>>{{"chatgpt"}}));
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "relay");
}

// Configurations as people keep them; each line that no rule touches must survive.
const char* const kRealConfigs[] = {
    R"TOML(# my codex setup
model = "gpt-4o"
model_reasoning_effort = "high"
approval_policy = "on-request"

[mcp_servers.docs]
command = "npx"
args = ["-y", "docs-mcp"]

[model_providers.mine]
name = "Mine"
base_url = "http://localhost:8080/v1"

[mcp_servers.search]  # my search, with "quotes" and a ] in the comment
command = "search-mcp"

[profiles.fast]
model = "gpt-4o-mini"
model_provider = "mine"

[projects."/home/me/src"]
trust_level = "trusted"
)TOML",
    R"TOML(	model  =  "spaced"
model_provider="openai"
service_tier = "flex"
notes = """
line one
line two
"""
[[plugins]]
name = "array tables stay"
[model_providers.old]
base_url = "gone"
[model_providers.older] # a comment after the header
base_url = "gone too"
[tools]
web_search = true
)TOML",
    "model = \"crlf\"\r\nmodel_provider = \"x\"\r\n\r\n[model_providers.x]\r\nname = "
    "\"X\"\r\n[shell]\r\nenv = { A = \"1\" }\r\n",
};

// A table header: "[" ... "]", then optionally blanks and a comment.
std::optional<std::string> header_name(const std::string& line) {
    // A '#' starts a comment here only if no quote comes before it. In "[a] # say \"b\"" the quote
    // comes later, so the line is cut to "[a]"; in "[p.\"/x#1\"]" the quote comes first and the
    // line stays whole. With no quote at all, find gives npos, which is greater than the position
    // of the '#', so the cut is made.
    auto t = trim(line);
    if (const auto hash = t.find('#'); hash != std::string::npos && t.find('"') > hash) {
        t = trim(std::string_view(t).substr(0, hash));
    }
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
    // Only one bracket is taken from each end, so "[[plugins]]" gives "[plugins]". An array of
    // tables therefore never looks like model_providers to the caller.
    return trim(std::string_view(t).substr(1, t.size() - 2));
}

// Tells which lines the rewrite may change, whatever table they stand in. The tests on "model"
// need a blank or an equals sign after it, so "model_reasoning_effort" is not touched, while
// anything that begins with "model_provider" is. On a blank line the search gives npos and the
// erase empties the string, so the answer is false.
bool touched(const std::string& line) {
    std::string t = line;
    t.erase(0, t.find_first_not_of(" \t"));
    return t.starts_with("model =") || t.starts_with("model=") || t.starts_with("model ") ||
           t.starts_with("model_provider") || t.starts_with("service_tier");
}

TEST_F(SwitchTest, RewriteKeepsUntouchedLinesAndStaysValidToml) {
    for (const char* original : kRealConfigs) {
        sandbox.write("config.toml", original);
        ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"))
            << original;
        const auto first = config();
        // Parsing the result also proves that the rewritten file is still valid TOML.
        auto doc = parse(first);
        EXPECT_EQ(doc["model"].value_or(std::string()), "gpt-5.5");
        // The rules ignore tables: the provider and tier lines may sit in a later one.
        EXPECT_NE(first.find("\nmodel_provider = \"morvane\"\n"), std::string::npos);
        EXPECT_NE(first.find("\nservice_tier = \"fast\"\n"), std::string::npos);
        EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "relay");
        EXPECT_EQ(doc["model_providers"]["morvane"]["base_url"].value_or(std::string()),
                  "https://relay.example/v1");
        EXPECT_EQ(
            doc["model_providers"]["codex_local_access"]["http_headers"]["Authorization"].value_or(
                std::string()),
            "Bearer sk-shared");

        // Every line outside the provider tables that no rule rewrites is still there, in order.
        const auto original_text = normalize_newlines(original);
        // Each search starts where the last match ended, so the kept lines must appear in their
        // original order, and a line that occurs twice must be found twice.
        std::size_t at = 0;
        bool in_providers = false;
        std::istringstream lines(original_text);
        for (std::string line; std::getline(lines, line);) {
            if (const auto name = header_name(line)) {
                // The dot matters: "model_providers.mine" belongs to the provider tables, while a
                // table such as "model_providers_x" would not. The flag holds until the next
                // header, so the keys under a provider table are skipped along with it.
                in_providers = *name == "model_providers" || name->starts_with("model_providers.");
                if (in_providers) continue;
            }
            if (in_providers || touched(line) || trim(line).empty()) continue;
            const auto found = first.find(line, at);
            ASSERT_NE(found, std::string::npos) << "lost line: " << line;
            at = found + line.size();
        }
        ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
        EXPECT_EQ(config(), first) << "a second switch to the same profile changes nothing";
    }
}

TEST_F(SwitchTest, SwitchToOfficialDropsProviderLines) {
    sandbox.write("config.toml", kRealConfigs[0]);
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "official"));
    const auto text = config();
    // The search covers the whole file, so it also requires that the line is gone from
    // [profiles.fast], where the sample had "model_provider = \"mine\"". The space before the
    // equals sign keeps the [model_providers] header from matching.
    EXPECT_EQ(text.find("model_provider ="), std::string::npos) << text;
    EXPECT_TRUE(parse_codex_config().is_official);
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "official");
    EXPECT_NE(text.find("base_url = \"http://localhost:49159/v1\"\nwire_api = \"responses\"\n"
                        "requires_openai_auth = true\nsupports_websockets = false\n"),
              std::string::npos);
    // The file must end right after this line, so no http_headers line with the relay's key is
    // left behind.
    EXPECT_TRUE(text.ends_with("supports_websockets = false\n"));
}

// Single-bracket model_providers tables go, even with blanks inside the brackets or a comment
// after them, but the array form [[model_providers]] stays. Any other header ends the removal: if
// "[mcp_servers.docs]  # my docs" or the quoted project name with '#' and ']' were not recognised,
// "t = 7" or "s = 8" would be lost with the table before it. Blank space at both ends of the text
// is trimmed.
TEST(RemoveProviderTables, HeadersDecideWhatGoes) {
    EXPECT_EQ(
        remove_model_providers_section(
            "\n\n a = 1\n[model_providers]\nx = 1\n[model_providers.m] # note\ny = 2\n"
            "[[model_providers]]\nz = 3\n[ model_providers.q ]\nw = 4\n[other]\nv = 5\n"
            "[model_providers.r] # a commented header is a header too\nu = 6\n"
            "[mcp_servers.docs]  # my docs\nt = 7\n[model_providers.s]\n"
            "[projects.\"/home/me/#1]\"] # a \"#\" and a \"]\" in the name\ns = 8\n\n"),
        "a = 1\n[[model_providers]]\nz = 3\n[other]\nv = 5\n[mcp_servers.docs]  # my docs\nt = 7\n"
        "[projects.\"/home/me/#1]\"] # a \"#\" and a \"]\" in the name\ns = 8");
}

TEST_F(SwitchTest, RefusalsChangeNothing) {
    sandbox.write("config.toml", "model = \"keep\"\n");
    struct Case {
        const char* id;
        const char* message;
    } cases[] = {
        {"ghost", "Profile không hợp lệ hoặc đã bị tắt trên server: ghost"},
        {"off", "Server Relay Tắt hiện đang bảo trì hoặc tạm tắt!"},
        {"vip", "Tài khoản của bạn không có quyền sử dụng server: Relay VIP (yêu cầu VIP/Admin)"},
    };
    for (const auto& c : cases) {
        // The exception is caught by hand so that its exact message can be compared; ADD_FAILURE
        // covers the case where nothing is thrown.
        try {
            switch_profile(RemoteConfigManager::fetch_effective_profiles(), c.id);
            ADD_FAILURE() << c.id << " switched";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(config(), "model = \"keep\"\n");
        // Refusal comes before the backup, so a rejected choice cannot overwrite an earlier
        // backup, and the pkill check below shows that no running program is stopped for it.
        EXPECT_FALSE(sandbox.read("config.toml.bak_vexaro"));
    }
    EXPECT_TRUE(sandbox.calls("pkill").empty());
}

TEST_F(SwitchTest, ProfileWithoutModelFailsAfterBackupBeforeWrite) {
    sandbox.write("config.toml", "model = \"keep\"\r\n");
    EXPECT_THROW(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "nomodel"),
                 std::runtime_error);
    EXPECT_EQ(config(), "model = \"keep\"\r\n");
    EXPECT_EQ(sandbox.read("config.toml.bak_vexaro").value(), "model = \"keep\"\r\n");
    EXPECT_EQ(test::mode_of(locations().CONFIG_BACKUP), 0600u);
}

// Tabs and doubled blanks before the equals sign must still match, or a second "model" key would
// be added and make the file invalid. Both model lines are replaced, the one in [profiles.a]
// included; the provider line follows the first and the tier line follows the second.
TEST_F(SwitchTest, OddlySpacedModelLineIsReplacedNotDuplicated) {
    sandbox.write("config.toml", "model\t =\t\"old\"\n[profiles.a]\nmodel  = \"inner\"\n");
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    const auto text = config();
    EXPECT_TRUE(
        text.starts_with("model = \"gpt-5.5\"\nmodel_provider = \"morvane\"\n[profiles.a]\n"
                         "model = \"gpt-5.5\"\nservice_tier = \"fast\"\n"))
        << text;
    EXPECT_NO_THROW(parse(text));
}

// With no top-level model line, the provider and tier lines follow the one inside [profiles.a] and
// nothing is added above it. The replaced line loses its indentation.
TEST_F(SwitchTest, ModelOnlyInLaterTableGetsProviderAndTierThere) {
    sandbox.write("config.toml", "approval = \"x\"\n[profiles.a]\n  model = \"inner\"\n");
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    EXPECT_TRUE(
        config().starts_with("approval = \"x\"\n[profiles.a]\nmodel = \"gpt-5.5\"\n"
                             "model_provider = \"morvane\"\nservice_tier = \"fast\"\n\n"))
        << config();
}

TEST_F(SwitchTest, RewriteThatWouldBreakTomlWritesNothing) {
    // Both keys begin with "model_provider", so both would become the same key.
    const std::string original = "model_provider = \"a\"\nmodel_provider_note = \"b\"\n";
    sandbox.write("config.toml", original);
    try {
        switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay");
        ADD_FAILURE() << "switched";
    } catch (const std::runtime_error& e) {
        // Other failures throw the same type, so the message is searched for "TOML" to show that
        // the validity check stopped the write.
        EXPECT_NE(std::string(e.what()).find("TOML"), std::string::npos) << e.what();
    }
    EXPECT_EQ(config(), original);
    // A file that was broken already is rewritten as asked.
    sandbox.write("config.toml", "this is = = not toml\n");
    EXPECT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
}

// The content must reach the link's target. Replacing the link with a regular file would leave the
// target on the old model and break a setup that keeps its configuration elsewhere. The target's
// mode, read and write for the owner and read for the group, is 0640 and must survive the write.
TEST_F(SwitchTest, WritesThroughSymlinkAndKeepsPermissions) {
    const auto target = sandbox.root() / "dotfiles" / "config.toml";
    test::write_bytes(target, "model = \"old\"\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_directories(sandbox.codex_dir());
    fs::create_symlink(target, locations().CONFIG_PATH);
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    EXPECT_TRUE(fs::is_symlink(locations().CONFIG_PATH));
    EXPECT_TRUE(test::read_bytes(target).starts_with("model = \"gpt-5.5\"\n"));
    EXPECT_EQ(test::mode_of(target), 0640u);
}

TEST_F(SwitchTest, OldTemporariesOfKilledWritesAreTidiedAway) {
    fs::create_directories(sandbox.codex_dir());
    const auto dir = sandbox.codex_dir();
    const auto stale = dir / ".config.toml.tmp-Ab12Cd";
    const auto live = dir / ".config.toml.tmp-Xy34Zw";  // another process, mid-write
    const auto other = dir / ".auth.json.tmp-Qq11Rr";
    for (const auto& p : {stale, live, other}) test::write_bytes(p, "model = \"half");
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Age is what sets "stale" apart from "live": both names belong to config.toml, but only the
    // first is dated an hour back. "other" is just as old but belongs to auth.json, so age alone
    // is not enough for removal.
    fs::last_write_time(stale, hour_ago);
    fs::last_write_time(other, hour_ago);
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other)) << "only the written file's own temporaries go";
    EXPECT_TRUE(config().starts_with("model = \"gpt-5.5\"\n"));
}

TEST_F(SwitchTest, UnreadableConfigStopsBeforeTheBackup) {
    // A directory opens like a file on POSIX and fails only when read.
    fs::create_directories(locations().CONFIG_PATH);
    // An earlier backup is put in place first, to show that a failed read leaves the last good
    // copy alone.
    sandbox.write("config.toml.bak_vexaro", "model = \"earlier\"\n");
    EXPECT_THROW(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"),
                 FileReadError);
    EXPECT_THROW(update_api_key_in_config("sk-x"), FileReadError);
    EXPECT_THROW(parse_codex_config(), FileReadError);
    EXPECT_EQ(sandbox.read("config.toml.bak_vexaro").value(), "model = \"earlier\"\n");
    EXPECT_TRUE(sandbox.calls("pkill").empty());
}

TEST_F(SwitchTest, DeeplyNestedTomlNeverCrashes) {
    // Joins n copies of part with sep between them: repeat("a", ".", 3) gives "a.a.a". The first
    // copy is put in before the loop, so n below 1 still gives one.
    auto repeat = [](std::string_view part, std::string_view sep, int n) {
        std::string out(part);
        for (int i = 1; i < n; ++i) (out += sep) += part;
        return out;
    };
    const std::string provider =
        "[model_providers.morvane]\nname = \"Relay Chung\"\n"
        "base_url = \"https://relay.example/v1\"\n"
        "http_headers = { Authorization = \"Bearer sk-old\" }\n";
    // A long dotted key, a long dotted header, and arrays and inline tables opened 50000 deep and
    // not closed. A parser that recurses once for each level could run out of stack on these,
    // which would end the whole process instead of failing one test.
    const std::string deep[] = {
        repeat("a", ".", 60000) + " = 1\n",
        "[" + repeat("a", ".", 40000) + "]\n",
        "x = " + std::string(50000, '[') + "\n",
        "x = " + repeat("{a = ", "", 50000) + "1\n",
    };
    for (const auto& text : deep) {
        // The deep line stands between the provider line and the provider table, so both the key
        // update and the switch have to work around it.
        sandbox.write("config.toml", "model_provider = \"morvane\"\n" + text + provider);
        EXPECT_TRUE(update_api_key_in_config("sk-new"));
        EXPECT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
        EXPECT_NE(config().find("\n" + text + "\n[model_providers]\n"), std::string::npos)
            << "the deep line stays as it was";
    }
}

// The byte 0xff cannot occur in UTF-8. The refusal comes before the backup, unlike the missing
// model, which is found only after it.
TEST_F(SwitchTest, NonUtf8ConfigIsRefusedUntouched) {
    sandbox.write("config.toml", "model = \"\xff\"\n");
    EXPECT_THROW(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"),
                 std::runtime_error);
    EXPECT_EQ(config(), "model = \"\xff\"\n");
    EXPECT_FALSE(sandbox.read("config.toml.bak_vexaro"));
}

TEST_F(SwitchTest, ConcurrentSwitchesEachApplyWhole) {
    // The two reference texts are taken one after the other on a single thread. Since repeating a
    // switch changes nothing, a read during the race must equal one of them exactly; a mixture of
    // the two or a half-written file sets the flag.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    const auto relay_text = config();
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "other"));
    const auto other_text = config();
    std::atomic<bool> bad{false};
    auto worker = [&](const char* id) {
        for (int i = 0; i < 15 && !bad; ++i) {
            switch_profile(RemoteConfigManager::fetch_effective_profiles(), id);
            const auto now = config();
            // The other thread may have switched since this one did, so either text is right here;
            // checking only for this thread's own profile would fail at random.
            if (now != relay_text && now != other_text) bad = true;
        }
    };
    std::thread a(worker, "relay"), b(worker, "other");
    a.join();
    b.join();
    EXPECT_FALSE(bad);
}

TEST_F(SwitchTest, ApiKeyRewriteKeepsQuotesAndEscapesSafely) {
    // The key must come back intact from whichever kind of string holds the header. The '$' has to
    // go in as a plain character, not as part of a replacement pattern. The key a\b is written
    // with a doubled backslash in a basic string but with a single one in a literal string.
    struct Case {
        const char* before;
        const char* key;
        const char* after;
    } cases[] = {
        {"a = { Authorization = \"Bearer old\" }\nb = { Authorization = \"Bearer old2\" }\n",
         "sk-$new",
         "a = { Authorization = \"Bearer sk-$new\" }\nb = { Authorization = \"Bearer sk-$new\" "
         "}\n"},
        {"h = { Authorization = 'Bearer old' }\n", "sk-new",
         "h = { Authorization = 'Bearer sk-new' }\n"},
        {"h = { Authorization = \"Bearer old\" }\n", "a\\b",
         "h = { Authorization = \"Bearer a\\\\b\" }\n"},
        // A literal string reads no escapes: the backslash goes in as it is.
        {"h = { Authorization = 'Bearer old' }\n", "a\\b",
         "h = { Authorization = 'Bearer a\\b' }\n"},
        // What a literal string cannot hold turns the header into a basic string.
        {"h = { Authorization = 'Bearer old' }\n", "a'b",
         "h = { Authorization = \"Bearer a'b\" }\n"},
        // A key saved earlier with an escaped quote is replaced whole.
        {"h = { Authorization = \"Bearer a\\\"b\" }\n", "sk-new",
         "h = { Authorization = \"Bearer sk-new\" }\n"},
    };
    for (const auto& c : cases) {
        sandbox.write("config.toml", c.before);
        EXPECT_TRUE(update_api_key_in_config(c.key)) << c.before;
        EXPECT_EQ(config(), c.after);
        const auto doc = parse(config());
        EXPECT_TRUE(doc.size() > 0);
    }
    // One save after another, whatever the keys hold.
    for (const char* key : {"a\"b", "c\\\"d", "sk-plain"}) {
        // Each save has to find the whole of the key before it, escapes included. After a"b the
        // file holds a\"b, and a match that stopped at that quote would leave a remnant behind and
        // spoil the next key.
        EXPECT_TRUE(update_api_key_in_config(key));
        EXPECT_EQ(parse_codex_config().api_key, key);
    }
    // With nothing after "Bearer " there is no key to replace, so the update returns false and
    // leaves the line as it is.
    sandbox.write("config.toml", "h = { Authorization = \"Bearer \" }\n");
    EXPECT_FALSE(update_api_key_in_config("sk-x"));
    EXPECT_EQ(config(), "h = { Authorization = \"Bearer \" }\n");
    fs::remove(locations().CONFIG_PATH);
    EXPECT_FALSE(update_api_key_in_config("sk-x"));
    // A key update does not create a configuration: with the file gone it returns false and the
    // path stays empty.
    EXPECT_FALSE(fs::exists(locations().CONFIG_PATH));
}

TEST_F(SwitchTest, KeySaveWritesBothPlacesOrNeither) {
    // A key that would end the multi-line literal string the header stands in.
    const std::string original =
        "model_provider = \"morvane\"\n[model_providers.morvane]\n"
        "base_url = \"https://relay.example/v1\"\nnote = '''Authorization = \"Bearer old\"'''\n";
    sandbox.write("config.toml", original);
    ASSERT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "relay");
    // The three quotes in the key would close the literal string early and break the file, so the
    // save throws. The checks that follow show that neither the configuration nor the session has
    // taken the key, so the two cannot disagree.
    EXPECT_THROW(save_manual_key("a'''b"), std::runtime_error);
    EXPECT_EQ(config(), original);
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "");

    // An ordinary key goes through on the same file, so the failure above was due to that key, and
    // nothing left over from it blocks a later save.
    EXPECT_TRUE(save_manual_key("sk-mine"));
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "sk-mine");
    EXPECT_EQ(parse_codex_config().api_key, "sk-mine");
}

}  // namespace
}  // namespace vexaro
