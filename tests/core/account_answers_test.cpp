// How the sign-in reads the account service's answers: the role table, the
// choice of key, and the refusals. The answers come from a table, so none of
// this needs a TLS server; the exchange itself (cookies kept for the key
// requests, the tool server left without them) is tested on real HTTPS in
// login_test.cpp.
#include <gtest/gtest.h>

#include "account/session.h"
#include "common/json_file.h"
#include "support/fake_transport.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

const std::string kAccount = "https://account.example";
const std::string kTools = "https://tools.example";
const std::string kSignInUrl = kAccount + "/api/user/login";
// Keys are listed with GET and created with POST at this same address, so the answers and the
// checks below tell the two apart by method.
const std::string kKeysUrl = kAccount + "/api/token/";
const std::string kToolSignInUrl = kTools + "/api/sync/login";

// Starts each test with services that accept everything. The key list is empty by default, so a
// plain sign-in goes on to create a key, "made", which is stored as "sk-made". A test replaces
// just the answers it is about; a later answer for the same method and address takes the place of
// the earlier one.
class AccountAnswersTest : public test::SandboxTest {
  protected:
    AccountAnswersTest() : net(sandbox.fake_transport()) {
        sandbox.set_env("VEXARO_ZENTAVO_BASE", kAccount);
        sandbox.set_env("VEXARO_TOOL_SERVER_BASE", kTools);
        sign_in_answer(200, R"({"success": true, "message": "",
            "data": {"username": "alice", "role": 1, "quota": 1000, "display_name": "Alice"}})");
        key_list(200, R"({"success": true, "message": "", "data": []})");
        key_creation(200, R"({"success": true, "message": "", "data": {"key": "made"}})");
        net.answer_json("POST", kToolSignInUrl, R"({"success": true, "token": "tool-token"})");
    }

    void sign_in_answer(long status, const std::string& body,
                        const std::string& content_type = "application/json") {
        net.answer("POST", kSignInUrl,
                   {status, {{"content-type", content_type}}, body, std::nullopt});
    }
    void key_list(long status, const std::string& body) {
        net.answer_json("GET", kKeysUrl, body, status);
    }
    void key_creation(long status, const std::string& body) {
        net.answer_json("POST", kKeysUrl, body, status);
    }

    // The address is given without its query: a list request sent to kKeysUrl with "?p=0&size=50"
    // is found under kKeysUrl.
    std::vector<test::SentRequest> sent(const std::string& method, const std::string& url) const {
        std::vector<test::SentRequest> out;
        for (const auto& r : net.requests_to(url)) {
            if (r.method == method) out.push_back(r);
        }
        return out;
    }
    std::vector<test::SentRequest> sent_to(const std::string& base) const {
        std::vector<test::SentRequest> out;
        for (const auto& r : net.requests()) {
            // The added slash keeps out a longer host name that merely begins with the same text.
            if (r.url.starts_with(base + "/")) out.push_back(r);
        }
        return out;
    }
    // Gives empty text when no session file exists, so two calls can be compared before and after
    // a sign-in.
    std::string session_text() const { return sandbox.read("zentavo_session.json").value_or(""); }
    Json session_json() const { return Json::parse(session_text()); }

    test::FakeTransport& net;
};

