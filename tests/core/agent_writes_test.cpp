// The agent writes config.toml and auth.json itself. These tests play the
// agent: the recording stubs of its app (killall, open...) and the hook
// before a rename write to its files at exactly the moments that used to
// lose its writes.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codex/app_control.h"
#include "codex/credentials_store.h"
#include "codex/switcher.h"
#include "common/guarded_write.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "official/official_auth.h"
#include "ops/account_actions.h"
#include "ops/backups.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"
#include "support/encoding.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;
using platform::Os;
using Events = std::vector<std::string>;

// A stub line that appends the configuration's model line to the event log.
std::string log_model_line(const test::Sandbox& sandbox) {
    return "grep '^model =' \"$CODEX_HOME/config.toml\" >> '" + sandbox.events_path().string() +
           "'";
}

std::string auth_for(const std::string& email, const std::string& refresh_token) {
    Json claims = Json::object();
    claims["email"] = email;
    Json tokens = Json::object();
    tokens["id_token"] =
        test::base64url(R"({"alg":"none"})") + "." + test::base64url(claims.dump()) + ".sig";
    tokens["access_token"] = "";
    tokens["refresh_token"] = refresh_token;
    Json doc = Json::object();
    doc["OPENAI_API_KEY"] = nullptr;
    doc["tokens"] = tokens;
    return dump_pretty(doc);
}

// The saved sign-in of the entry with that e-mail.
std::string saved_auth_of(const std::string& email) {
    const auto store = OfficialAuthManager::_read_store_file();
    for (const auto& acc : store["accounts"]) {
        if (text_member(acc, "email") == email) return text_member(acc, "auth_raw");
    }
    return "";
}

std::vector<fs::path> temporaries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            out.push_back(e.path());
    }
    return out;
}

class AgentWritesTest : public test::ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        tool.set_catalogue(Json::parse(R"JSON({"servers": {
            "official": {"name": "ChatGPT Gốc (OAuth)", "model": "gpt-5.6-terra", "service_tier": "default"},
            "relay": {"name": "Relay Chung", "endpoint": "https://relay.example/v1", "model": "gpt-5.5",
                      "service_tier": "fast", "default_api_key": "sk-shared"},
            "nomodel": {"name": "Relay Thiếu", "endpoint": "https://nm.example", "service_tier": "t"}
        }})JSON"));
        sandbox.set_env("USERNAME", "u");
        sandbox.set_env("COMPUTERNAME", "pc");
        platform::sleep_seam.set([this](std::chrono::milliseconds d) {
            sandbox.note_event("wait " + std::to_string(d.count()));
        });
    }

    std::string config() const { return sandbox.read("config.toml").value_or(""); }
    void clear_events() const { fs::remove(sandbox.events_path()); }
};

TEST_F(AgentWritesTest, EndWriteStartPerSystem) {
    const struct {
        Os os;
        Events events;
    } cases[] = {
        {Os::linux_other, {"pkill", "write"}},
        {Os::macos, {"killall", "wait 1000", "write", "open"}},
        {Os::windows, {"taskkill", "taskkill", "wait 1200", "write", "powershell"}},
    };
    // On Windows the app's processes are ended by id: one of each runs.
    platform::process_table_seam.set([] {
        return std::vector<platform::ProcessEntry>{{10, 4, "ChatGPT.exe"}, {11, 10, "codex.exe"}};
    });
    for (const auto& c : cases) {
        clear_events();
        with_codex_app_stopped(c.os, true, [&] { sandbox.note_event("write"); });
        EXPECT_EQ(sandbox.events(), c.events);

        // A failed write still starts the app again, and its error goes on.
        clear_events();
        EXPECT_THROW(with_codex_app_stopped(c.os, true,
                                            [&] {
                                                sandbox.note_event("write");
                                                throw std::runtime_error("disk full");
                                            }),
                     std::runtime_error);
        EXPECT_EQ(sandbox.events(), c.events);

        clear_events();
        with_codex_app_stopped(c.os, false, [&] { sandbox.note_event("write"); });
        EXPECT_EQ(sandbox.events(), Events{"write"}) << "no restart asked: no command";
    }
    // The plain restart keeps its order: end, wait, start.
    clear_events();
    EXPECT_TRUE(restart_codex_app(Os::windows));
    EXPECT_EQ(sandbox.events(), (Events{"taskkill", "taskkill", "wait 1200", "powershell"}));

    // An end command that cannot be started: the write still happens, the
    // rest of the sequence is skipped as the restart always did.
    sandbox.set_env("PATH", sandbox.stub_dir().string());
    fs::remove(sandbox.stub_dir() / "killall");
    clear_events();
    with_codex_app_stopped(Os::macos, true, [&] { sandbox.note_event("write"); });
    EXPECT_EQ(sandbox.events(), Events{"write"});
    EXPECT_NE(sandbox.log_text().find("[WARNING] Cảnh báo restart: killall"), std::string::npos);
}

