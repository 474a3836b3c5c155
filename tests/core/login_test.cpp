/*
 * Drives sign-in, sign-out and the key check against two local fake servers, the account service
 * and the tool server, then compares results, recorded requests and the files left behind. A
 * sign-in sends the credentials to the account service, takes the first active key from its list
 * or creates one, gets a token from the tool server and saves it all as one session record.
 * Failure of the first step ends it and leaves the stored record alone; failures after that only
 * leave fields empty. Canned replies stay in force until they are cleared or replaced, so the
 * order of those calls matters within a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "account/session.h"
#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "ops/account_actions.h"
#include "support/fake_services.h"
#include "support/sandbox.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::FakeAccountService;
using test::FakeToolServer;
using Route = FakeAccountService::Route;

// Compared as text, so indentation, the order of members and the missing final line break all
// count. Role 1 is also what an ordinary member has; logged_in and role_name tell the two apart.
constexpr const char* kSignedOut = R"JSON({
  "logged_in": false,
  "username": "",
  "role": 1,
  "role_name": "Khách (Chưa đăng nhập)",
  "quota": 0,
  "display_name": "",
  "active_token_key": "",
  "manual_token_key": "",
  "auth_token": "",
  "session_cookies": {},
  "last_login": ""
})JSON";

// Each field is limited by itself: month 13 or hour 24 fails, but 30 February would pass.
const std::regex kLocalTime(
    R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01]) ([01]\d|2[0-3]):[0-5]\d:[0-5]\d)");

// Adds a fake account service to the tool server of the base class. Unless a test changes it,
// "alice" with "pw" is the sign-in that works.
class LoginTest : public test::ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        account.start();
        // The address is looked up again for each operation, so a test can point it elsewhere
        // halfway through, as the unreachable cases do.
        sandbox.set_env("VEXARO_ZENTAVO_BASE", account.base_url());
        account.set_credentials("alice", "pw");
    }

    // A missing file reads as empty text, so comparisons still work before a first sign-in.
    std::string session_text() const { return sandbox.read("zentavo_session.json").value_or(""); }
    // Parsing empty text throws, so a test that expects a record fails here if none was saved.
    Json session_json() const { return Json::parse(session_text()); }

    // A record as a signed-in user with a hand-entered key would have it.
    void store_signed_in_session() {
        // Built on the default record, so it has the members a real one has. The "old" values are
        // easy to spot if any survives a later sign-in or sign-out.
        auto record = ZentavoSession::default_record();
        record["logged_in"] = true;
        record["username"] = "old";
        record["auth_token"] = "old-token";
        record["active_token_key"] = "sk-old";
        record["manual_token_key"] = "sk-hand";
        ZentavoSession::save(record);
    }

    // Listing and creating keys share one path and differ only in the method: GET lists, POST
    // creates.
    std::vector<test::RecordedRequest> key_requests(const std::string& method) const {
        std::vector<test::RecordedRequest> out;
        for (const auto& r : account.requests_to("/api/token/")) {
            if (r.method == method) out.push_back(r);
        }
        return out;
    }

    FakeAccountService account;
};

TEST_F(LoginTest, SignInStoresExactRecordAndSendsCookiesOnlyToTheKeyRequests) {
    // An earlier record is in place, so anything carried over from it would show in the
    // comparison.
    store_signed_in_session();
    // The returned username differs from the typed "alice", which shows that the server's spelling
    // is the one stored.
    account.set_login_answer({{"success", true},
                              {"message", ""},
                              {"data",
                               {{"username", "alice.nguyen"},
                                {"role", 10},
                                {"quota", 500000},
                                {"display_name", "Alice Nguyễn"}}}});
    // The first key has status 2 and is passed over. The second is the first with status 1 and
    // gains the "sk-" prefix, giving "sk-second"; the third is active too but comes too late.
    account.set_tokens(Json::parse(R"([{"key": "first", "status": 2},
                                       {"key": "second", "status": 1},
                                       {"key": "sk-third", "status": 1}])"));

    const auto result = ZentavoSession::login("alice", "pw");

    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.token_key, "sk-second");
    const auto sessions = account.issued_sessions();
    ASSERT_EQ(sessions.size(), 1u);

    const auto stored = session_json();
    const auto last_login = stored.value("last_login", std::string());
    // The time can't be known beforehand, so its form is checked here and the value is then copied
    // into the expected record.
    EXPECT_TRUE(std::regex_match(last_login, kLocalTime)) << last_login;
    Json expected = Json::object();
    expected["logged_in"] = true;
    expected["username"] = "alice.nguyen";
    expected["role"] = 10;
    expected["role_name"] = "Quản trị viên (Admin)";
    expected["quota"] = 500000;
    expected["display_name"] = "Alice Nguyễn";
    expected["auth_token"] = "tool-token";
    expected["active_token_key"] = "sk-second";
    expected["manual_token_key"] = "";
    expected["session_cookies"] = {{"session", sessions[0]}};
    expected["last_login"] = last_login;
    // Comparing text instead of values also catches a change in how the file is laid out.
    EXPECT_EQ(session_text(), dump_pretty(expected));
    EXPECT_EQ(result.data, expected);
    // Read and write for the owner, nothing for others: the file holds keys, a token and cookies.
    EXPECT_EQ(test::mode_of(locations().SESSION_FILE), 0600u);
    EXPECT_EQ(ZentavoSession::get_effective_key(), "sk-second")
        << "the hand-entered key is dropped";

    const auto logins = account.requests_to("/api/user/login");
    ASSERT_EQ(logins.size(), 1u);
    // The raw body is compared, so the order of members and the absence of spaces count as well.
    EXPECT_EQ(account.bodies(Route::login),
              std::vector<std::string>{R"({"username":"alice","password":"pw"})"});
    EXPECT_EQ(logins[0].header("Content-Type"), "application/json");
    // The two services see different versions: 2.1 here and 2.2 at the tool server.
    EXPECT_EQ(logins[0].header("User-Agent"), "Vexaro/2.1");
    EXPECT_FALSE(logins[0].has_header("Cookie"));

    const auto lists = key_requests("GET");
    ASSERT_EQ(lists.size(), 1u);
    // One list request is made, for page 0 with a size of 50.
    EXPECT_EQ(lists[0].params, (std::map<std::string, std::string>{{"p", "0"}, {"size", "50"}}));
    EXPECT_EQ(lists[0].header("User-Agent"), "Vexaro/2.1");
    // The session opened by this sign-in is what authorises the key requests.
    EXPECT_EQ(lists[0].header("Cookie"), "session=" + sessions[0]);
    EXPECT_TRUE(key_requests("POST").empty()) << "a listed key needs no creation";

    const auto tool_logins = tool.requests_to("/api/sync/login");
    ASSERT_EQ(tool_logins.size(), 1u);
    // The tool server is sent the same credentials; the token it answers with became auth_token
    // above.
    EXPECT_EQ(tool.login_bodies(),
              std::vector<std::string>{R"({"username":"alice","password":"pw"})"});
    EXPECT_EQ(tool_logins[0].header("Content-Type"), "application/json");
    EXPECT_EQ(tool_logins[0].header("User-Agent"), "Vexaro/2.2");
    // Same host as the account service: only a separate client keeps the cookie away.
    EXPECT_FALSE(tool_logins[0].has_header("Cookie"));
}

TEST_F(LoginTest, CreatesKeyWhenNoListedKeyIsActive) {
    // "made" gains the prefix, while "sk-made" already has it and must not become "sk-sk-made".
    struct Case {
        const char* created;
        const char* stored;
    } cases[] = {{"made", "sk-made"}, {"sk-made", "sk-made"}};
    for (const auto& c : cases) {
        // Drops what the previous pass recorded, so the count of one creation below belongs to
        // this case.
        account.clear_requests();
        // The only listed key has status 2, so the sign-in has to create one.
        account.set_tokens(Json::parse(R"([{"key": "old", "status": 2}])"));
        account.set_created_key(c.created);

        const auto result = ZentavoSession::login("alice", "pw");

        ASSERT_TRUE(result.success) << result.message;
        EXPECT_EQ(result.token_key, c.stored);
        EXPECT_EQ(session_json()["active_token_key"], c.stored);
        const auto creations = key_requests("POST");
        ASSERT_EQ(creations.size(), 1u);
        EXPECT_EQ(
            account.bodies(Route::token_create).back(),
            R"({"name":"Vexaro Auto","remain_quota":-1,"expired_time":-1,"unlimited_quota":true})");
        EXPECT_EQ(creations[0].header("Content-Type"), "application/json");
        EXPECT_EQ(creations[0].header("User-Agent"), "Vexaro/2.1");
        // Each pass signs in anew, so the newest session is the one that belongs to this request.
        EXPECT_EQ(creations[0].header("Cookie"), "session=" + account.issued_sessions().back());
    }
}

TEST_F(LoginTest, KeyListOddities) {
    // In the first row all but the last entry fail on type or value: the text "1" and true do not
    // count as status 1, though 1.0 in the next row does. The last three rows warn because the
    // answer itself failed or could not be used; a readable answer without a usable key stays
    // silent.
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* key;  // "" when the list gives none and creation must step in
        bool warns;
    } cases[] = {
        {"wrong entry types skipped", 200,
         R"({"success": true, "data": [1, "sk-x", null, [], {"key": 5, "status": 1},
             {"key": "", "status": 1}, {"key": "text", "status": "1"}, {"key": "flag", "status": true},
             {"status": 1}, {"key": "good", "status": 1}]})",
         "sk-good", false},
        {"status written as 1.0", 200,
         R"({"success": true, "data": [{"key": "float", "status": 1.0}]})", "sk-float", false},
        {"data is an object", 200, R"({"success": true, "data": {"key": "k", "status": 1}})", "",
         false},
        {"data absent", 200, R"({"success": true})", "", false},
        {"success false", 200, R"({"success": false, "data": [{"key": "k", "status": 1}]})", "",
         false},
        {"server error", 500, "<html><body>Internal Server Error</body></html>", "", true},
        {"not JSON", 200, "<html>ok</html>", "", true},
        {"JSON but not an object", 200, R"([{"key": "k", "status": 1}])", "", true},
    };
    // Differs from the keys in the lists, so the result tells whether the key was listed or
    // created.
    account.set_created_key("made");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        account.clear_requests();
        account.set_reply(Route::token_list, c.status, c.body);

        testing::internal::CaptureStdout();
        const auto result = ZentavoSession::login("alice", "pw");
        // Capture ends before the first assertion. An ASSERT that returned earlier would leave it
        // running and upset the next capture.
        const auto out = testing::internal::GetCapturedStdout();

        ASSERT_TRUE(result.success) << result.message;
        // The first character of an empty string is its terminating zero, so this asks whether the
        // list was expected to give a key.
        const std::string expected = *c.key ? c.key : "sk-made";
        EXPECT_EQ(result.token_key, expected);
        EXPECT_EQ(session_json()["active_token_key"], expected);
        EXPECT_EQ(key_requests("POST").size(), *c.key ? 0u : 1u);
        if (c.warns) {
            // Searching backwards from position 0 can only match at the start, so this tests for a
            // prefix.
            EXPECT_EQ(out.rfind("Cảnh báo lấy token: ", 0), 0u) << out;
            // Longer than the prefix and its line break together, so a reason must stand between
            // them.
            EXPECT_GT(out.size(), std::string("Cảnh báo lấy token: \n").size()) << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

// Covers creation failing in five ways while the tool server refuses too. The account service
// accepted the password, so the user is signed in with both fields empty.
TEST_F(LoginTest, SignsInWithoutKeyOrTokenWhenThoseFail) {
    struct Case {
        const char* name;
        int status;
        const char* body;
    } cases[] = {
        {"server error", 500, "<html>down</html>"},
        {"refused", 200, R"({"success": false, "message": "Hết hạn mức"})"},
        {"no key", 200, R"({"success": true, "data": {}})"},
        {"empty key", 200, R"({"success": true, "data": {"key": ""}})"},
        {"data not an object", 200, R"({"success": true, "data": "sk-x"})"},
    };
    tool.set_login_reply(401, {{"success", false}, {"message", "no"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        account.set_reply(Route::token_create, c.status, c.body);

        testing::internal::CaptureStdout();
        const auto result = ZentavoSession::login("alice", "pw");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "creation fails silently";

        ASSERT_TRUE(result.success) << result.message;
        EXPECT_EQ(result.token_key, "");
        const auto stored = session_json();
        EXPECT_EQ(stored["logged_in"], true);
        EXPECT_EQ(stored["active_token_key"], "");
        EXPECT_EQ(stored["auth_token"], "");
    }
}

TEST_F(LoginTest, UserInformationFallbacks) {
    // Missing or unusable members fall back to the typed name, role 1 and quota 0. In the "root"
    // row the display name falls back to the typed "alice" and not to the returned "boss". Role 7
    // is stored as it came but named like a member. A success of "yes" or 1 is accepted like true.
    struct Case {
        const char* name;
        Json answer;
        Json username, role, role_name, quota, display_name;
    } cases[] = {
        {"no data", {{"success", "yes"}}, "alice", 1, "Thành viên (User)", 0, "alice"},
        {"empty data",
         {{"success", 1}, {"data", Json::object()}},
         "alice",
         1,
         "Thành viên (User)",
         0,
         "alice"},
        {"unknown role",
         {{"success", true}, {"data", {{"role", 7}}}},
         "alice",
         7,
         "Thành viên (User)",
         0,
         "alice"},
        {"root",
         {{"success", true}, {"data", {{"role", 100}, {"username", "boss"}, {"quota", 9}}}},
         "boss",
         100,
         "Chủ sở hữu (Root)",
         9,
         "alice"},
        {"member",
         {{"success", true}, {"data", {{"role", 1}, {"display_name", "Ali"}}}},
         "alice",
         1,
         "Thành viên (User)",
         0,
         "Ali"},
        {"role as text",
         {{"success", true}, {"data", {{"role", "10"}}}},
         "alice",
         1,
         "Thành viên (User)",
         0,
         "alice"},
        // Numbers sent as floats: a whole role counts, a quota is rounded down.
        {"role and quota as floats",
         {{"success", true}, {"data", {{"role", 10.0}, {"quota", 1234.5}}}},
         "alice",
         10,
         "Quản trị viên (Admin)",
         1234,
         "alice"},
        {"fractional role",
         {{"success", true}, {"data", {{"role", 10.5}, {"quota", -0.5}}}},
         "alice",
         1,
         "Thành viên (User)",
         -1,
         "alice"},
    };
    // An active key is listed so that no row has to create one.
    account.set_tokens(Json::parse(R"([{"key": "k", "status": 1}])"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        account.set_login_answer(c.answer);
        const auto result = ZentavoSession::login("alice", "pw");
        ASSERT_TRUE(result.success) << result.message;
        const auto stored = session_json();
        EXPECT_EQ(stored["username"], c.username);
        EXPECT_EQ(stored["role"], c.role);
        EXPECT_EQ(stored["role_name"], c.role_name);
        EXPECT_EQ(stored["quota"], c.quota);
        EXPECT_EQ(stored["display_name"], c.display_name);
    }
}

TEST_F(LoginTest, FailedSignInsSaveNothing) {
    // A sign-in is already stored, so a failed attempt that cleared or replaced it would be
    // noticed.
    store_signed_in_session();
    const auto before = session_text();
    // The server's own message wins wherever it can be read. Without one, an error status gives
    // "Lỗi đăng nhập", while status 200 with a false or zero success gives the text about a wrong
    // account or password. Data that is null is refused, although data left out altogether is
    // accepted in the test above.
    struct Case {
        const char* name;
        int status;  // 0: the fake's own answer to wrong credentials
        std::string body;
        const char* content_type;
        std::string message;
    } cases[] = {
        {"wrong password", 0, "", "", "Sai tên đăng nhập hoặc mật khẩu"},
        {"401 with message", 401, R"({"success": false, "message": "Tài khoản bị khóa"})",
         "application/json", "Tài khoản bị khóa"},
        {"401 without message", 401, R"({"success": false})", "application/json", "Lỗi đăng nhập"},
        {"401 with empty body", 401, "", "application/json", "Lỗi đăng nhập"},
        {"500 with HTML", 500, "<html><body>message</body></html>", "text/html", "Lỗi đăng nhập"},
        {"success false with message", 200, R"({"success": false, "message": "Sai mật khẩu rồi"})",
         "application/json", "Sai mật khẩu rồi"},
        {"success false without message", 200, R"({"success": false, "data": {"role": 100}})",
         "application/json", "Sai tài khoản hoặc mật khẩu"},
        {"success zero", 200, R"({"success": 0, "data": {}})", "application/json",
         "Sai tài khoản hoặc mật khẩu"},
        {"JSON but not an object", 200, R"([{"success": true}])", "application/json",
         "Máy chủ trả về dữ liệu đăng nhập không hợp lệ"},
        {"data not an object", 200, R"({"success": true, "data": "alice"})", "application/json",
         "Máy chủ trả về dữ liệu đăng nhập không hợp lệ"},
        {"data null", 200, R"({"success": true, "data": null})", "application/json",
         "Máy chủ trả về dữ liệu đăng nhập không hợp lệ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both servers start each row with an empty record, so the counts at the end of the loop
        // cover this attempt alone.
        account.clear_requests();
        tool.clear_requests();
        if (c.status == 0) {
            // Brings back the fake's own check of the password, which a canned reply would bypass.
            account.clear_reply(Route::login);
        } else {
            account.set_reply(Route::login, c.status, c.body, c.content_type);
        }

        // Only the row without a canned reply needs a wrong password. The others send the right
        // one, so the refusal can come from nothing but the reply.
        const auto result = ZentavoSession::login("alice", c.status == 0 ? "wrong" : "pw");

        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.token_key, "");
        EXPECT_EQ(session_text(), before);
        // The one request is the sign-in itself: no key was listed or created.
        EXPECT_EQ(account.requests().size(), 1u) << "nothing after a refused sign-in";
        EXPECT_TRUE(tool.requests().empty());
    }
}

TEST_F(LoginTest, UnreachableOrGarbledAccountServiceIsAConnectionFailure) {
    const std::string prefix = "Không thể kết nối máy chủ: ";
    // Text that is not JSON counts as a failed connection even with status 200, whereas JSON of
    // the wrong shape has its own message in the test above.
    account.set_reply(Route::login, 200, "Welcome!", "text/plain");
    auto result = ZentavoSession::login("alice", "pw");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message.rfind(prefix, 0), 0u) << result.message;
    // Some reason has to follow the prefix; its wording is left open.
    EXPECT_GT(result.message.size(), prefix.size());

    sandbox.set_env("VEXARO_ZENTAVO_BASE", "https://127.0.0.1:1");
    result = ZentavoSession::login("alice", "pw");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message.rfind(prefix, 0), 0u) << result.message;
    EXPECT_GT(result.message.size(), prefix.size());
    // No session was stored beforehand, so the file must still be absent: a failed connection does
    // not write a default record.
    EXPECT_FALSE(sandbox.read("zentavo_session.json"));
    EXPECT_TRUE(tool.requests().empty());
}

TEST_F(LoginTest, SilentToolServerDoesNotStopSignIn) {
    account.set_tokens(Json::parse(R"([{"key": "sk-k", "status": 1}])"));
    // The tool server takes the request and gives no answer, so the sign-in must stop waiting by
    // itself and go on without the token.
    tool.set_login_hang(true);
    const auto result = ZentavoSession::login("alice", "pw");
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.token_key, "sk-k");
    EXPECT_EQ(session_json()["auth_token"], "");
    EXPECT_EQ(session_json()["active_token_key"], "sk-k");
}

TEST_F(LoginTest, PasswordLeavesNoTrace) {
    // Each password ends in a plain ASCII part that is also searched for alone, so a password that
    // was cut short or had its accents written differently is still found.
    const std::string password = "Qx7-mật-khẩu-ZZ9184";
    const std::string wrong = "Qx7-sai-rồi-ZZ5526";
    account.set_credentials("alice", password);
    account.set_reply(Route::token_list, 500, "<html>down</html>");  // prints a warning line
    // With the list and the creation both failing, the sign-in also runs through the paths that
    // handle errors, where a request might be printed.
    account.set_reply(Route::token_create, 500, "<html>down</html>");
    tool.set_login_reply(401, {{"success", false}, {"message", "bad"}});

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Four attempts are kept: accepted, refused by the fake for a wrong password, refused by a
    // canned reply, and unreachable. The order matters, as the canned reply would hide the
    // password check and the changed address cuts off the service for whatever follows.
    std::vector<LoginResult> results;
    results.push_back(ZentavoSession::login("alice", password));
    results.push_back(ZentavoSession::login("alice", wrong));
    account.set_reply(Route::login, 401, R"({"message": "Khóa"})");
    results.push_back(ZentavoSession::login("alice", password));
    sandbox.set_env("VEXARO_ZENTAVO_BASE", "https://127.0.0.1:1");
    results.push_back(ZentavoSession::login("alice", password));
    const auto out = testing::internal::GetCapturedStdout();
    const auto err = testing::internal::GetCapturedStderr();

    // The first attempt has to succeed, or no session file would be written and the search through
    // the files would prove little.
    ASSERT_TRUE(results[0].success);
    EXPECT_FALSE(results[1].success);
    EXPECT_NE(out.find("Cảnh báo lấy token"), std::string::npos) << "the console was exercised";
    // Each text is looked for in the console output, the log, the returned messages and data, and
    // the files in the sandbox.
    for (const auto& secret : {password, wrong, std::string("ZZ9184"), std::string("ZZ5526")}) {
        EXPECT_EQ(out.find(secret), std::string::npos) << out;
        EXPECT_EQ(err.find(secret), std::string::npos) << err;
        EXPECT_EQ(sandbox.log_text().find(secret), std::string::npos);
        for (const auto& r : results) {
            EXPECT_EQ(r.message.find(secret), std::string::npos) << r.message;
            EXPECT_EQ(r.data.dump().find(secret), std::string::npos);
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.root())) {
            // Only regular files have content to search; the walk also yields folders.
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(test::read_bytes(entry.path()).find(secret), std::string::npos)
                << entry.path();
        }
    }
    EXPECT_TRUE(sandbox.read("zentavo_session.json")) << "the search covered the session file";
}

// Checks logout() on its own, which touches only the session and the cache. The switch back to
// official belongs to sign_out(), tested next.
TEST_F(LoginTest, SignOutClearsRecordAndCacheButLeavesConfigWhenAsked) {
    store_signed_in_session();
    sandbox.write("server_config_cache.json", R"({"servers": {}})");
    const std::string config = "model = \"gpt-5.5\"\nmodel_provider = \"morvane\"\n";
    sandbox.write("config.toml", config);

    ZentavoSession::logout();

    EXPECT_EQ(session_text(), kSignedOut);
    EXPECT_EQ(test::mode_of(locations().SESSION_FILE), 0600u);
    // Deleted, not emptied: reading it gives no value at all.
    EXPECT_FALSE(sandbox.read("server_config_cache.json"));
    EXPECT_EQ(sandbox.read("config.toml"), config);
    EXPECT_EQ(ZentavoSession::get_effective_key(), "");
    // The config did not change, so the app is not restarted, and the tool server is not asked for
    // anything.
    EXPECT_TRUE(sandbox.calls("pkill").empty());
    EXPECT_TRUE(tool.requests().empty());

    ZentavoSession::logout();  // nothing left to delete
    EXPECT_EQ(session_text(), kSignedOut);
}

TEST_F(LoginTest, SignOutSwitchesToOfficialWithAnAnonymousCatalogue) {
    store_signed_in_session();
    tool.set_catalogue(FakeToolServer::sample_catalogue());
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    ASSERT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "relay");
    // The switch to relay above may have restarted the app already, so the later check compares
    // against this count.
    const auto restarts_before = sandbox.calls("pkill").size();
    // Forgets the fetches made while signed in; those did not have to be anonymous.
    tool.clear_requests();

    sign_out();

    EXPECT_EQ(session_text(), kSignedOut);
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "official");
    const auto fetches = tool.requests_to("/api/sync/config");
    // Without at least one fetch the loop below would check nothing and still pass.
    ASSERT_FALSE(fetches.empty());
    for (const auto& f : fetches) {
        // Holds only if the record was cleared before the catalogue was fetched for the switch, so
        // the order of those two steps matters.
        EXPECT_FALSE(f.has_header("Authorization")) << "the old credentials were still in use";
        EXPECT_FALSE(f.has_header("X-User-Name"));
    }
    EXPECT_EQ(sandbox.calls("pkill").size(), restarts_before + 1) << "the app is restarted";
}

TEST_F(LoginTest, SignOutIgnoresAFailingSwitch) {
    store_signed_in_session();
    sandbox.write("config.toml", "model = \"\xff\xfe\"\n");  // not UTF-8: the switch refuses it
    // The switch fails on the unreadable config, yet the sign-out goes through: the record is
    // cleared and the config keeps its bytes.
    EXPECT_NO_THROW(sign_out(true));
    EXPECT_EQ(session_text(), kSignedOut);
    EXPECT_EQ(sandbox.read("config.toml"), "model = \"\xff\xfe\"\n");
}

TEST_F(LoginTest, KeyCheckOutcomes) {
    account.set_models("sk-good", 3);
    // The milliseconds are captured so they can be compared with the latency in the result; both
    // must come from one measurement.
    const std::regex good(R"(🟢 Key Hợp Lệ \(3 models, (\d+)ms\))");

    // Spaces and the tab around a pasted key are stripped before it is sent, as the Authorization
    // header below shows.
    auto result = ZentavoSession::test_api_key("  sk-good\t");
    std::smatch m;
    // ASSERT, because the captured group is used further down and exists only after a match.
    ASSERT_TRUE(std::regex_match(result.status, m, good)) << result.status;
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(result.latency, std::stoll(m[1]));
    const auto asked = account.requests_to("/v1/models");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].header("Authorization"), "Bearer sk-good");
    EXPECT_EQ(asked[0].header("User-Agent"), "Vexaro/2.1");
    EXPECT_FALSE(asked[0].has_header("Cookie"));

    // An answer without a list of models still means that the key works, with a count of 0.
    account.set_reply(Route::models, 200, R"({"object": "list"})");
    result = ZentavoSession::test_api_key("sk-good");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.count, 0);
    EXPECT_TRUE(
        std::regex_match(result.status, std::regex(R"(🟢 Key Hợp Lệ \(0 models, \d+ms\))")))
        << result.status;
    // Cleared so that the rows below with status 0 reach the fake's own answer.
    account.clear_reply(Route::models);

    // Status 401 has its own text and other error codes show their number. A 200 whose body can't
    // be used is reported as a connection error with a reason after the prefix.
    struct Case {
        const char* name;
        const char* key;
        int status;  // 0: the fake's own answer
        const char* body;
        std::string expected;  // exact, or a prefix when it ends in ": "
    } cases[] = {
        {"rejected", "sk-bad", 0, "", "🔴 Key Không Hợp Lệ (401 Unauthorized)"},
        {"forbidden", "sk-good", 403, R"({"error": "forbidden"})", "🔴 Lỗi HTTP 403"},
        {"server error", "sk-good", 502, "<html>bad gateway</html>", "🔴 Lỗi HTTP 502"},
        {"not JSON", "sk-good", 200, "<html>hello</html>", "🔴 Lỗi kết nối: "},
        {"JSON but not an object", "sk-good", 200, "[1, 2]", "🔴 Lỗi kết nối: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status) {
            account.set_reply(Route::models, c.status, c.body);
        } else {
            account.clear_reply(Route::models);
        }
        result = ZentavoSession::test_api_key(c.key);
        EXPECT_FALSE(result.ok);
        // The trailing colon and space mark texts whose end varies; those are checked as a prefix
        // with something after it.
        if (c.expected.ends_with(": ")) {
            EXPECT_EQ(result.status.rfind(c.expected, 0), 0u) << result.status;
            EXPECT_GT(result.status.size(), c.expected.size());
        } else {
            EXPECT_EQ(result.status, c.expected);
        }
        // Unset rather than 0, which keeps a failed check apart from a working key with no models.
        EXPECT_FALSE(result.count);
        EXPECT_FALSE(result.latency);
    }

    account.clear_requests();
    // Nothing is left after stripping, so the check answers by itself and sends no request.
    result = ZentavoSession::test_api_key(" \t\n ");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, "Key rỗng");
    EXPECT_TRUE(account.requests().empty());

    // Kept for the end, since the account service can't be reached in this test once the address
    // has changed.
    sandbox.set_env("VEXARO_ZENTAVO_BASE", "https://127.0.0.1:1");
    result = ZentavoSession::test_api_key("sk-good");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status.rfind("🔴 Lỗi kết nối: ", 0), 0u) << result.status;
    EXPECT_GT(result.status.size(), std::string("🔴 Lỗi kết nối: ").size());
}

}  // namespace
}  // namespace vexaro
