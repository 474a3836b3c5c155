#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

#include <unistd.h>

#include "account/session.h"
#include "codex/backup_history.h"
#include "codex/credentials_store.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "official/official_auth.h"
#include "ops/account_actions.h"
#include "ops/backups.h"
#include "ops/startup_sync.h"
#include "support/encoding.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;
using test::ToolServerTest;

bool switch_to(const std::string& id) {
    return switch_profile(RemoteConfigManager::fetch_effective_profiles(), id);
}

const char* const kHandWritten = "# mine\nmodel = \"o3\"\napproval_policy = \"never\"\n";

std::string auth_for(const std::string& email) {
    const auto claims = test::base64url(Json{{"email", email}, {"name", email}}.dump());
    Json tokens = {{"id_token", "eyJhbGciOiJub25lIn0." + claims + ".c2ln"},
                   {"access_token", ""},
                   {"refresh_token", "rt-" + email}};
    return dump_pretty(Json{{"OPENAI_API_KEY", nullptr}, {"tokens", tokens}});
}

class BackupHistoryTest : public ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        serve(/*relay_enabled=*/true);
    }
    void serve(bool relay_enabled) {
        auto cat = Json::parse(R"JSON({"servers": {
            "official": {"name": "ChatGPT Gốc (OAuth)", "model": "gpt-5.6-terra", "service_tier": "default"},
            "relay": {"name": "Relay Chung", "endpoint": "https://relay.example/v1", "model": "gpt-5.5",
                      "service_tier": "fast", "default_api_key": "sk-shared"}
        }})JSON");
        cat["servers"]["relay"]["enabled"] = relay_enabled;
        tool.set_catalogue(cat);
    }
    std::string config() const { return sandbox.read("config.toml").value_or(""); }
    std::string auth() const { return sandbox.read("auth.json").value_or(""); }
    static std::string copy(int number) {
        return read_backup(list_backups().at(static_cast<std::size_t>(number - 1)));
    }
    static std::size_t count(BackupKind kind) {
        std::size_t n = 0;
        for (const auto& e : list_backups()) n += e.kind == kind;
        return n;
    }
};

