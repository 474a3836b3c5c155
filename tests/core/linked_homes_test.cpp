/*
 * Checks that a switch of profile, a hand-entered key, a sign-out and the start-up reset reach the
 * linked Codex homes as well as the main one, and that trouble in a linked home stays there. The
 * tests list folders under the sandbox root as linked homes, run an operation against a fake tool
 * server whose catalogue holds "official" and "relay", then read back the files of each home.
 * Outcomes cover the linked homes alone, in the order in which they were listed, so the tests find
 * them by index.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "account/session.h"
#include "codex/backup_history.h"
#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/guarded_write.h"
#include "common/json_file.h"
#include "common/preferences.h"
#include "common/settings.h"
#include "ops/account_actions.h"
#include "ops/linked_homes.h"
#include "ops/startup_sync.h"
#include "platform/path_utf8.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;
using test::ToolServerTest;

// Starts with "relay" open to switching and no linked home. A test lists its own homes through
// linked(), in the order it wants the outcomes in.
class LinkedHomesTest : public ToolServerTest {
  protected:
    // The base set-up goes first because serve() needs the tool server it provides. An empty
    // object leaves the relay entry as serve() writes it.
    void SetUp() override {
        ToolServerTest::SetUp();
        serve(Json::object());
    }
    // official, plus "relay" with the given extra members.
    void serve(const Json& relay_extra) {
        Json relay = {{"name", "Relay Chung"},
                      {"endpoint", "https://relay.example/v1"},
                      {"model", "m1"},
                      {"service_tier", "fast"},
                      {"default_api_key", "sk-relay"}};
        // Assigned by key, so an extra member is added or replaces one of the same name.
        // {{"enabled", false}} is how tests below make relay refuse a switch.
        for (auto& [k, v] : relay_extra.items()) relay[k] = v;
        tool.set_catalogue(
            {{"servers",
              {{"official", {{"name", "Gốc"}, {"model", "m0"}, {"service_tier", "default"}}},
               {"relay", relay}}}});
    }
    // A folder beside the main home, listed as a linked home.
    fs::path linked(const std::string& name, bool create = true) {
        const auto dir = sandbox.root() / name;
        // Without this the home is listed but absent, which the listing accepts.
        if (create) fs::create_directories(dir);
        // EXPECT, not ASSERT: the ASSERT macros return without a value and would not compile in a
        // function that returns a path.
        EXPECT_TRUE(add_linked_home(utf8_of(dir)));
        return dir;
    }
    // Runs the same detection as main_profile(), but on the config read from this folder, so a
    // home can be judged apart from the main one.
    static std::string profile_in(const fs::path& dir) {
        return detect_current_profile(RemoteConfigManager::fetch_effective_profiles(),
                                      read_home_config(linked_codex_home(dir)));
    }
    static std::string main_profile() {
        return detect_current_profile(RemoteConfigManager::fetch_effective_profiles());
    }
    // Counts the recorded pkill calls since the test began, so a test with several restarts has to
    // compare differences.
    std::size_t restarts() const { return sandbox.calls("pkill").size(); }
};

// The platform's line end is passed in, so both platforms are covered on one machine. With true,
// "\r\n" turns into "\n"; with false the given line end comes back as it is.
TEST(LinkedHomeLineEnds, WslAlwaysLfOtherwiseThePlatforms) {
    EXPECT_EQ(linked_home_line_end(true, "\r\n"), "\n");
    EXPECT_EQ(linked_home_line_end(true, "\n"), "\n");
    EXPECT_EQ(linked_home_line_end(false, "\r\n"), "\r\n");
    EXPECT_EQ(linked_home_line_end(false, "\n"), "\n");
}

TEST_F(LinkedHomesTest, SwitchWritesEveryHomeEachWithItsOwnHistoryAndLock) {
    // Each config has its own model name, so a backup that landed in the wrong history would be
    // recognised.
    sandbox.write("config.toml", "model = \"mine\"\n");
    const auto a = linked("wsl-a");
    // Left without a config.toml, to cover a home where the switch has nothing to start from.
    const auto b = linked("wsl-b");
    test::write_bytes(a / "config.toml", "model = \"a\"\n[tools]\nweb_search = true\n");

    const auto outcomes = switch_profile_everywhere(RemoteConfigManager::fetch_effective_profiles(),
                                                    "relay", /*auto_restart=*/true);
    // Three homes are written but two outcomes come back: the main home is not among them, and its
    // failure would be an exception.
    ASSERT_EQ(outcomes.size(), 2u);
    for (const auto& o : outcomes) EXPECT_TRUE(o.done) << o.home << ": " << o.error;
    EXPECT_TRUE(linked_home_failure_lines(outcomes).empty());
    EXPECT_EQ(restarts(), 1u) << "only the main home's app is restarted";

    EXPECT_EQ(main_profile(), "relay");
    for (const auto& dir : {a, b}) {
        EXPECT_EQ(profile_in(dir), "relay") << dir;
        EXPECT_TRUE(fs::exists(dir / ".vexaro_config.lock")) << dir;
    }
    // Lines the switch does not touch stay; on Linux the line ends are LF.
    const auto a_text = test::read_bytes(a / "config.toml");
    // The searched text spans a line break, so it also fails if the untouched lines got other line
    // ends.
    EXPECT_NE(a_text.find("[tools]\nweb_search = true\n"), std::string::npos) << a_text;
    EXPECT_EQ(a_text.find('\r'), std::string::npos);
    // Beside the history there is a single copy next to the config, equal byte for byte to what
    // the switch replaced.
    EXPECT_EQ(test::read_bytes(a / "config.toml.bak_vexaro"),
              "model = \"a\"\n[tools]\nweb_search = true\n");

    // Each history holds what was replaced in its own home, and nothing else.
    const auto copies_a = list_backups(linked_codex_home(a));
    ASSERT_EQ(copies_a.size(), 1u);
    EXPECT_EQ(copies_a[0].path.parent_path(), a / "vexaro_backups");
    EXPECT_EQ(read_backup(copies_a[0]), "model = \"a\"\n[tools]\nweb_search = true\n");
    // Without an argument the history of the main home is listed. One entry shows that the linked
    // homes added none to it.
    const auto copies_main = list_backups();
    ASSERT_EQ(copies_main.size(), 1u);
    EXPECT_EQ(read_backup(copies_main[0]), "model = \"mine\"\n");
    // b had no config.toml: the fresh one was replaced, and a fresh file is no loss.
    EXPECT_EQ(list_backups(linked_codex_home(b)).size(), 1u);
}

