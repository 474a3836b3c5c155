/*
 * Runs command lines inside the test process and checks exit code, standard output and standard
 * error, often together with the sandbox files and the session loaded back afterwards. Success is
 * expected to exit 0, a refused or failed operation 1, and bad usage 2. Within a test the runs
 * share one sandbox and the same fake services, so an earlier command prepares the state a later
 * one is checked against and their order matters. Many messages are compared in full, which means
 * that rewording user-facing text breaks these expectations.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "account/session.h"
#include "app_fixtures.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/text.h"
#include "in_process.h"
#include "support/encoding.h"
#include "support/service_fixture.h"
#include "support/version.h"

namespace vexaro {
namespace {

using test::ProgramRun;
using test::run_in_process;

using test::auth_for;
using test::files_holding;

// The sandbox, the fake tool server (tool) and the fake account service (account) come from the
// base fixture; this class adds a short way to run a command line and a way to obtain the core's
// own refusal text.
class CommandsTest : public test::CommandsFixture {
  protected:
    // Leaving out input passes an empty string, which the tests below treat as an empty pipe.
    ProgramRun vexaro(const std::vector<std::string>& args, const std::string& input = "") {
        return run_in_process(args, input);
    }
    // What the window and the dashboard show for a refused switch.
    static std::string switch_refusal(const std::string& id) {
        // Makes the same kind of request directly to the core and returns the exception text. If
        // the core accepts the switch, the placeholder sentence comes back instead and the
        // comparison with the command's error output fails.
        try {
            switch_profile(RemoteConfigManager::fetch_effective_profiles(), id, false);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no refusal)";
    }
};

TEST_F(CommandsTest, UsageErrorsExitTwoWithoutOutput) {
    // Each row breaks the usage in one way: an unknown command or subcommand, a missing or surplus
    // operand, or an unknown option. "--JSON" is among them because option names are case
    // sensitive, although command names are not: HELP is accepted in the next test.
    const std::vector<std::vector<std::string>> cases = {
        {"bogus"},
        {"status", "extra"},
        {"status", "--x"},
        {"list", "--JSON"},
        {"switch"},
        {"switch", "a", "b"},
        {"probe", "--fast"},
        {"key"},
        {"key", "frob"},
        {"key", "set", "a", "b"},
        {"key", "test", "x"},
        {"login"},
        {"login", "a", "b"},
        {"logout", "now"},
        {"accounts"},
        {"accounts", "drop"},
        {"accounts", "swap"},
        {"completion"},
        {"completion", "tcsh"},
        {"help", "me"},
    };
    // No row is empty, so args[0] can be read for the failure message.
    for (const auto& args : cases) {
        const auto run = vexaro(args);
        EXPECT_EQ(run.exit_code, 2) << args[0] << " " << run.err;
        EXPECT_EQ(run.out, "") << args[0];
        EXPECT_FALSE(run.err.empty()) << args[0];
    }
    // The error starts by repeating the word as typed and continues with the usage text, so the
    // user sees both the slip and the right spelling.
    const auto typo = vexaro({"swtich", "relay"});
    EXPECT_TRUE(typo.err.starts_with("Lệnh không hợp lệ: swtich\nCách dùng: vexaro")) << typo.err;
    // The two leading spaces and the trailing one tie the match to the row of the usage table, not
    // to the word somewhere in a sentence.
    EXPECT_NE(typo.err.find("  switch ID "), std::string::npos) << typo.err;
    // The sandbox starts without config.toml, so an empty result means the file was not created.
    EXPECT_FALSE(sandbox.read("config.toml")) << "a typo touches nothing";
}

TEST_F(CommandsTest, HelpVersionAndTheStartUpOptions) {
    // The upper-case spelling shows that command names match regardless of case.
    for (const char* arg : {"help", "--help", "HELP"}) {
        const auto run = vexaro({arg});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.out.starts_with("Cách dùng: vexaro")) << arg;
        // Commands with a subcommand are looked up as a pair, such as "key set", so dropping one
        // subcommand from the help is noticed even if its siblings remain.
        for (const char* cmd :
             {"status", "list", "switch", "probe", "key set", "key test", "login", "logout",
              "accounts list", "accounts save", "accounts swap", "completion"})
            EXPECT_NE(run.out.find("  " + std::string(cmd)), std::string::npos) << cmd;
        EXPECT_NE(run.out.find("  backups list [--json]"), std::string::npos);
    }
    EXPECT_EQ(vexaro({"--version"}).out, "Vexaro " + test::kVersion + "\n");
    // Options keep the start-up meaning; an unknown option still opens the menu.
    EXPECT_EQ(vexaro({"-s", "list"}).out, "Current: official (ChatGPT Gốc (OAuth))\n");
    // The option in first place decides: "status" after it is not run, the menu opens and reads
    // "0" from the input. Even -h counts as an unknown option here and does not print the help.
    for (const char* arg : {"--cli", "-c", "--bogus", "-h"}) {
        const auto run = vexaro({arg, "status"}, "0\n");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.out.find("VEXARO (Dynamic Edition v" + test::kVersion + ")"),
                  std::string::npos)
            << arg;
    }
}

TEST_F(CommandsTest, StatusAndListTextAndJson) {
    // The record is stored directly instead of signing in, which fixes the values to expect. The
    // quota 1234567 has to appear as "1,234,567" in the text and as the plain number 1234567 in
    // the JSON.
    auto record = ZentavoSession::default_record();
    record["logged_in"] = true;
    record["username"] = "an";
    record["role"] = 10;
    record["role_name"] = "Quản trị viên (Admin)";
    record["quota"] = 1234567;
    ZentavoSession::save(record);
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));

    auto run = vexaro({"status"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The whole text is compared, so the order of the lines is part of the contract. The endpoint
    // is built from the fake server's address plus "/v1".
    EXPECT_EQ(run.out, "Profile hiện tại: relay (Relay Chung)\nModel: gpt-5.5\nEndpoint: " +
                           tool.base_url() +
                           "/v1\nZentavo: an (Quản trị viên (Admin)) - Quota: 1,234,567 Tokens\n"
                           "Thông báo: Chào mừng\n");

    // The JSON carries the same facts under separate members, with the raw number and a boolean in
    // place of formatted text.
    run = vexaro({"status", "--json"});
    const auto status = Json::parse(run.out);
    EXPECT_EQ(status["id"], "relay");
    EXPECT_EQ(status["name"], "Relay Chung");
    EXPECT_EQ(status["model"], "gpt-5.5");
    EXPECT_EQ(status["endpoint"], tool.base_url() + "/v1");
    EXPECT_EQ(status["is_official"], false);
    EXPECT_EQ(status["session"]["username"], "an");
    EXPECT_EQ(status["session"]["quota"], 1234567);
    // With no official account stored, the member is null.
    EXPECT_TRUE(status["official_account"].is_null());

    run = vexaro({"list"});
    // The active row starts with "* " and the others with two spaces. Ids are padded to the
    // longest one, "official" with 8 letters, plus two spaces, so "relay" is followed by five.
    EXPECT_EQ(run.out,
              "  official  ChatGPT Gốc (OAuth)\n* relay     Relay Chung\n  vip       Relay VIP\n"
              "  off       Relay Tắt [BẢO TRÌ]\n");
    run = vexaro({"list", "--json"});
    const auto list = Json::parse(run.out);
    EXPECT_EQ(list["active"], "relay");
    // Must hold before the elements below are indexed, hence an assertion that stops the test.
    ASSERT_EQ(list["profiles"].size(), 4u);
    // Comparing the complete object also catches a member added by mistake, not just a wrong
    // value.
    EXPECT_EQ(
        list["profiles"][1],
        Json::parse(
            R"({"id": "relay", "name": "Relay Chung", "endpoint": ")" + tool.base_url() +
            R"(/v1", "model": "gpt-5.5", "enabled": true, "is_allowed": true, "active": true})"));
    // Index 3 is the profile "off", which the text listing marks with [BẢO TRÌ].
    EXPECT_EQ(list["profiles"][3]["enabled"], false);
    EXPECT_EQ(run.out.find("sk-shared"), std::string::npos) << "keys stay out of the listing";
}

TEST_F(CommandsTest, StatusOfflineAndOnBrokenFiles) {
    make_tool_server_unreachable();
    // One damaged file per row, with the exit code and a piece of text that status should still
    // print. A damaged session reads as signed out, a damaged catalogue cache falls back to the
    // official profile, and a TOML syntax error still leaves the model readable. The byte 0xFF,
    // which is not valid UTF-8, is the one damage that makes status fail.
    struct Case {
        const char* file;
        std::string bytes;
        int exit_code;
        // An empty string is found in whatever was printed, so the last row in effect checks the
        // exit code and the error output.
        const char* out_has;
    } cases[] = {
        {"zentavo_session.json", "{not json", 0, "Zentavo: Chưa đăng nhập"},
        {"server_config_cache.json", "[1, 2", 0,
         "Profile hiện tại: official (ChatGPT Gốc (OAuth))"},
        {"config.toml", "model = \"m\"\n[[[", 0, "Model: m\n"},
        {"config.toml", "model = \"\xff\"\n", 1, ""},
    };
    for (const auto& c : cases) {
        // Each row gets its own sandbox. Two rows write config.toml, and damage left by one row
        // would otherwise change the result of the next.
        test::Sandbox fresh;
        // The new sandbox needs the unreachable address set as well, so that status works from the
        // local files and not from a fetched catalogue.
        fresh.set_env("VEXARO_TOOL_SERVER_BASE", "https://127.0.0.1:1");
        fresh.write(c.file, c.bytes);
        const auto run = vexaro({"status"});
        EXPECT_EQ(run.exit_code, c.exit_code) << c.file << run.err;
        EXPECT_NE(run.out.find(c.out_has), std::string::npos) << c.file << run.out;
        const auto json = vexaro({"status", "--json"});
        // A row that fails has to explain itself on standard error; for the others the JSON form
        // must still parse in spite of the damage.
        if (c.exit_code) {
            EXPECT_FALSE(run.err.empty());
        } else {
            EXPECT_NO_THROW(Json::parse(json.out)) << json.out;
        }
    }
}

TEST_F(CommandsTest, JsonStaysOneDocumentWhenTheCoreAddsNotes) {
    sandbox.write("auth.json", "\xff\xfe not text");  // the store sync reports it on the console
    // A caller that parses standard output would choke on a console note mixed into it. The note
    // therefore has to arrive on standard error, while standard output holds one valid document.
    const auto run = vexaro({"accounts", "list", "--json"});
    // Failing to sync the store does not fail the listing, which simply comes back empty.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(Json::parse(run.out), Json::parse(R"({"active_id": "", "accounts": []})"));
    EXPECT_NE(run.err.find("Lỗi đồng bộ auth.json"), std::string::npos) << run.err;
}

TEST_F(CommandsTest, SwitchAndItsRefusals) {
    auto run = vexaro({"switch", "relay"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "✅ ĐÃ CHUYỂN SANG: Relay Chung\n");
    // value() throws when the file is absent, so this also requires the switch to have created
    // config.toml.
    EXPECT_NE(sandbox.read("config.toml").value().find(tool.base_url()), std::string::npos);
    // The condition fails only if both stubs were left uncalled; a call to either pkill or killall
    // is enough.
    EXPECT_FALSE(sandbox.calls("pkill").empty() && sandbox.calls("killall").empty())
        << "the app is restarted";

    // Taken after the successful switch, so each refusal below can be checked for leaving the file
    // exactly as it was.
    const auto before = sandbox.read("config.toml");
    // An empty id is an operand that matches no profile and exits 1, whereas leaving the operand
    // out is a usage error with exit code 2.
    for (const char* id : {"nope", "off", "vip", ""}) {
        run = vexaro({"switch", id});
        EXPECT_EQ(run.exit_code, 1) << id;
        EXPECT_EQ(run.out, "");
        // The expected text comes from the core at run time, which holds the command to the same
        // wording as the window. That extra call must be refused too, or it would alter
        // config.toml and fail the next check.
        EXPECT_EQ(run.err, switch_refusal(id) + "\n") << id;
        EXPECT_EQ(sandbox.read("config.toml"), before) << id;
    }
    // "relay" was accepted a moment ago, so the refusal now comes from the config file, whose 0xFF
    // byte is not valid UTF-8.
    sandbox.write("config.toml", "model = \"\xff\"\n");
    run = vexaro({"switch", "relay"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, switch_refusal("relay") + "\n");
}

TEST_F(CommandsTest, ProbeNamedAllAndUnreachable) {
    // Results come back in the order in which the ids were given, which the indexes below rely on.
    auto run = vexaro({"probe", "official", "relay", "--json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto doc = Json::parse(run.out);
    ASSERT_EQ(doc["results"].size(), 2u);
    // The raw string needs its own delimiter J because the name ends in a parenthesis followed by
    // a quote, which would close a plain raw string early.
    EXPECT_EQ(doc["results"][0],
              Json::parse(R"J({"id": "official", "name": "ChatGPT Gốc (OAuth)", "ok": true,
                                                "status": "🟢 OpenAI OAuth (Sẵn sàng)"})J"));
    EXPECT_EQ(doc["results"][1]["id"], "relay");
    EXPECT_TRUE(doc["results"][1]["ok"]);
    // For the relay just the green marker at the start is checked, not the rest of the status.
    EXPECT_TRUE(doc["results"][1]["status"].get<std::string>().starts_with("🟢 ")) << run.out;

    run = vexaro({"probe", "official"});
    EXPECT_EQ(run.out,
              "  ChatGPT Gốc (OAuth)                 : 🟢 OpenAI OAuth (Sẵn sàng)\n");

    // An unknown id is not a usage error: it gets its own entry in the results and turns the exit
    // code to 1.
    run = vexaro({"probe", "nope", "--json"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(Json::parse(run.out)["results"][0]["status"], "Không tồn tại");

    // Every profile by default; one that cannot be reached makes the run fail.
    tool.set_catalogue(test::FakeToolServer::sample_catalogue("https://127.0.0.1:1"));
    run = vexaro({"probe"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("Relay Chung                         : 🔴 Mất kết nối\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Relay VIP"), std::string::npos);
}

TEST_F(CommandsTest, KeySetFromArgumentOrStandardInput) {
    // The three ways to hand over a key: as an operand, through "-", and through standard input
    // when the operand is missing. The stray spaces and the newline test that the key is trimmed.
    struct Case {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{"key", "set", " sk-arg "}, ""},
        {{"key", "set", "-"}, " sk-piped-1 \n"},
        {{"key", "set"}, "sk-piped-2"},
    };
    for (const auto& c : cases) {
        const auto run = vexaro(c.args, c.input);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "✅ Đã lưu Key thành công!\n");
        // Works out which source supplied the key. For " sk-arg " there are three words and the
        // last is not "-", so the operand is trimmed to "sk-arg"; for "-" and for the two-word
        // form the input is used.
        const auto key = trim(c.args.size() == 3 && c.args[2] != "-" ? c.args[2] : c.input);
        EXPECT_EQ(ZentavoSession::load()["manual_token_key"], key);
        // Standard output was already compared in full, so this leaves standard error and the log
        // as places where the key might show up.
        EXPECT_EQ(run.err.find(key), std::string::npos);
        EXPECT_EQ(sandbox.log_text().find(key), std::string::npos)
            << "the key never reaches the log";
    }
    // With a relay profile active, saving a key must also rewrite config.toml; the different
    // success message and the Bearer entry below confirm it.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    auto run = vexaro({"key", "set"}, "sk-relay\n");
    EXPECT_EQ(run.out, "✅ Đã lưu Key và tự động đồng bộ ngay vào config.toml của Codex!\n");
    EXPECT_NE(sandbox.read("config.toml").value().find("Bearer sk-relay"), std::string::npos);

    // An empty pipe or a blank line never wipes the saved key.
    run = vexaro({"key", "set"}, "");
    EXPECT_EQ(run.exit_code, 2);
    run = vexaro({"key", "set", "-"}, "  \n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Key rỗng\n");
    // The key from the last successful save is still there after both refusals.
    EXPECT_EQ(ZentavoSession::load()["manual_token_key"], "sk-relay");
}

TEST_F(CommandsTest, KeyTestGoodBadAndNoNetwork) {
    vexaro({"key", "set", "sk-good"});
    auto run = vexaro({"key", "test"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("🟢")) << run.out;
    run = vexaro({"key", "test", "--json"});
    const auto doc = Json::parse(run.out);
    EXPECT_EQ(doc["ok"], true);
    // The count comes from what the fake account service answers for this key, so the two have to
    // be changed together.
    EXPECT_EQ(doc["count"], 3);
    // The latency differs from run to run, so just its type is checked.
    EXPECT_TRUE(doc["latency"].is_number());

    vexaro({"key", "set", "sk-bad"});
    run = vexaro({"key", "test"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // A failed test prints its status on standard error, and the expected text is fetched from the
    // core for the same key. This has to happen before the service address is changed below, or
    // the status would describe a lost connection instead.
    EXPECT_EQ(run.err, ZentavoSession::test_api_key("sk-bad").status + "\n");

    sandbox.set_env("VEXARO_ZENTAVO_BASE", "https://127.0.0.1:1");
    // In JSON mode a failure is still a document on standard output, unlike the text form above,
    // and the exit code tells the two outcomes apart.
    run = vexaro({"key", "test", "--json"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(Json::parse(run.out)["ok"], false);
}

TEST_F(CommandsTest, LoginFromStandardInputAndLogout) {
    auto run = vexaro({"login", "alice", "--password-stdin"}, "pw-Zq81x\n");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "✅ Đăng nhập thành công! Đã tự động nạp API Key của bạn.\n");
    EXPECT_EQ(ZentavoSession::load()["username"], "alice");

    // The refused password must not be echoed in the error, which might end up in a terminal log.
    run = vexaro({"login", "alice", "--password-stdin"}, "pw-wrong\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find("pw-wrong"), std::string::npos);

    // Without a terminal and without --password-stdin nothing is sent.
    const auto sent = account.bodies(test::FakeAccountService::Route::login).size();
    run = vexaro({"login", "alice"}, "pw-Zq81x\n");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("--password-stdin"), std::string::npos);
    // As with the key, an empty pipe is bad usage, while a blank line is an empty password and
    // gets the same message as an unfilled form.
    run = vexaro({"login", "alice", "--password-stdin"}, "");
    EXPECT_EQ(run.exit_code, 2);
    run = vexaro({"login", "alice", "--password-stdin"}, " \n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Vui lòng nhập đầy đủ tài khoản và mật khẩu!\n");
    EXPECT_EQ(account.bodies(test::FakeAccountService::Route::login).size(), sent);

    // Searches the whole sandbox after both a successful and a refused sign-in, so a password
    // written along either path would be found.
    EXPECT_TRUE(files_holding(sandbox.root(), "pw-Zq81x").empty()) << "no file holds the password";
    EXPECT_TRUE(files_holding(sandbox.root(), "pw-wrong").empty());

    // Moves away from the official profile first; otherwise the return to "official" after the
    // logout would prove nothing.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    run = vexaro({"logout"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "✅ Đã đăng xuất và reset cấu hình Codex về mặc định (ChatGPT Gốc)!\n");
    EXPECT_FALSE(truthy_member(ZentavoSession::load(), "logged_in"));
    EXPECT_EQ(Json::parse(vexaro({"status", "--json"}).out)["id"], "official");
}

TEST_F(CommandsTest, WithoutTheNetwork) {
    make_tool_server_unreachable();
    // Cuts off the account service too, so neither the catalogue nor a sign-in can be fetched.
    sandbox.set_env("VEXARO_ZENTAVO_BASE", "https://127.0.0.1:1");
    auto run = vexaro({"list", "--json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(Json::parse(run.out)["profiles"].size(), 1u) << "the built-in catalogue";

    // The built-in catalogue has one profile, so "relay" is refused here, while switching to
    // "official" still works offline.
    run = vexaro({"switch", "relay"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, switch_refusal("relay") + "\n");
    EXPECT_EQ(vexaro({"switch", "official"}).exit_code, 0);

    run = vexaro({"login", "alice", "--password-stdin"}, "pw-Zq81x\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find("pw-Zq81x"), std::string::npos);
    // A sign-in that could not reach the service must not leave the session marked as logged in.
    EXPECT_FALSE(truthy_member(ZentavoSession::load(), "logged_in"));
}

TEST_F(CommandsTest, AccountsSaveListSwap) {
    const auto first = auth_for("an@example.test");
    const auto second = auth_for("binh@example.test");
    // Runs before any auth.json exists, which is the case where there is nothing to save.
    auto run = vexaro({"accounts", "save"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Chưa tìm thấy file auth.json trên máy này!\n");

    sandbox.write("auth.json", first);
    run = vexaro({"accounts", "save", "Công việc"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "✅ Đã lưu snapshot tài khoản hiện tại từ máy:\nCông việc\n");
    // Imitates signing in with another account outside the program. The next listing must then
    // show the new sign-in as active and keep the named snapshot of the first.
    sandbox.write("auth.json", second);
    run = vexaro({"accounts", "list", "--json"});
    const auto doc = Json::parse(run.out);
    // The store also records each sign-in auth.json held on its own.
    Json saved, active;
    for (const auto& acc : doc["accounts"]) {
        // The fixed member count is what keeps the raw sign-in data out of the listing: an extra
        // member makes it 6.
        EXPECT_EQ(acc.size(), 5u) << acc.dump()
                                  << ": id, name, email, created_at, active; never auth_raw";
        if (acc["name"] == "Công việc") saved = acc;
        if (acc["active"] == true) active = acc;
    }
    ASSERT_TRUE(saved.is_object()) << run.out;
    EXPECT_EQ(saved["email"], "an@example.test");
    EXPECT_EQ(active["email"], "binh@example.test");
    EXPECT_EQ(doc["active_id"], active["id"]);
    EXPECT_EQ(run.out.find("rt-an@"), std::string::npos)
        << "the sign-in itself never leaves the store";

    run = vexaro({"accounts", "list"});
    // The line break and star after the saved account show that the next row is the active one,
    // and that the saved row comes before it.
    EXPECT_NE(run.out.find("Công việc <an@example.test>\n* "), std::string::npos) << run.out;

    // The id is taken from the listing, since the store assigns it.
    const auto first_id = saved["id"].get<std::string>();
    run = vexaro({"accounts", "swap", first_id});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "✅ Đã Swap thành công sang tài khoản:\nCông việc\n");
    // The swap must put back the saved sign-in exactly, so the file is compared with the original
    // text and not just by e-mail.
    EXPECT_EQ(sandbox.read("auth.json"), first);

    run = vexaro({"accounts", "swap", "zz"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Không tìm thấy account ID: zz\n");
    // An unknown id must leave the current sign-in untouched.
    EXPECT_EQ(sandbox.read("auth.json"), first);

    // A damaged store does not fail the listing, and the output still has to parse.
    sandbox.write("official_accounts.json", "{broken");
    run = vexaro({"accounts", "list", "--json"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NO_THROW(Json::parse(run.out)) << run.out;
}

TEST_F(CommandsTest, CompletionWithoutCacheAndForOtherShells) {
    // The fake tool server is reachable here and would offer "relay", yet "official" alone is
    // expected: completion takes its ids from the cache file and does not fetch the catalogue.
    sandbox.write("server_config_cache.json", "{not json");
    // Three entries, of which one is usable: a numeric id and a bare string are skipped, leaving
    // "ok1".
    sandbox.write("official_accounts.json", R"({"accounts": [{"id": 5}, "x", {"id": "ok1"}]})");
    EXPECT_EQ(vexaro({"__complete", "ids"}).out, "official\n");
    EXPECT_EQ(vexaro({"__complete", "accounts"}).out, "ok1\n");
    // The words after "next" are the command line typed so far, and the answer is what may follow.
    // An unknown command yields nothing, not an error text that a shell would offer as a choice.
    EXPECT_EQ(vexaro({"__complete", "next", "switch"}).out, "official\n");
    EXPECT_EQ(vexaro({"__complete", "next", "SWITCH", "official"}).out, "") << "one id at most";
    EXPECT_EQ(vexaro({"__complete", "next", "probe", "--json"}).out, "--json\nofficial\n");
    EXPECT_EQ(vexaro({"__complete", "next", "accounts", "swap"}).out, "ok1\n");
    EXPECT_EQ(vexaro({"__complete", "next", "nosuch"}).out, "");

    // Every command of the usage text completes at the start, and no shell's
    // script lists a command itself: they all ask the program.
    const auto first = vexaro({"__complete", "next"}).out;
    std::istringstream usage(vexaro({"help"}).out);
    for (std::string line; std::getline(usage, line);) {
        if (!line.starts_with("  ")) continue;
        // Cuts the first word out of a usage row. For "  switch ID" the search from position 2
        // stops at 8, so 6 characters give "switch"; a comma ends the name as well. Without a
        // separator the count is larger than the line and substr takes the rest.
        const auto name = line.substr(2, line.find_first_of(" ,", 2) - 2);
        EXPECT_NE(first.find(name + "\n"), std::string::npos) << name;
    }
    for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
        const auto run = vexaro({"completion", shell});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.out.find("__complete next"), std::string::npos) << shell;
        // A script that contained one of these words would hold its own copy of the command list,
        // which would go stale when commands change.
        for (const char* word : {"switch", "accounts", "swap", "--json"})
            EXPECT_EQ(run.out.find(word), std::string::npos) << shell << " " << word;
    }
}

}  // namespace
}  // namespace vexaro