// The app writes on its way out (a trusted project, here); the switch reads
// after it has quit, so that write survives, and the app starts on the new file.
TEST_F(AgentWritesTest, SwitchEndsTheAppBeforeReadingAndStartsItAfterWriting) {
    platform::os_seam.set(Os::macos);
    sandbox.write("config.toml", "model = \"old\"\n");
    sandbox.add_stub("killall",
                     log_model_line(sandbox) +
                         "\nprintf '\\n[projects.\"/src/app\"]\\ntrust_level = \"trusted\"\\n' >> "
                         "\"$CODEX_HOME/config.toml\"");
    sandbox.add_stub("open", log_model_line(sandbox));

    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    EXPECT_EQ(sandbox.events(),
              (Events{"killall", "model = \"old\"", "wait 1000", "open", "model = \"gpt-5.5\""}));
    EXPECT_NE(config().find("[projects.\"/src/app\"]\ntrust_level = \"trusted\""),
              std::string::npos)
        << config();
    EXPECT_NE(sandbox.read("config.toml.bak_vexaro").value_or("").find("/src/app"),
              std::string::npos)
        << "the backup is the file as it was right before the rewrite";

    // A switch that fails before its write still starts the app again.
    sandbox.add_stub("killall", log_model_line(sandbox));
    clear_events();
    const auto before = config();
    EXPECT_THROW(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "nomodel"),
                 std::runtime_error);
    EXPECT_EQ(sandbox.events(), (Events{"killall", "model = \"gpt-5.5\"", "wait 1000", "open",
                                        "model = \"gpt-5.5\""}));
    EXPECT_EQ(config(), before);

    // A refused switch never touches the app.
    clear_events();
    EXPECT_THROW(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "nope"),
                 InvalidProfileError);
    EXPECT_TRUE(sandbox.events().empty());
}

TEST_F(AgentWritesTest, KeyReplacementWithRestartWritesBetweenEndAndStart) {
    platform::os_seam.set(Os::macos);
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    const std::string log_key =
        "grep -o 'Bearer [^\"]*' \"$CODEX_HOME/config.toml\" | head -1 >> '" +
        sandbox.events_path().string() + "'";
    sandbox.add_stub("killall", log_key);
    sandbox.add_stub("open", log_key);
    ASSERT_TRUE(update_api_key_in_config("sk-new", /*auto_restart=*/true));
    EXPECT_EQ(sandbox.events(),
              (Events{"killall", "Bearer sk-shared", "wait 1000", "open", "Bearer sk-new"}));

    // Nothing to replace: no restart either.
    sandbox.write("config.toml", "model = \"x\"\n");
    clear_events();
    EXPECT_FALSE(update_api_key_in_config("sk-other", true));
    EXPECT_TRUE(sandbox.events().empty());
    EXPECT_FALSE(update_api_key_in_config("sk-other")) << "the key entry's call restarts nothing";
    EXPECT_TRUE(sandbox.events().empty());
}