// Lists three homes that fail in different ways and puts the sound one last, so its success shows
// that the failures before it did not end the run.
TEST_F(LinkedHomesTest, AHomeThatCannotBeWrittenIsReportedAndTheMainSwitchStands) {
    const auto missing = linked("gone", /*create=*/false);
    const auto file = sandbox.root() / "a-file";
    test::write_bytes(file, "x");
    // Listing succeeds although the path names a plain file; the complaint comes only at the
    // switch.
    ASSERT_TRUE(add_linked_home(utf8_of(file)));
    const auto broken = linked("broken");
    fs::create_directories(broken / "config.toml");  // not a file: the write fails
    const auto good = linked("good");

    const auto outcomes = switch_profile_everywhere(RemoteConfigManager::fetch_effective_profiles(),
                                                    "relay", /*auto_restart=*/true);
    ASSERT_EQ(outcomes.size(), 4u);
    // The first two failures have fixed texts. For the third only some text is required.
    EXPECT_EQ(outcomes[0].error, "thư mục không tồn tại");
    EXPECT_EQ(outcomes[1].error, "đường dẫn không phải là thư mục");
    EXPECT_FALSE(outcomes[2].done);
    EXPECT_FALSE(outcomes[2].error.empty());
    EXPECT_TRUE(outcomes[3].done) << outcomes[3].error;

    EXPECT_EQ(main_profile(), "relay");
    EXPECT_EQ(profile_in(good), "relay");
    EXPECT_EQ(restarts(), 1u);
    EXPECT_FALSE(fs::exists(missing)) << "a missing home is never made";
    EXPECT_EQ(test::read_bytes(file), "x");

    const auto lines = linked_home_failure_lines(outcomes);
    // Four outcomes give three lines, as a home that was written adds none.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "⚠️ Thư mục Codex liên kết " + utf8_of(missing) +
                            " chưa được cập nhật: thư mục không tồn tại");
    // The lines are joined by single line breaks, with none at the end.
    EXPECT_EQ(linked_home_failure_text(outcomes), lines[0] + "\n" + lines[1] + "\n" + lines[2]);
    EXPECT_NE(sandbox.log_text().find("Thư mục Codex liên kết " + utf8_of(missing)),
              std::string::npos);

    // A refused switch touches no home at all.
    const auto before = test::read_bytes(good / "config.toml");
    // From here on relay is disabled. The refusal comes as an exception instead of outcomes, and
    // before the linked homes are written.
    serve({{"enabled", false}});
    EXPECT_THROW(
        switch_profile_everywhere(RemoteConfigManager::fetch_effective_profiles(), "relay", true),
        std::runtime_error);
    EXPECT_EQ(test::read_bytes(good / "config.toml"), before);
}