// A sign-in counts as successful for "yes" and 1 as well as true, and data may be absent or empty.
// Whatever is missing or of the wrong type falls back: the names to the name typed at sign-in, the
// role to 1, the quota to 0.
TEST_F(AccountAnswersTest, UserInformationFallbacks) {
    struct Case {
        const char* name;
        Json answer;
        // What the session file must hold. A role outside the table keeps its number but is named
        // as a member, as with 7. The display name falls back to the typed name and not to the
        // answer's username: "boss" without a display name is still shown as "alice". Rounding
        // down goes towards the smaller number, so a quota of -0.5 becomes -1, not 0.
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
    // One usable key in the list keeps key creation out of this test.
    key_list(200, R"({"success": true, "data": [{"key": "k", "status": 1}]})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sign_in_answer(200, c.answer.dump());
        const auto result = ZentavoSession::login("alice", "pw");
        ASSERT_TRUE(result.success) << result.message;
        // Read back from the file, so this checks what was saved and not just what login returned.
        const auto stored = session_json();
        EXPECT_EQ(stored["username"], c.username);
        EXPECT_EQ(stored["role"], c.role);
        EXPECT_EQ(stored["role_name"], c.role_name);
        EXPECT_EQ(stored["quota"], c.quota);
        EXPECT_EQ(stored["display_name"], c.display_name);
    }
}

// An entry is usable when its key is non-empty text and its status is the number 1. In the first
// case the key 5, the empty key, the status "1", the status true and the entry without a key all
// fail that test, which leaves "good". The prefix "sk-" is added only where it is missing: "good"
// becomes "sk-good", while "sk-one" stays as it is.
TEST_F(AccountAnswersTest, KeyListOddities) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* key;  // "" when the list gives none and creation must step in
        // A warning is due when the answer is a server error or not a JSON object. A readable
        // object that offers no usable list, even one with success false, leads to creation
        // without a word.
        bool warns;
    } cases[] = {
        {"wrong entry types skipped", 200,
         R"({"success": true, "data": [1, "sk-x", null, [], {"key": 5, "status": 1},
             {"key": "", "status": 1}, {"key": "text", "status": "1"}, {"key": "flag", "status": true},
             {"status": 1}, {"key": "good", "status": 1}]})",
         "sk-good", false},
        {"status written as 1.0", 200,
         R"({"success": true, "data": [{"key": "float", "status": 1.0}]})", "sk-float", false},
        {"first usable key wins", 200,
         R"({"success": true, "data": [{"key": "off", "status": 2}, {"key": "sk-one", "status": 1},
             {"key": "two", "status": 1}]})",
         "sk-one", false},
        {"data is an object", 200, R"({"success": true, "data": {"key": "k", "status": 1}})", "",
         false},
        {"data absent", 200, R"({"success": true})", "", false},
        {"success false", 200, R"({"success": false, "data": [{"key": "k", "status": 1}]})", "",
         false},
        {"server error", 500, "<html><body>Internal Server Error</body></html>", "", true},
        {"not JSON", 200, "<html>ok</html>", "", true},
        {"JSON but not an object", 200, R"([{"key": "k", "status": 1}])", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are per case, so requests of the case before must not be included.
        net.clear_requests();
        key_list(c.status, c.body);

        testing::internal::CaptureStdout();
        const auto result = ZentavoSession::login("alice", "pw");
        const auto out = testing::internal::GetCapturedStdout();

        ASSERT_TRUE(result.success) << result.message;
        // "made" from the fixture's creation answer, with the prefix added.
        const std::string expected = *c.key ? c.key : "sk-made";
        EXPECT_EQ(result.token_key, expected);
        EXPECT_EQ(session_json()["active_token_key"], expected);
        const auto lists = sent("GET", kKeysUrl);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0].url, kKeysUrl + "?p=0&size=50");
        const auto creations = sent("POST", kKeysUrl);
        // Creation is tried exactly once, and only when the list gave no key.
        ASSERT_EQ(creations.size(), *c.key ? 0u : 1u);
        if (!creations.empty()) {
            // Compared as text, so the order of the members counts too.
            EXPECT_EQ(
                creations[0].body.value_or(""),
                R"({"name":"Vexaro Auto","remain_quota":-1,"expired_time":-1,"unlimited_quota":true})");
            EXPECT_EQ(creations[0].header("Content-Type"), "application/json");
        }
        if (c.warns) {
            // A result of 0 means the output begins with the warning; the length check after it
            // makes sure that a reason follows the fixed words.
            EXPECT_EQ(out.rfind("Cảnh báo lấy token: ", 0), 0u) << out;
            EXPECT_GT(out.size(), std::string("Cảnh báo lấy token: \n").size()) << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

// The account's sign-in is enough by itself: neither a key that cannot be created nor a refusal by
// the tool server undoes it. The key list stays empty as the fixture set it, so each case reaches
// creation.
TEST_F(AccountAnswersTest, SignsInWithoutKeyOrTokenWhenThoseFail) {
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
    // The refusal leaves auth_token empty in each case, whatever creation answers.
    net.answer_json("POST", kToolSignInUrl, R"({"success": false, "message": "no"})", 401);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        key_creation(c.status, c.body);

        testing::internal::CaptureStdout();
        const auto result = ZentavoSession::login("alice", "pw");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "creation fails silently";

        ASSERT_TRUE(result.success) << result.message;
        EXPECT_EQ(result.token_key, "");
        // The session is saved as logged in, with empty text for the key and the token, so both
        // members are present.
        const auto stored = session_json();
        EXPECT_EQ(stored["logged_in"], true);
        EXPECT_EQ(stored["active_token_key"], "");
        EXPECT_EQ(stored["auth_token"], "");
    }
}

// An earlier session is saved first, because only then can a failed sign-in be seen to leave it
// alone. The file is compared as text, so even a rewrite with other formatting would fail.
TEST_F(AccountAnswersTest, FailedSignInsSaveNothing) {
    auto record = ZentavoSession::default_record();
    record["logged_in"] = true;
    record["username"] = "old";
    record["active_token_key"] = "sk-old";
    ZentavoSession::save(record);
    const auto before = session_text();
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* content_type;
        // The service's own message is used when it sends one, with status 200 or 401. Without one
        // the status decides: 401 and 500 give the general sign-in error, 200 with a false success
        // gives the wrong-credentials text. The word "message" inside an HTML page is not taken
        // for one. A success whose data is null or text is refused as invalid, although data that
        // is absent altogether is accepted in UserInformationFallbacks.
        std::string message;
    } cases[] = {
        {"wrong password", 200,
         R"({"success": false, "message": "Sai tên đăng nhập hoặc mật khẩu"})", "application/json",
         "Sai tên đăng nhập hoặc mật khẩu"},
        {"401 with message", 401, R"({"success": false, "message": "Tài khoản bị khóa"})",
         "application/json", "Tài khoản bị khóa"},
        {"401 without message", 401, R"({"success": false})", "application/json", "Lỗi đăng nhập"},
        {"401 with empty body", 401, "", "application/json", "Lỗi đăng nhập"},
        {"500 with HTML", 500, "<html><body>message</body></html>", "text/html", "Lỗi đăng nhập"},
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
        net.clear_requests();
        sign_in_answer(c.status, c.body, c.content_type);

        const auto result = ZentavoSession::login("alice", "pw");

        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.token_key, "");
        EXPECT_EQ(session_text(), before);
        // Just the sign-in itself may reach the account service: no key is listed or created after
        // a refusal.
        const auto account = sent_to(kAccount);
        ASSERT_EQ(account.size(), 1u) << "nothing after a refused sign-in";
        EXPECT_EQ(account[0].body.value_or(""), R"({"username":"alice","password":"pw"})");
        // The tool server is not asked either, so it never receives credentials that the account
        // service refused.
        EXPECT_TRUE(sent_to(kTools).empty());
    }
}

}  // namespace
}  // namespace vexaro