// The agent writes between Vexaro's read and its rename: the rewrite starts
// over on the agent's content instead of writing over it.
TEST_F(AgentWritesTest, WriteMadeInBetweenIsKeptInConfigAndStore) {
    sandbox.write("config.toml", "model = \"old\"\n");
    int calls = 0;
    platform::before_replace_seam.set([&](const fs::path& path, bool checked) {
        if (checked) return;
        if (path == locations().CONFIG_PATH && calls++ == 0) {
            test::write_bytes(path,
                              "model = \"old\"\n\n[projects.\"/p\"]\ntrust_level = \"trusted\"\n");
        }
    });
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    EXPECT_EQ(calls, 2);
    EXPECT_NE(config().find("[projects.\"/p\"]"), std::string::npos) << config();
    EXPECT_NE(config().find("model = \"gpt-5.5\""), std::string::npos);

    calls = 0;
    platform::before_replace_seam.set([&](const fs::path& path, bool checked) {
        if (checked) return;
        if (path == locations().CONFIG_PATH && calls++ == 0) {
            test::write_bytes(path, config() + "\n[projects.\"/q\"]\ntrust_level = \"trusted\"\n");
        }
    });
    ASSERT_TRUE(update_api_key_in_config("sk-mine"));
    EXPECT_NE(config().find("[projects.\"/q\"]"), std::string::npos);
    EXPECT_NE(config().find("Bearer sk-mine"), std::string::npos);

    // The store: another Vexaro (or anything else) adds an entry meanwhile.
    sandbox.write("auth.json", auth_for("me@x.io", "rt-1"));
    platform::before_replace_seam.set([&](const fs::path& path, bool checked) {
        if (checked) return;
        if (path != locations().ACCOUNTS_PATH) return;
        auto store = OfficialAuthManager::_read_store_file();
        for (const auto& acc : store["accounts"]) {
            if (text_member(acc, "id") == "acc_other") return;
        }
        Json other = Json::object();
        other["id"] = "acc_other";
        other["email"] = "other@x.io";
        store["accounts"].push_back(other);
        test::write_bytes(path, dump_pretty(store));
    });
    const auto saved = OfficialAuthManager::save_current_auth("Của tôi");
    const auto store = OfficialAuthManager::_read_store_file();
    std::vector<std::string> ids;
    for (const auto& acc : store["accounts"]) ids.push_back(text_member(acc, "id"));
    EXPECT_NE(std::find(ids.begin(), ids.end(), "acc_other"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), text_member(saved, "id")), ids.end());
    EXPECT_EQ(store["active_id"], saved["id"]);
}

// A write that lands after the last look, right before the rename: the
// atomic swap of names (Linux, where the tests run) hands the displaced file
// back, and it goes back in place.
TEST_F(AgentWritesTest, WriteBetweenTheLastLookAndTheRenameIsPutBack) {
    const auto path = sandbox.codex_dir() / "agent.toml";
    int writes = 0;
    platform::before_replace_seam.set([&](const fs::path&, bool checked) {
        if (checked && writes++ == 0) test::write_bytes(path, "agent");
    });
    test::write_bytes(path, "old");
    EXPECT_FALSE(platform::write_file_atomic_if(path, "ours", false, std::string("old")));
    EXPECT_EQ(test::read_bytes(path), "agent");

    writes = 0;
    fs::remove(path);
    EXPECT_FALSE(platform::write_file_atomic_if(path, "ours", false, std::nullopt))
        << "a file created in that moment is not replaced either";
    EXPECT_EQ(test::read_bytes(path), "agent");

    writes = 0;
    test::write_bytes(path, "old");
    EXPECT_TRUE(rewrite_file_guarded(
        path, false, "agent.toml", [](const std::optional<std::string>& current) {
            return std::optional<std::string>(current.value_or("") + "+vexaro");
        }));
    EXPECT_EQ(test::read_bytes(path), "agent+vexaro");
    EXPECT_TRUE(temporaries(sandbox.codex_dir()).empty());
}