// Each writer keeps the file it replaces, and restoring that copy (itself a
// write) puts it back while keeping what it replaced, so the restore can be
// undone by restoring again.
TEST_F(BackupHistoryTest, EveryWriterKeepsWhatItReplacesAndRestoreUndoesIt) {
    struct Case {
        const char* writer;
        BackupKind kind;
        std::function<void()> prepare;
        std::function<void()> write;
    } cases[] = {
        {"switch", BackupKind::config, [&] { sandbox.write("config.toml", kHandWritten); },
         [] { switch_to("relay"); }},
        {"key replacement", BackupKind::config, [] { switch_to("relay"); },
         [] { ASSERT_TRUE(update_api_key_in_config("sk-new")); }},
        {"sign-out reset", BackupKind::config, [] { switch_to("relay"); },
         [] { sign_out(/*reset_codex=*/true); }},
        {"start-up reset", BackupKind::config,
         [&] {
             switch_to("relay");
             serve(/*relay_enabled=*/false);
         },
         [] {
             const auto sync =
                 sync_with_codex_on_startup(RemoteConfigManager::fetch_effective_profiles());
             ASSERT_TRUE(sync.reset.value().reset);
         }},
        {"account swap", BackupKind::auth,
         [&] {
             sandbox.write("auth.json", auth_for("work@x.io"));
             OfficialAuthManager::sync_with_current_auth_file();
             sandbox.write("auth.json", auth_for("home@x.io"));
         },
         [&] {
             const auto store = OfficialAuthManager::_read_store_file();
             swap_account(store["accounts"][0]["id"]);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        serve(/*relay_enabled=*/true);
        c.prepare();
        fs::remove_all(backup_directory());
        const auto target = backup_target(c.kind);
        const auto before = test::read_bytes(target);

        c.write();
        const auto after = test::read_bytes(target);
        ASSERT_NE(after, before);
        ASSERT_GE(count(c.kind), 1u);
        std::size_t newest_of_kind = 0;
        while (list_backups()[newest_of_kind].kind != c.kind) ++newest_of_kind;
        EXPECT_EQ(copy(static_cast<int>(newest_of_kind) + 1), before);

        const auto calls_before = sandbox.calls("pkill").size();
        restore_backup(static_cast<int>(newest_of_kind) + 1);
        EXPECT_EQ(test::read_bytes(target), before);
        EXPECT_EQ(sandbox.calls("pkill").size(), calls_before + 1)
            << "the agent's app is restarted";
        EXPECT_EQ(copy(1), after) << "the restore kept what it replaced";

        restore_backup(1);  // the restore of the restore
        EXPECT_EQ(test::read_bytes(target), after);
        EXPECT_EQ(copy(1), before);
    }
}

TEST_F(BackupHistoryTest, KeepsTheNewestTwentyOfEachKindOwnerOnly) {
    for (int i = 0; i < 25; ++i) save_backup(BackupKind::config, "c" + std::to_string(i));
    for (int i = 0; i < 3; ++i) save_backup(BackupKind::auth, "a" + std::to_string(i));
    prune_backups(BackupKind::config, {});
    prune_backups(BackupKind::auth, {});
    EXPECT_EQ(count(BackupKind::config), kBackupsKeptPerKind);
    EXPECT_EQ(count(BackupKind::auth), 3u);

    const auto all = list_backups();
    EXPECT_EQ(read_backup(all[0]), "a2") << "newest first";
    std::set<std::string> names;
    std::vector<std::string> configs;
    for (const auto& e : all) {
        names.insert(e.path.filename().string());
        EXPECT_EQ(test::mode_of(e.path), 0600u) << e.path;
        if (e.kind == BackupKind::config) configs.push_back(read_backup(e));
    }
    EXPECT_EQ(names.size(), all.size()) << "copies of one millisecond never share a name";
    EXPECT_EQ(test::mode_of(backup_directory()), 0700u);
    EXPECT_EQ(configs.front(), "c24");
    EXPECT_EQ(configs.back(), "c5") << "the oldest five went";

    // What the history did not name is neither listed nor pruned; what a
    // killed copy left behind goes once it is old enough not to be a write
    // in progress.
    const auto dir = backup_directory();
    test::write_bytes(dir / "notes.txt", "mine");
    const auto stale = dir / ".20261215T100000000Z-0000.auth.json.tmp-1234";
    const auto fresh = dir / ".20261215T100000001Z-0000.auth.json.tmp-5678";
    test::write_bytes(stale, "half a sign-in");
    test::write_bytes(fresh, "a write in progress");
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
    prune_backups(BackupKind::config, {save_backup(BackupKind::config, "c25")});
    EXPECT_EQ(count(BackupKind::config), kBackupsKeptPerKind);
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(BackupHistoryTest, ANewCopyIsNumberOneAndKeptWhenTheClockIsBehindTheHistory) {
    // Copies named far ahead stand for a clock set back since they were
    // taken; the newest name of the store has used up its counter. The
    // folder was left open to others by someone else.
    const auto dir = backup_directory();
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms(0755), fs::perm_options::replace);
    for (int i = 0; i < static_cast<int>(kBackupsKeptPerKind); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "20991231T2359590%02dZ-0000.config.toml", i);
        test::write_bytes(dir / name, "# ahead " + std::to_string(i));
    }
    test::write_bytes(dir / "20991231T235959999Z-9999.auth.json", "{}");

    const auto written = save_backup(BackupKind::config, "now");
    prune_backups(BackupKind::config, {written});
    EXPECT_EQ(written.filename(), "21000101T000000000Z-0000.config.toml");
    EXPECT_EQ(copy(1), "now");
    EXPECT_EQ(count(BackupKind::config), kBackupsKeptPerKind);
    EXPECT_FALSE(fs::exists(dir / "20991231T235959000Z-0000.config.toml")) << "the oldest went";
    EXPECT_EQ(test::mode_of(dir), 0700u) << "closed again on a write";

    // A restore names the copy of what it replaced, and that is number 1.
    sandbox.write("config.toml", kHandWritten);
    const auto outcome = restore_backup(3, /*auto_restart=*/false);
    EXPECT_EQ(config(), "# ahead 19") << "2 is the sign-in";
    ASSERT_TRUE(outcome.undo.has_value());
    EXPECT_EQ(outcome.undo->number, 1);
    EXPECT_EQ(outcome.undo->file, list_backups().at(0).path.filename().string());
    EXPECT_EQ(copy(1), kHandWritten);
    EXPECT_EQ(count(BackupKind::config), kBackupsKeptPerKind);
    EXPECT_NE(backup_restored_text(outcome).find("được lưu ở số 1 (khôi phục số 1 để hoàn tác)"),
              std::string::npos);
}

TEST_F(BackupHistoryTest, ACopyThatCannotBeKeptStopsTheWrite) {
    sandbox.write("config.toml", kHandWritten);
    test::write_bytes(backup_directory(), "a file where the folder should be");
    try {
        switch_to("relay");
        FAIL() << "the switch went on without its copy";
    } catch (const BackupError& e) {
        EXPECT_NE(std::string(e.what()).find("Không sao lưu được config.toml"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(config(), kHandWritten);
}

TEST_F(BackupHistoryTest, BadNumbersAreRefusedAndChangeNothing) {
    try {
        restore_backup(1);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Chưa có bản sao lưu nào để khôi phục.");
    }
    sandbox.write("config.toml", kHandWritten);
    switch_to("relay");
    const auto now = config();
    for (int n : {0, -1, 2}) {
        try {
            restore_backup(n);
            FAIL() << n;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Không có bản sao lưu số " + std::to_string(n) + " (chọn từ 1 đến 1).");
        }
    }
    EXPECT_THROW(restore_backup_file("../config.toml"), std::runtime_error);
    EXPECT_EQ(config(), now);
    EXPECT_TRUE(sandbox.calls("pkill").size() == 1u) << "only the switch restarted the app";
}

TEST_F(BackupHistoryTest, ListNamesTheProfileOfEachConfiguration) {
    switch_to("relay");                // copy of the fresh official file
    update_api_key_in_config("sk-2");  // copy of the relay configuration
    sandbox.write("config.toml", kHandWritten);
    switch_to("relay");  // copy of a configuration of no provider: official
    save_backup(BackupKind::config, "model = \"\xff\"\n");  // no configuration at all
    sandbox.write("auth.json", auth_for("me@x.io"));
    save_backup(BackupKind::auth, auth());

    tool.clear_requests();
    auto items = list_backup_history();
    EXPECT_EQ(tool.requests_to("/api/sync/config").size(), 1u)
        << "one catalogue answer for the list";
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].number, 1);
    EXPECT_EQ(items[0].entry.kind, BackupKind::auth);
    EXPECT_EQ(items[0].account, "me@x.io (me@x.io)");
    EXPECT_EQ(items[1].profile, "") << "not UTF-8: no profile rather than a guess";
    items.erase(items.begin() + 1);
    EXPECT_EQ(items[1].profile, "official");
    EXPECT_EQ(items[2].profile, "relay");
    EXPECT_EQ(items[2].profile_name, "Relay Chung");
    EXPECT_EQ(items[3].profile, "official");

    const auto json = backup_history_json(items);
    EXPECT_EQ(json[2]["kind"], "config.toml");
    EXPECT_EQ(json[2]["profile"], "relay");
    EXPECT_EQ(json[2]["size"], items[2].entry.size);
    EXPECT_EQ(json[0]["profile"], nullptr);
    EXPECT_EQ(json[0]["file"], items[0].file);
    EXPECT_EQ(std::string(json[0]["time"]).back(), 'Z');
}

// A write that fails after its copy was made (a full disk, a link into a
// read-only folder) leaves the history as it was, apart from that one copy:
// retried, it adds no second one, and nothing older is pruned for it.
TEST_F(BackupHistoryTest, AFailedWriteNeitherPrunesNorRepeatsItsCopy) {
    for (std::size_t i = 0; i < kBackupsKeptPerKind; ++i)
        save_backup(BackupKind::config, "# c" + std::to_string(i) + "\n");
    const auto oldest = list_backups().back();
    ASSERT_EQ(read_backup(oldest), "# c0\n");
    sandbox.write("config.toml", kHandWritten);
    bool disk_full = true;
    platform::before_replace_seam.set([&](const fs::path& path, bool) {
        if (disk_full && path == locations().CONFIG_PATH)
            throw std::system_error(ENOSPC, std::generic_category(), "write config.toml");
    });

    for (int i = 0; i < 3; ++i) EXPECT_THROW(switch_to("relay"), std::system_error);
    EXPECT_THROW(restore_backup_file(oldest.path.filename().string()), std::system_error);
    EXPECT_EQ(config(), kHandWritten);
    EXPECT_EQ(count(BackupKind::config), kBackupsKeptPerKind + 1) << "one copy, nothing pruned";
    EXPECT_TRUE(fs::exists(oldest.path));
    const auto hand_written_copy = list_backups().front();
    EXPECT_EQ(read_backup(hand_written_copy), kHandWritten);

    // Once the disk takes it, the restore of the oldest copy keeps that copy
    // (the next oldest goes), and names the copy of the file it replaced
    // that was already there.
    disk_full = false;
    const auto outcome = restore_backup_file(oldest.path.filename().string());
    EXPECT_EQ(config(), "# c0\n");
    EXPECT_TRUE(fs::exists(oldest.path)) << "the copy being restored stays";
    EXPECT_EQ(count(BackupKind::config), kBackupsKeptPerKind);
    ASSERT_TRUE(outcome.undo.has_value());
    EXPECT_EQ(outcome.undo->file, hand_written_copy.path.filename().string());
    EXPECT_EQ(outcome.undo->number, 1);
}

// A copy the agent could not read is marked in the list, and goes back only
// over a file the agent cannot read either, as a switch writes over one.
TEST_F(BackupHistoryTest, ACopyOfABrokenFileIsMarkedAndNeverReplacesAGoodOne) {
    const std::string good_auth = auth_for("me@x.io");
    struct Case {
        BackupKind kind;
        std::string current;  // empty: no file
        std::string copy;
        const char* problem;
        bool restored;
    } cases[] = {
        {BackupKind::config, kHandWritten, "model = \"o3\n[[[\n", "không phải TOML hợp lệ", false},
        {BackupKind::config, "", "model = [\n", "không phải TOML hợp lệ", false},
        {BackupKind::config, kHandWritten, "model = \"\xff\"\n", "không phải văn bản UTF-8", false},
        {BackupKind::config, "broken = [\n", "model = \"o3\n", "không phải TOML hợp lệ", true},
        {BackupKind::auth, good_auth, "{\"tokens\": ", "không phải JSON hợp lệ", false},
        {BackupKind::auth, "not json", "[1]", "không phải JSON hợp lệ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        fs::remove_all(backup_directory());
        const auto target = backup_target(c.kind);
        fs::remove(target);
        if (!c.current.empty()) test::write_bytes(target, c.current);
        save_backup(c.kind, c.copy);

        const auto items = list_backup_history();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].problem, c.problem);
        EXPECT_EQ(backup_item_warning(items[0]), std::string("⚠️ ") + c.problem);
        const auto json = backup_history_json(items);
        EXPECT_EQ(json[0]["valid"], false);
        EXPECT_EQ(json[0]["problem"], c.problem);

        const auto ended = sandbox.calls("pkill").size();
        if (c.restored) {
            restore_backup(1);
            EXPECT_EQ(test::read_bytes(target), c.copy);
            continue;
        }
        try {
            restore_backup(1);
            ADD_FAILURE() << "restored";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with("Không khôi phục " +
                                            std::string(backup_kind_name(c.kind)) + " lúc "))
                << message;
            EXPECT_NE(message.find(": bản sao lưu này " + std::string(c.problem)),
                      std::string::npos)
                << message;
        }
        EXPECT_EQ(fs::exists(target), !c.current.empty());
        if (!c.current.empty()) {
            EXPECT_EQ(test::read_bytes(target), c.current);
        }
        EXPECT_EQ(sandbox.calls("pkill").size(), ended) << "the agent's app was left alone";
    }
    save_backup(BackupKind::auth, good_auth);
    const auto json = backup_history_json(list_backup_history());
    EXPECT_EQ(json[0]["valid"], true);
    EXPECT_EQ(json[0]["problem"], nullptr);
}