TEST_F(LinkedHomesTest, AChangeMadeMeanwhileInALinkedHomeIsNeverOverwritten) {
    const auto a = linked("a");
    const auto path = a / "config.toml";
    test::write_bytes(path, "model = \"old\"\n");
    // Once: the rewrite starts over on the newer content and keeps it.
    int writes = 0;
    // The hook plays another program that changes the file after the switch has read it but before
    // it is replaced. The counter lets it write at the first unchecked replace only, so the next
    // attempt can succeed.
    platform::before_replace_seam.set([&](const fs::path& p, bool checked) {
        if (!checked && p == path && writes++ == 0)
            test::write_bytes(path, "model = \"old\"\n[projects.\"/p\"]\ntrust_level = \"x\"\n");
    });
    auto outcomes =
        switch_profile_everywhere(RemoteConfigManager::fetch_effective_profiles(), "relay", false);
    ASSERT_TRUE(outcomes.at(0).done) << outcomes[0].error;
    // Only the hook wrote this section, so finding it shows that the rewrite took in the newer
    // content.
    EXPECT_NE(test::read_bytes(path).find("[projects.\"/p\"]"), std::string::npos);
    EXPECT_EQ(profile_in(a), "relay");

    // Every time: the home is reported and holds the other program's content.
    std::string theirs;
    // Now it writes at each unchecked replace, and the rising number makes each text differ from
    // the last, so a retry never finds the file as it read it.
    platform::before_replace_seam.set([&](const fs::path& p, bool checked) {
        if (checked || p != path) return;
        theirs = "model = \"theirs-" + std::to_string(++writes) + "\"\n";
        test::write_bytes(path, theirs);
    });
    outcomes = switch_profile_everywhere(RemoteConfigManager::fetch_effective_profiles(),
                                         "official", false);
    EXPECT_FALSE(outcomes.at(0).done);
    EXPECT_NE(outcomes[0].error.find("một chương trình khác"), std::string::npos)
        << outcomes[0].error;
    // The last text from the hook is still there: giving up leaves the file to the other program,
    // while the main home has moved to official.
    EXPECT_EQ(test::read_bytes(path), theirs);
    EXPECT_EQ(main_profile(), "official");
}