TEST_F(AgentWritesTest, FileThatKeepsChangingFailsAndKeepsTheNewest) {
    platform::os_seam.set(Os::macos);
    sandbox.write("config.toml", "model = \"old\"\n");
    int calls = 0;
    platform::before_replace_seam.set([&](const fs::path& path, bool checked) {
        if (checked) return;
        test::write_bytes(path, "model = \"agent " + std::to_string(++calls) + "\"\n");
    });
    try {
        switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay");
        ADD_FAILURE() << "a file changing before every rename must stop the switch";
    } catch (const ConcurrentWriteError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "Không ghi được config.toml: một chương trình khác (có thể là Codex) liên tục sửa "
            "file này trong lúc Vexaro ghi. File được giữ nguyên với nội dung mới nhất của "
            "chương trình đó; vui lòng thử lại.");
    }
    EXPECT_EQ(calls, kGuardedWriteAttempts);
    EXPECT_EQ(config(), "model = \"agent 5\"\n");
    EXPECT_TRUE(temporaries(sandbox.codex_dir()).empty());
    EXPECT_EQ(sandbox.calls("open").size(), 1u) << "the app is started again after the failure";
}

// A swap ends the app, records the sign-in it replaces with the tokens the
// app rotated on its way out (and any rotated just before the rename), then
// writes the new sign-in and starts the app.
TEST_F(AgentWritesTest, SwapKeepsTheTokensTheAgentRotated) {
    platform::os_seam.set(Os::macos);
    const auto home = auth_for("home@x.io", "rt-home");
    sandbox.write("auth.json", home);
    const auto home_id = OfficialAuthManager::sync_with_current_auth_file().value();
    const auto work = auth_for("work@x.io", "rt-work-1");
    sandbox.write("auth.json", work);
    ASSERT_TRUE(OfficialAuthManager::sync_with_current_auth_file());

    // The app refreshes its token as it quits...
    test::write_bytes(sandbox.root() / "rotated-2", auth_for("work@x.io", "rt-work-2"));
    sandbox.add_stub("killall", "cp '" + (sandbox.root() / "rotated-2").string() +
                                    "' \"$CODEX_HOME/auth.json\"");
    sandbox.add_stub("open", "cat \"$CODEX_HOME/auth.json\" | grep -o 'rt-[a-z0-9-]*' >> '" +
                                 sandbox.events_path().string() + "'");
    // ...and the command line refreshes once more right before the rename.
    int calls = 0;
    platform::before_replace_seam.set([&](const fs::path& path, bool checked) {
        if (checked) return;
        if (path == locations().AUTH_PATH && calls++ == 0)
            test::write_bytes(path, auth_for("work@x.io", "rt-work-3"));
    });

    ASSERT_NO_THROW(swap_account(home_id));
    EXPECT_EQ(sandbox.events(), (Events{"killall", "wait 1000", "open", "rt-home"}));
    EXPECT_EQ(sandbox.read("auth.json"), home);
    EXPECT_EQ(saved_auth_of("work@x.io"), auth_for("work@x.io", "rt-work-3"));
    EXPECT_EQ(OfficialAuthManager::_read_store_file()["active_id"], home_id);
    EXPECT_EQ(OfficialAuthManager::_read_store_file()["accounts"].size(), 2u);
    EXPECT_EQ(calls, 2);
}

// Replacing a sign-in that could not be recorded would lose it: the swap
// stops, auth.json stays, and the app is started again.
TEST_F(AgentWritesTest, SwapStopsWhenItCannotKeepTheSignInItReplaces) {
    platform::os_seam.set(Os::macos);
    sandbox.write("auth.json", auth_for("work@x.io", "rt-work"));
    const auto work_id = OfficialAuthManager::sync_with_current_auth_file().value();
    const auto home = auth_for("home@x.io", "rt-home-2");
    sandbox.write("auth.json", home);
    ASSERT_TRUE(OfficialAuthManager::sync_with_current_auth_file());

    // Once the app has ended, the store changes before every rename.
    const auto ended = sandbox.root() / "ended";
    sandbox.add_stub("killall", "touch '" + ended.string() + "'");
    std::string pad;
    platform::before_replace_seam.set([&](const fs::path& path, bool checked) {
        if (checked || path != locations().ACCOUNTS_PATH || !fs::exists(ended)) return;
        test::write_bytes(path, test::read_bytes(path) + (pad += " "));
    });
    EXPECT_THROW(swap_account(work_id), ConcurrentWriteError);
    EXPECT_EQ(sandbox.read("auth.json"), home);
    EXPECT_EQ(sandbox.events(), (Events{"killall", "wait 1000", "open"}));
}