// Restoring a sign-in follows the rules of a swap: never while the agent
// keeps its sign-in in the keyring, and never losing the one it replaces.
TEST_F(BackupHistoryTest, ARestoredSignInKeepsTheOneItReplacesAndRespectsTheKeyring) {
    save_backup(BackupKind::auth, auth_for("old@x.io"));
    sandbox.write("auth.json", auth_for("new@x.io"));  // never recorded anywhere

    sandbox.write("config.toml", "cli_auth_credentials_store = \"keyring\"\n");
    try {
        restore_backup(1);
        ADD_FAILURE() << "restored with a keyring sign-in";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), keyring_refusal_message());
    }
    EXPECT_EQ(auth(), auth_for("new@x.io"));
    EXPECT_TRUE(sandbox.calls("pkill").empty()) << "the agent's app was left alone";

    sandbox.write("config.toml", kHandWritten);
    restore_backup(1);
    EXPECT_EQ(auth(), auth_for("old@x.io"));
    std::vector<std::string> emails;
    const auto store = OfficialAuthManager::_read_store_file();
    for (const auto& acc : store["accounts"]) emails.push_back(acc.at("email").get<std::string>());
    EXPECT_NE(std::find(emails.begin(), emails.end(), "new@x.io"), emails.end())
        << "the replaced sign-in is in the account store";
}