TEST_F(LinkedHomesTest, KeySignOutAndStartUpResetReachLinkedHomes) {
    const auto a = linked("a");
    const auto off = linked("on-official");
    (void)switch_profile_everywhere(RemoteConfigManager::fetch_effective_profiles(), "relay",
                                    false);
    // Takes this home off relay behind the tool's back, to show that a new key goes only to homes
    // that use it.
    test::write_bytes(off / "config.toml", "model = \"gpt\"\n");  // official by hand

    ASSERT_TRUE(save_manual_key("sk-mine"));
    EXPECT_NE(sandbox.read("config.toml")->find("Bearer sk-mine"), std::string::npos);
    EXPECT_NE(test::read_bytes(a / "config.toml").find("Bearer sk-mine"), std::string::npos);
    // Unchanged to the byte: no key was put into a home on official.
    EXPECT_EQ(test::read_bytes(off / "config.toml"), "model = \"gpt\"\n");

    (void)sign_out(true);
    EXPECT_EQ(main_profile(), "official");
    EXPECT_EQ(profile_in(a), "official");

    (void)switch_profile_everywhere(RemoteConfigManager::fetch_effective_profiles(), "relay",
                                    false);
    // Without relay in place here, finding official after the reset would prove nothing.
    ASSERT_EQ(profile_in(a), "relay");
    serve({{"enabled", false}});
    const auto sync = sync_with_codex_on_startup(RemoteConfigManager::fetch_effective_profiles());
    // Both are needed: the first says that there is a reset result at all, the second that it did
    // reset.
    ASSERT_TRUE(sync.reset && sync.reset->reset);
    ASSERT_EQ(sync.reset->linked.size(), 2u);
    EXPECT_TRUE(sync.reset->linked[0].done);
    EXPECT_EQ(main_profile(), "official");
    EXPECT_EQ(profile_in(a), "official");
}

TEST_F(LinkedHomesTest, WithoutLinkedHomesNothingElseIsWritten) {
    const auto outcomes =
        switch_profile_everywhere(RemoteConfigManager::fetch_effective_profiles(), "relay", false);
    EXPECT_TRUE(outcomes.empty());
    // Looking up an empty list of linked homes must not create the settings file.
    EXPECT_FALSE(fs::exists(locations().SETTINGS_PATH));
    EXPECT_TRUE(linked_home_profiles(RemoteConfigManager::fetch_effective_profiles()).empty());
}

TEST_F(LinkedHomesTest, EachHomeLocksOnItsOwn) {
    const auto a = linked("a");
    // Holding the main home's lock does not keep another thread out of a
    // linked home's, while two spellings of one folder share one lock.
    VexaroWriteLock main_lock;
    bool took = false;
    // Needs a second thread, because one thread may hold the same lock twice, as the two locks
    // further down do.
    std::thread other([&] {
        VexaroWriteLock linked_lock(linked_codex_home(a));
        took = true;
    });
    // Joined while main_lock is still held, so the linked lock was taken in spite of it.
    other.join();
    EXPECT_TRUE(took);
    // The path leads through "." and ".." back to a. Both objects live at once on this thread,
    // which works because they come down to one lock.
    VexaroWriteLock same(linked_codex_home(a / "." / ".." / "a"));
    VexaroWriteLock again(linked_codex_home(a));
    EXPECT_TRUE(fs::exists(a / ".vexaro_config.lock"));
}

TEST_F(LinkedHomesTest, AddRefusesTheMainHomeAndNormalisesTheFolder) {
    fs::create_directories(locations().CONFIG_DIR);
    // Plain, with a trailing slash, and by way of the parent folder. The last one relies on the
    // main home's folder being called "codex".
    for (const auto& main : {utf8_of(locations().CONFIG_DIR), utf8_of(locations().CONFIG_DIR) + "/",
                             utf8_of(locations().CONFIG_DIR / ".." / "codex")}) {
        EXPECT_THROW(add_linked_home_folder(main), std::runtime_error) << main;
    }
    EXPECT_THROW(add_linked_home_folder("   "), std::runtime_error);
    const auto dir = sandbox.root() / "x";
    // The folder does not exist, and adding it is still accepted.
    EXPECT_EQ(add_linked_home_folder(utf8_of(dir) + "//"), LinkedHomeEdit::added);
    EXPECT_EQ(add_linked_home_folder(" " + utf8_of(dir) + " "), LinkedHomeEdit::listed_already);
    // One entry without slashes or spaces: both spellings were reduced to the same text before
    // they were compared and stored.
    EXPECT_EQ(read_preferences().values.linked_homes, std::vector<std::string>{utf8_of(dir)});
    // Removal reduces the spelling in the same way, so the slash does not hide the entry.
    EXPECT_EQ(remove_linked_home_folder(utf8_of(dir) + "/"), LinkedHomeEdit::removed);
    EXPECT_EQ(remove_linked_home_folder(utf8_of(dir)), LinkedHomeEdit::not_listed);
}

}  // namespace
}  // namespace vexaro