TEST_F(AgentWritesTest, CredentialsStoreSettingIsReadAsTheAgentReadsIt) {
    // Nested far deeper than the parser's recursion could take.
    std::string deep = "cli_auth_credentials_store = \"keyring\"\na";
    for (int i = 0; i < 300000; ++i) deep += ".a";
    deep += " = 1\n";
    const struct {
        std::string config;
        AuthStoreMode mode;
    } cases[] = {
        {"cli_auth_credentials_store = \"keyring\"\n", AuthStoreMode::keyring},
        {"model = \"m\"\ncli_auth_credentials_store='auto' # comment\n[x]\ny = 1\n",
         AuthStoreMode::automatic},
        {"cli_auth_credentials_store = \"file\"\n", AuthStoreMode::file},
        {"model = \"m\"\n", AuthStoreMode::unset},
        {"[profiles.p]\ncli_auth_credentials_store = \"keyring\"\n", AuthStoreMode::unset},
        {"cli_auth_credentials_store = \"keyring\"\nbroken = [\n", AuthStoreMode::unset},
        {"cli_auth_credentials_store = \"vault\"\n", AuthStoreMode::other},
        // Values of the wrong kind are refused by the agent, not read as absent.
        {"cli_auth_credentials_store = 1\n", AuthStoreMode::other},
        {"[cli_auth_credentials_store]\n", AuthStoreMode::other},
        {"\xEF\xBB\xBF"
         "cli_auth_credentials_store = \"keyring\"\r\n",
         AuthStoreMode::keyring},
        {deep, AuthStoreMode::unset},
    };
    for (const auto& c : cases) {
        sandbox.write("config.toml", c.config);
        EXPECT_EQ(read_auth_store_mode(), c.mode) << c.config.substr(0, 80);
    }
    fs::remove(locations().CONFIG_PATH);
    EXPECT_EQ(read_auth_store_mode(), AuthStoreMode::unset);
    EXPECT_FALSE(sandbox.read("config.toml")) << "reading the setting creates no file";
}

TEST_F(AgentWritesTest, KeyringRefusesSavingAndSwappingAutoWarns) {
    platform::os_seam.set(Os::macos);
    const auto auth = auth_for("me@x.io", "rt");
    sandbox.write("auth.json", auth);
    const auto id = OfficialAuthManager::sync_with_current_auth_file().value();
    const auto store_before = sandbox.read("official_accounts.json");

    sandbox.write("config.toml", "cli_auth_credentials_store = \"keyring\"\n");
    for (int op = 0; op < 2; ++op) {
        try {
            if (op == 0)
                OfficialAuthManager::save_current_auth();
            else
                swap_account(id);
            ADD_FAILURE() << "keyring storage must refuse operation " << op;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), keyring_refusal_message());
            EXPECT_NE(std::string(e.what()).find("cli_auth_credentials_store = \"file\""),
                      std::string::npos);
        }
    }
    EXPECT_EQ(sandbox.read("official_accounts.json"), store_before);
    EXPECT_EQ(sandbox.read("auth.json"), auth);
    EXPECT_EQ(sandbox.read("config.toml"), "cli_auth_credentials_store = \"keyring\"\n");
    EXPECT_TRUE(sandbox.events().empty()) << "the app is left alone";

    // auto without auth.json: saving says why it finds nothing; a swap goes
    // ahead with a warning in the log.
    sandbox.write("config.toml", "cli_auth_credentials_store = \"auto\"\n");
    fs::remove(locations().AUTH_PATH);
    try {
        OfficialAuthManager::save_current_auth();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Chưa tìm thấy file auth.json trên máy này!\n" +
                                             auto_without_auth_file_warning());
    }
    EXPECT_NO_THROW(swap_account(id));
    EXPECT_EQ(sandbox.read("auth.json"), auth);
    EXPECT_NE(sandbox.log_text().find(auto_without_auth_file_warning()), std::string::npos);

    // file: as before, no warning.
    sandbox.write("config.toml", "cli_auth_credentials_store = \"file\"\n");
    EXPECT_NO_THROW(OfficialAuthManager::save_current_auth());
    fs::remove(locations().AUTH_PATH);
    EXPECT_THROW(
        {
            try {
                OfficialAuthManager::save_current_auth();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Chưa tìm thấy file auth.json trên máy này!");
                throw;
            }
        },
        std::runtime_error);
}