// No copy means no write: a file beyond the limit stays as it is, and a copy
// beyond it (from before the limit) is neither read whole nor put back.
TEST_F(BackupHistoryTest, FilesOverTheSizeLimitAreNeitherCopiedNorReplacedNorRestored) {
    const std::string huge = "# " + std::string(kBackupMaxBytes, 'x') + "\n";
    sandbox.write("config.toml", huge);
    try {
        switch_to("relay");
        ADD_FAILURE() << "switched without a copy";
    } catch (const BackupError& e) {
        EXPECT_NE(std::string(e.what()).find("vượt giới hạn 16 MiB"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(config(), huge);
    EXPECT_TRUE(list_backups().empty());
    const auto ended = sandbox.calls("pkill").size();

    sandbox.write("config.toml", kHandWritten);
    sandbox.write("vexaro_backups/20260101T000000000Z-0000.config.toml", huge);
    const auto items = list_backup_history();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].problem, "nặng hơn 16 MiB");
    EXPECT_THROW(restore_backup(1), BackupError);
    EXPECT_EQ(config(), kHandWritten);
    EXPECT_EQ(sandbox.calls("pkill").size(), ended) << "refused before the app is ended";
}

// Names of a year no working clock gives (a wrong clock, or typed by hand)
// are strays: not listed with a time that wrapped around, and never the
// name the next copy must follow.
TEST_F(BackupHistoryTest, NamesBeyondAnyClockAreNeitherListedNorFollowed) {
    for (const char* name :
         {"99991231T235959999Z-9999.config.toml", "22620412T000000000Z-0000.auth.json",
          "00010101T000000000Z-0000.config.toml"}) {
        sandbox.write(fs::path("vexaro_backups") / name, "# stray\n");
    }
    const auto year_now = [] {
        return std::to_string(static_cast<int>(std::chrono::year_month_day{
            std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())}
                                                   .year()));
    };
    // Read before and after, so a copy made as the year turns is still judged right.
    const auto year_before = year_now();
    const auto written = save_backup(BackupKind::config, "# now\n");
    const auto name = written.filename().string();
    EXPECT_TRUE(name.starts_with(year_before) || name.starts_with(year_now())) << name;
    const auto copies = list_backups();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].path, written);
}

// The history's folder must be the user's own: a link (as left by hand, or
// by someone who wants the copies elsewhere) is refused without following
// it, and any error of the file system ends the copy, and the write, at once.
TEST_F(BackupHistoryTest, AFolderThatIsALinkOrFailsIsRefusedAtOnce) {
    sandbox.write("config.toml", kHandWritten);
    const auto elsewhere = sandbox.root() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms(0755), fs::perm_options::replace);
    fs::create_directory_symlink(elsewhere, backup_directory());
    try {
        switch_to("relay");
        ADD_FAILURE() << "switched with the copy behind a link";
    } catch (const BackupError& e) {
        EXPECT_NE(std::string(e.what()).find("liên kết"), std::string::npos) << e.what();
    }
    EXPECT_EQ(config(), kHandWritten);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(test::mode_of(elsewhere), 0755u) << "the link's target keeps its mode";
    EXPECT_THROW(list_backups(), BackupError) << "the list says so rather than show nothing";

    // A folder of another user (left by a run under sudo) is refused too.
    fs::remove(backup_directory());
    fs::create_directories(backup_directory());
    if (::chown(backup_directory().c_str(), 65534, 65534) == 0) {
        try {
            switch_to("relay");
            ADD_FAILURE() << "switched with the copy in another user's folder";
        } catch (const BackupError& e) {
            EXPECT_NE(std::string(e.what()).find("thuộc về một người dùng khác"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(config(), kHandWritten);
        EXPECT_THROW(list_backups(), BackupError);
    }

    // A name the system cannot look up (here: too long) stops the copy; the
    // search for a free name never spins on it. Everything else of the
    // agent's folder stays within the limit.
    const auto root = sandbox.root() / "deep";
    auto deep = root;
    const std::size_t longest_own_name =
        std::string("/.server_config_cache.json.tmp-XXXXXX").size();
    const std::size_t wanted = PATH_MAX - 1 - longest_own_name;
    while (deep.string().size() + 250 < wanted) deep /= std::string(199, 'd');
    deep /= std::string(wanted - deep.string().size() - 1, 'e');
    ASSERT_GT((deep / "vexaro_backups" / "20261215T142501123Z-0000.config.toml").string().size(),
              static_cast<std::size_t>(PATH_MAX - 1));
    fs::create_directories(deep);
    sandbox.set_env("CODEX_HOME", deep.string());
    test::write_bytes(deep / "config.toml", kHandWritten);
    EXPECT_THROW(switch_to("relay"), BackupError);
    EXPECT_EQ(test::read_bytes(deep / "config.toml"), kHandWritten);
}

}  // namespace
}  // namespace vexaro