// The agent keeps its sign-in encrypted under secrets/ (the key in the
// system's credential store) with "keyring", and with "auto" once that store
// exists; it then never reads auth.json, so writing one would only look like
// a swap. Refused before anything is written or the app is touched.
TEST_F(AgentWritesTest, SignInWritesAreRefusedWhileTheAgentReadsItsEncryptedStore) {
    platform::os_seam.set(Os::macos);
    const auto first = auth_for("one@x.io", "rt1");
    sandbox.write("auth.json", first);
    const auto first_id = OfficialAuthManager::sync_with_current_auth_file().value();
    sandbox.write("auth.json", auth_for("two@x.io", "rt2"));
    swap_account(first_id);  // leaves the second sign-in in the history
    const auto auth_copy = [] {
        for (const auto& item : list_backup_history()) {
            if (item.entry.kind == BackupKind::auth) return item.number;
        }
        return 0;
    };
    ASSERT_GT(auth_copy(), 0);
    const auto official_config = config();
    sandbox.write("secrets/codex_auth.age", "age-encryption.org/v1\n-> scrypt salt 17\n");

    const struct {
        const char* setting;
        std::optional<std::string> stale_auth;  // an auth.json someone left beside it
        std::string refusal;
    } stores[] = {
        {"keyring", std::nullopt, keyring_refusal_message()},
        {"auto", std::nullopt, secret_store_refusal_message()},
        {"auto", auth_for("stale@x.io", "rt3"), secret_store_refusal_message()},
    };
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"save", [] { OfficialAuthManager::save_current_auth("Mới"); }},
        {"swap", [&] { swap_account(first_id); }},
        {"restore", [&] { restore_backup(auth_copy()); }},
    };
    for (const auto& store : stores) {
        const auto text = "cli_auth_credentials_store = \"" + std::string(store.setting) + "\"\n" +
                          official_config;
        sandbox.write("config.toml", text);
        fs::remove(locations().AUTH_PATH);
        if (store.stale_auth) sandbox.write("auth.json", *store.stale_auth);
        const auto accounts = sandbox.read("official_accounts.json");
        const auto history = list_backups().size();
        for (const auto& [name, operation] : operations) {
            SCOPED_TRACE(std::string(store.setting) + (store.stale_auth ? " + auth.json: " : ": ") +
                         name);
            clear_events();
            try {
                operation();
                ADD_FAILURE() << "not refused";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), store.refusal);
            }
            EXPECT_EQ(sandbox.read("auth.json"), store.stale_auth);
            EXPECT_EQ(sandbox.read("config.toml"), text);
            EXPECT_EQ(list_backups().size(), history);
            EXPECT_TRUE(sandbox.events().empty()) << "the app is left alone";
        }
        EXPECT_EQ(sandbox.read("official_accounts.json"), accounts);
    }
    EXPECT_NE(secret_store_refusal_message().find(
                  utf8_of(sandbox.codex_dir() / "secrets" / "codex_auth.age")),
              std::string::npos);

    // "file" reads auth.json whatever lies in secrets/: all three go through.
    sandbox.write("config.toml", "cli_auth_credentials_store = \"file\"\n" + official_config);
    fs::remove(locations().AUTH_PATH);
    EXPECT_NO_THROW(swap_account(first_id));
    EXPECT_EQ(sandbox.read("auth.json"), first);
    EXPECT_NO_THROW(OfficialAuthManager::save_current_auth("Mới"));
    EXPECT_NO_THROW(restore_backup(auth_copy()));
}

}  // namespace
}  // namespace vexaro
