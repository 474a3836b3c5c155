/*
 * Checks how the text of auth.json becomes an account's e-mail and name, how sign-ins are recorded
 * in official_accounts.json, and how a swap puts a recorded one back. The helpers build tokens
 * from claims, and the fixture sets the environment behind the machine identity, the fallback when
 * no token yields an e-mail. The store tests write auth.json in the sandbox, call sync, save or
 * swap, then compare files, modes and printed text. Sync and save read the sign-in from disk, so
 * auth.json has to be in place before them. New ids come from the clock, which is why tests
 * expecting an exact new id fix it first.
 */
#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "common/json_file.h"
#include "common/settings.h"
#include "official/official_auth.h"
#include "ops/account_actions.h"
#include "support/encoding.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

using Manager = OfficialAuthManager;

// Encoded once and shared: the tokens built below differ only in their middle segment, the one the
// identity is read from.
const std::string kHeader = test::base64url(R"({"alg":"RS256","typ":"JWT"})");

// Takes the segment as it stands, without encoding it, so that a case can pass a malformed one.
std::string jwt_with_segment(const std::string& segment) {
    return kHeader + "." + segment + ".c2ln";
}
// The payload need not be JSON or even UTF-8; it is encoded byte for byte.
std::string jwt_bytes(const std::string& payload) {
    return jwt_with_segment(test::base64url(payload));
}
std::string jwt(const Json& claims) { return jwt_bytes(claims.dump()); }

// An auth.json as the agent writes it, with the given tokens member.
std::string auth_with_tokens(const Json& tokens) {
    Json doc = Json::object();
    doc["OPENAI_API_KEY"] = nullptr;
    doc["tokens"] = tokens;
    doc["last_refresh"] = "2025-01-01T00:00:00Z";
    return dump_pretty(doc);
}

// Null claims give an empty token text, not a missing member. With the default for access_claims,
// a document therefore carries an id token and an empty access token.
std::string auth_with(const Json& id_claims, const Json& access_claims = nullptr) {
    Json tokens = Json::object();
    tokens["id_token"] = id_claims.is_null() ? "" : jwt(id_claims);
    tokens["access_token"] = access_claims.is_null() ? "" : jwt(access_claims);
    tokens["refresh_token"] = "rt";
    return auth_with_tokens(tokens);
}

// The provider setting that decides which namespaced claim counts: this URL followed by
// "/profile.email". The same claim under another host is ignored.
constexpr const char* kIdp = "https://idp.example.test";

// USERNAME and USER differ on purpose, so that a result of "u@pc" shows that USERNAME was the one
// used.
class OfficialAuthTest : public test::SandboxTest {
  protected:
    void SetUp() override {
        sandbox.set_env("USERNAME", "u");
        sandbox.set_env("USER", "someone-else");
        sandbox.set_env("COMPUTERNAME", "pc");
        sandbox.set_env("VEXARO_IDENTITY_PROVIDER_URL", kIdp);
    }

    // Both helpers read the file itself, not through the manager, so a check sees what was really
    // written. store_text gives nullopt when there is no file; store_on_disk throws if the file is
    // missing or does not parse.
    std::optional<std::string> store_text() const { return sandbox.read("official_accounts.json"); }
    Json store_on_disk() const { return parse_json(store_text().value()).value(); }
};

Json claims(std::initializer_list<std::pair<const char*, Json>> members) {
    Json j = Json::object();
    for (const auto& [k, v] : members) j[k] = v;
    return j;
}

TEST_F(OfficialAuthTest, IdentityRuleTable) {
    const std::pair<std::string, std::string> machine{"u@pc", "Tài khoản máy (u)"};
    const auto alice = claims({{"email", "alice@example.com"}, {"name", "Alice"}});
    std::string four_k_plus_one;
    {
        // A whole, valid encoding plus one stray character: a decoder that
        // dropped the stray would find the e-mail.
        std::string payload = R"({"email":"x@y.z"})";
        while (payload.size() % 3 != 0) payload.insert(1, " ");
        // The 17-byte payload gains one space to reach 18, a multiple of three, which encodes to
        // 24 characters without padding. The added "A" makes 25, and 25 % 4 is 1, a length no
        // whole number of bytes can produce.
        four_k_plus_one = test::base64url(payload) + "A";
        ASSERT_EQ(four_k_plus_one.size() % 4, 1u);
    }
    // "?" and ">" encode to "/" and "+" in the standard alphabet.
    const auto odd = claims({{"email", "s@x.io"}, {"name", "?>?>?>"}});
    std::string standard_odd = test::base64url(odd.dump());
    std::replace(standard_odd.begin(), standard_odd.end(), '_', '/');
    std::replace(standard_odd.begin(), standard_odd.end(), '-', '+');
    // Guards the case itself: if the encoding held neither "-" nor "_", the replacement would
    // change nothing and the row would test an ordinary valid token.
    ASSERT_NE(standard_odd, test::base64url(odd.dump()));
    std::string pad_inside = test::base64url(alice.dump());
    // Overwrites the sixth character, so the length stays the same and only the place of the pad
    // is wrong. A pad at the end of a segment is accepted, as the "padding already present" row
    // shows.
    pad_inside[5] = '=';
    // Each row gives the full text of an auth.json and the expected e-mail and name, in that
    // order. Rows expecting the machine identity also show that malformed input gives a fallback
    // and not an exception.
    struct Case {
        const char* what;
        std::string auth;
        std::pair<std::string, std::string> expected;
    } cases[] = {
        {"email and name", auth_with(alice), {"alice@example.com", "Alice"}},
        {"trimmed, Unicode spaces too",
         auth_with(
             claims({{"email", " \talice@example.com\u3000"}, {"name", "\u00a0Nguyễn Văn An "}})),
         {"alice@example.com", "Nguyễn Văn An"}},
        {"nickname when no name",
         auth_with(claims({{"email", "b@x.io"}, {"nickname", "Bee"}})),
         {"b@x.io", "Bee"}},
        {"local part when no name",
         auth_with(claims({{"email", "carol@x.io"}, {"name", ""}})),
         {"carol@x.io", "carol"}},
        {"blank name gives the local part",
         auth_with(claims({{"email", "dan@x.io"}, {"name", "  "}})),
         {"dan@x.io", "dan"}},
        {"namespaced claim",
         auth_with(claims({{"https://idp.example.test/profile.email", "ns@x.io"}, {"name", "N"}})),
         {"ns@x.io", "N"}},
        {"namespaced claim of another provider is ignored",
         auth_with(claims({{"https://other.test/profile.email", "ns@x.io"}})), machine},
        {"preferred_username without at sign",
         auth_with(claims({{"preferred_username", "pref-user"}})),
         {"pref-user", "pref-user"}},
        {"email wins over the others",
         auth_with(claims({{"preferred_username", "p@x.io"},
                           {"https://idp.example.test/profile.email", "n@x.io"},
                           {"email", "e@x.io"}})),
         {"e@x.io", "e"}},
        {"non-text claims count as empty",
         auth_with(claims({{"email", 42},
                           {"https://idp.example.test/profile.email", Json::array({"a@b"})},
                           {"preferred_username", "f@x.io"},
                           {"name", true},
                           {"nickname", "Eff"}})),
         {"f@x.io", "Eff"}},
        {"access token when the id token has no e-mail",
         auth_with(claims({{"name", "Id Only"}}), claims({{"email", "acc@x.io"}})),
         {"acc@x.io", "acc"}},
        {"access token when the id token is empty",
         auth_with(nullptr, alice),
         {"alice@example.com", "Alice"}},
        {"id token first",
         auth_with(alice, claims({{"email", "acc@x.io"}})),
         {"alice@example.com", "Alice"}},
        {"4k+1 segment counts as absent",
         auth_with_tokens(
             {{"id_token", jwt_with_segment(four_k_plus_one)}, {"access_token", jwt(alice)}}),
         {"alice@example.com", "Alice"}},
        {"4k+1 segment alone", auth_with_tokens({{"id_token", jwt_with_segment(four_k_plus_one)}}),
         machine},
        {"padding already present",
         auth_with_tokens(
             {{"id_token", jwt_with_segment(test::base64url(R"({"email":"pad@x.io"})") + "=")}}),
         {"pad@x.io", "pad"}},
        {"two segments only",
         auth_with_tokens({{"id_token", kHeader + "." + test::base64url(alice.dump())}}),
         {"alice@example.com", "Alice"}},
        {"payload is the first segment after the first dot",
         auth_with_tokens({{"id_token", "." + test::base64url(alice.dump())}}),
         {"alice@example.com", "Alice"}},
        {"url-safe characters decode",
         auth_with_tokens({{"id_token", jwt(odd)}}),
         {"s@x.io", "?>?>?>"}},
        {"standard alphabet is not base64url",
         auth_with_tokens({{"id_token", jwt_with_segment(standard_odd)}}), machine},
        {"pad character inside the segment",
         auth_with_tokens({{"id_token", jwt_with_segment(pad_inside)}}), machine},
        {"white space inside the segment",
         auth_with_tokens({{"id_token", jwt_with_segment(" " + test::base64url(alice.dump()))}}),
         machine},
        {"empty payload segment", auth_with_tokens({{"id_token", kHeader + "..sig"}}), machine},
        {"token without a dot", auth_with_tokens({{"id_token", test::base64url(alice.dump())}}),
         machine},
        {"token not text", auth_with_tokens({{"id_token", alice}, {"access_token", 7}}), machine},
        {"payload not JSON", auth_with_tokens({{"id_token", jwt_bytes("email=a@b")}}), machine},
        {"payload a JSON list", auth_with_tokens({{"id_token", jwt_bytes(R"(["a@b.c"])")}}),
         machine},
        {"payload a JSON string", auth_with_tokens({{"id_token", jwt_bytes(R"("a@b.c")")}}),
         machine},
        {"payload not UTF-8",
         auth_with_tokens({{"id_token", jwt_bytes("{\"email\":\"a\xff@b.c\"}")}}), machine},
        {"tokens a text", R"({"tokens": "x.eyJ9.y"})", machine},
        {"tokens a list", R"({"tokens": ["a.b.c"]})", machine},
        {"tokens null", R"({"tokens": null})", machine},
        {"no tokens (API key sign-in)", R"({"OPENAI_API_KEY": "sk-test"})", machine},
        {"document a list", "[" + auth_with(alice) + "]", machine},
        {"not JSON", "hello world", machine},
        {"truncated JSON", auth_with(alice).substr(0, 40), machine},
        {"blank", " \n\t ", machine},
        {"empty", "", machine},
        {"not UTF-8", "{\"tokens\": {\"id_token\": \"\xc3\x28\"}}", machine},
    };
    // EXPECT, not ASSERT, lets the remaining rows run after a mismatch, and the label tells which
    // rule failed.
    for (const auto& c : cases) {
        EXPECT_EQ(Manager::extract_jwt_info(c.auth), c.expected) << c.what;
    }
}

TEST_F(OfficialAuthTest, PayloadOfEveryLengthDecodes) {
    // Segment lengths of the form 4k, 4k+2 and 4k+3 need zero, two and one pad characters.
    std::set<std::size_t> remainders;
    // Each added space lengthens the payload by one byte, so the three rounds meet every remainder
    // modulo three. One byte left over encodes to two characters, two bytes to three, and none to
    // a full group of four.
    for (std::string spaces; spaces.size() < 3; spaces += " ") {
        const std::string payload = "{" + spaces + R"("email":"len@x.io","name":"Độ dài"})";
        remainders.insert(test::base64url(payload).size() % 4);
        EXPECT_EQ(Manager::extract_jwt_info(auth_with_tokens({{"id_token", jwt_bytes(payload)}})),
                  (std::pair<std::string, std::string>{"len@x.io", "Độ dài"}))
            << payload;
    }
    // Proves that the loop met all three lengths. An edit of the payload text may reorder them but
    // cannot drop one, as long as the rounds stay one byte apart.
    EXPECT_EQ(remainders, (std::set<std::size_t>{0, 2, 3}));
}

TEST_F(OfficialAuthTest, MachineIdentityFromEnvironment) {
    // nullopt means the variable is not set. An empty value counts the same: USERNAME "" falls
    // through to USER "nix", and if that is empty too, to the fixed "User". A missing or empty
    // COMPUTERNAME gives "PC".
    struct Case {
        std::optional<std::string> username, user, computer;
        const char* email;
        const char* name;
    } cases[] = {
        {"win", "nix", "DESK", "win@DESK", "Tài khoản máy (win)"},
        {std::nullopt, "nix", std::nullopt, "nix@PC", "Tài khoản máy (nix)"},
        {"", "nix", "", "nix@PC", "Tài khoản máy (nix)"},
        {"", "", "DESK", "User@DESK", "Tài khoản máy (User)"},
        {std::nullopt, std::nullopt, std::nullopt, "User@PC", "Tài khoản máy (User)"},
    };
    for (const auto& c : cases) {
        sandbox.set_env("USERNAME", c.username);
        sandbox.set_env("USER", c.user);
        sandbox.set_env("COMPUTERNAME", c.computer);
        // An empty object has no tokens, so the environment alone decides the result.
        EXPECT_EQ(Manager::extract_jwt_info("{}"),
                  (std::pair<std::string, std::string>{c.email, c.name}))
            << c.email;
    }
}

TEST_F(OfficialAuthTest, NothingToRecordWithoutASignIn) {
    // A missing auth.json is an ordinary state for sync and status, so nothing may be printed. The
    // capture has to be ended by GetCapturedStdout, which the check further down does.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Manager::sync_with_current_auth_file(), std::nullopt);
    EXPECT_EQ(Manager::get_active_account(), std::nullopt);
    // Caught by hand because the message is compared too, which EXPECT_THROW alone cannot do.
    try {
        Manager::save_current_auth("Tên");
        ADD_FAILURE() << "save without auth.json must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Chưa tìm thấy file auth.json trên máy này!");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(store_text());

    // A blank sign-in is not recorded, but the status still names the machine.
    sandbox.write("auth.json", " \r\n\t\n");
    EXPECT_EQ(Manager::sync_with_current_auth_file(), std::nullopt);
    EXPECT_FALSE(store_text());
    const auto pseudo = Manager::get_active_account();
    ASSERT_TRUE(pseudo);
    // Comparing the dumped text also fixes the order of the members and shows that the
    // pseudo-account has neither auth_raw nor created_at.
    EXPECT_EQ(pseudo->dump(), R"J({"name":"Tài khoản máy (u)","email":"u@pc","id":"local"})J");
    EXPECT_FALSE(store_text()) << "the pseudo-account is never stored";
}

TEST_F(OfficialAuthTest, FirstStartRecordsOneActiveEntry) {
    const auto auth = auth_with(claims({{"email", "alice@example.com"}, {"name", "Alice"}}));
    // The line breaks around the text are there to be trimmed: sync stores the sign-in without
    // them, unlike save_current_auth, which keeps the text as read.
    sandbox.write("auth.json", "\n" + auth + "\n");
    // The clock is fixed: the program's wall clock and time() may stand on
    // different sides of a second, so bracketing by time() was left to chance.
    const std::time_t t = 1797587291;
    platform::clock_seam.set([t] { return std::chrono::system_clock::from_time_t(t); });
    const auto id = Manager::sync_with_current_auth_file();
    ASSERT_TRUE(id);

    const auto store = store_on_disk();
    ASSERT_EQ(store["accounts"].size(), 1u);
    const auto& acc = store["accounts"][0];
    // Json keeps members in the order they were added, so this list checks the layout of the saved
    // entry as well as its members.
    std::vector<std::string> keys;
    for (const auto& [k, v] : acc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "email", "auth_raw", "created_at"}));
    // The id is "acc_" plus the clock's seconds, with no suffix while that id is free.
    EXPECT_EQ(acc["id"], "acc_1797587291");
    EXPECT_EQ(acc["id"], *id);
    EXPECT_EQ(store["active_id"], *id);
    EXPECT_EQ(acc["name"], "Alice (alice@example.com)");
    EXPECT_EQ(acc["email"], "alice@example.com");
    EXPECT_EQ(acc["auth_raw"], auth) << "stored trimmed";
    char date[32];
    // The date is in local time, so the expected text is computed in the zone of the machine
    // running the test and not written out as a literal.
    std::strftime(date, sizeof date, "%d/%m/%Y %H:%M", std::localtime(&t));
    EXPECT_EQ(acc["created_at"], date);

    // auth_raw holds the complete sign-in, tokens included, so the store must be readable by its
    // owner only.
    EXPECT_EQ(test::mode_of(locations().ACCOUNTS_PATH), 0600u);
    EXPECT_EQ(Manager::get_active_account(), acc);
    // A second read finds the same entry again.
    EXPECT_EQ(Manager::load_store()["accounts"].size(), 1u);
}

// Swaps find accounts by id: two sign-ins saved within one second of the
// clock still get ids of their own, and each its date in local time.
TEST_F(OfficialAuthTest, SignInsSavedInOneSecondGetIdsOfTheirOwn) {
    const auto fixed = std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01 00:00 UTC
    platform::clock_seam.set([fixed] { return fixed; });
    const std::time_t t = 1767225600;
    char date[32];
    std::strftime(date, sizeof date, "%d/%m/%Y %H:%M", std::localtime(&t));

    sandbox.write("auth.json", auth_with(claims({{"email", "alice@example.com"}})));
    EXPECT_EQ(Manager::sync_with_current_auth_file(), "acc_1767225600");
    // Neither the text nor the e-mail matches alice's entry, so this sign-in needs a new one. The
    // clock has not moved, "acc_1767225600" is taken, and the suffix "_2" sets the new id apart.
    sandbox.write("auth.json", auth_with(claims({{"email", "bob@example.com"}})));
    EXPECT_EQ(Manager::sync_with_current_auth_file(), "acc_1767225600_2");
    const auto store = store_on_disk();
    ASSERT_EQ(store["accounts"].size(), 2u);
    for (const auto& acc : store["accounts"]) EXPECT_EQ(acc["created_at"], date);
}

TEST_F(OfficialAuthTest, ApiKeySignInIsRecordedUnderTheMachineIdentity) {
    sandbox.write("auth.json", R"({"OPENAI_API_KEY": "sk-one"})");
    // Without tokens the e-mail is the machine's "u@pc". That is the value the later key is
    // matched by, which is why its sync returns the same id.
    const auto first = Manager::sync_with_current_auth_file();
    auto store = Manager::_read_store_file();
    ASSERT_EQ(store["accounts"].size(), 1u);
    EXPECT_EQ(store["accounts"][0]["email"], "u@pc");
    // Recorded names have the form "name (e-mail)". The machine's name already ends in "(u)",
    // hence the two pairs of brackets.
    EXPECT_EQ(store["accounts"][0]["name"], "Tài khoản máy (u) (u@pc)");

    // Another key on the same machine shares the entry: the later one replaces it.
    sandbox.write("auth.json", R"({"OPENAI_API_KEY": "sk-two"})");
    EXPECT_EQ(Manager::sync_with_current_auth_file(), first);
    store = Manager::_read_store_file();
    ASSERT_EQ(store["accounts"].size(), 1u);
    EXPECT_EQ(store["accounts"][0]["auth_raw"], R"({"OPENAI_API_KEY": "sk-two"})");
}

// The stored auth_raw "old" differs from the new sign-in, so only the e-mail can lead to acc_1. It
// becomes active in place of acc_2.
TEST_F(OfficialAuthTest, MatchByEmailUpdatesInPlaceWithExactFileFormat) {
    sandbox.write("official_accounts.json", R"J({
  "active_id": "acc_2",
  "accounts": [
    {"id": "acc_1", "name": "Tên tự đặt", "email": "alice@example.com", "auth_raw": "old", "created_at": "01/01/2025 08:05", "pinned": true},
    {"id": "acc_2", "name": "Bob (bob@x.io)", "email": "bob@x.io", "auth_raw": "bob", "created_at": "02/01/2025 09:00"}
  ]
})J");
    const std::string auth =
        R"({"tokens": {"id_token": ")" +
        jwt(claims({{"email", "alice@example.com"}, {"name", "Alice Nguyễn"}})) + "\"}}";
    sandbox.write("auth.json", auth);
    EXPECT_EQ(Manager::sync_with_current_auth_file(), "acc_1");
    // Dumping the text as a JSON string adds the quotes and escapes it must have inside the store
    // file.
    const std::string escaped_auth = Json(auth).dump();
    // The name comes from the token again, even over one typed by the user, and auth_raw is
    // replaced. The id, created_at and the unknown member "pinned" stay, as does the whole second
    // entry. The file is indented by two spaces, keeps non-ASCII letters unescaped and ends
    // without a line break.
    EXPECT_EQ(store_text().value(), R"J({
  "active_id": "acc_1",
  "accounts": [
    {
      "id": "acc_1",
      "name": "Alice Nguyễn (alice@example.com)",
      "email": "alice@example.com",
      "auth_raw": )J" + escaped_auth + R"J(,
      "created_at": "01/01/2025 08:05",
      "pinned": true
    },
    {
      "id": "acc_2",
      "name": "Bob (bob@x.io)",
      "email": "bob@x.io",
      "auth_raw": "bob",
      "created_at": "02/01/2025 09:00"
    }
  ]
})J");
    EXPECT_EQ(test::mode_of(locations().ACCOUNTS_PATH), 0600u);
}

// The first entry matches by its text and the second by its e-mail. Place in the list decides, not
// the kind of match.
TEST_F(OfficialAuthTest, FirstEntryMatchingEitherWayWins) {
    const auto auth = auth_with(claims({{"email", "new@x.io"}}));
    Json store = empty_account_store();
    store["accounts"].push_back(
        {{"id", "acc_raw"}, {"name", "R"}, {"email", "old@x.io"}, {"auth_raw", auth}});
    store["accounts"].push_back(
        {{"id", "acc_mail"}, {"name", "M"}, {"email", "new@x.io"}, {"auth_raw", "x"}});
    Manager::save_store(store);
    // The added white space must not prevent the match by text, since the comparison is made with
    // the trimmed sign-in.
    sandbox.write("auth.json", "  " + auth + "\n\n");

    EXPECT_EQ(Manager::sync_with_current_auth_file(), "acc_raw");
    const auto saved = Manager::_read_store_file();
    EXPECT_EQ(saved["accounts"][0]["email"], "new@x.io");
    EXPECT_EQ(saved["accounts"][0]["name"], "new (new@x.io)");
    EXPECT_EQ(saved["accounts"][1]["auth_raw"], "x");
    EXPECT_EQ(Manager::get_active_account().value()["id"], "acc_raw");
}

TEST_F(OfficialAuthTest, SavingTwiceLeavesThreeEntriesAndTheFirstWinsOnReload) {
    const auto auth = auth_with(claims({{"email", "alice@example.com"}, {"name", "Alice"}})) + "\n";
    sandbox.write("auth.json", auth);

    // Outer white space is cut from the given name, while the space inside it stays.
    const auto named = Manager::save_current_auth("  Công việc \t");
    EXPECT_EQ(named["name"], "Công việc");
    EXPECT_EQ(named["email"], "alice@example.com");
    EXPECT_EQ(named["auth_raw"], auth) << "a save keeps the text untrimmed";
    const auto plain = Manager::save_current_auth();
    EXPECT_EQ(plain["name"], "Alice (alice@example.com)");
    // A blank name counts as none, so the name is built from the token as in the call without an
    // argument.
    EXPECT_EQ(Manager::save_current_auth("   ")["name"], "Alice (alice@example.com)");

    auto store = Manager::_read_store_file();
    EXPECT_EQ(store["active_id"], store["accounts"].back()["id"]);
    // Each of the three saves appends an entry even though the sign-in is already known. Together
    // with the entry recorded for the sign-in itself, which stands before the first named one,
    // that makes four.
    ASSERT_EQ(store["accounts"].size(), 4u);
    std::set<std::string> ids;
    for (const auto& acc : store["accounts"]) ids.insert(acc["id"].get<std::string>());
    EXPECT_EQ(ids.size(), 4u) << store.dump();
    EXPECT_EQ(store["accounts"][1], named);

    // All four entries match the current auth.json, so loading picks the first, and the active id
    // moves from the last entry to index 0.
    store = Manager::load_store();
    EXPECT_EQ(store["active_id"], store["accounts"][0]["id"]);
    EXPECT_EQ(Manager::get_active_account().value()["id"], store["accounts"][0]["id"]);
}

TEST_F(OfficialAuthTest, IdsStayUniqueWithinOneSecond) {
    // Every second around the fixed clock is taken, once with a suffix already.
    const std::time_t now = 1767225600;
    platform::clock_seam.set([now] { return std::chrono::system_clock::from_time_t(now); });
    Json store = empty_account_store();
    // The range holds 32 seconds with two ids each, 64 entries in all. The fixed second lies
    // inside it, so both its bare id and the one ending in "_2" are taken.
    for (auto t = now - 1; t <= now + 30; ++t) {
        for (const auto& id : {"acc_" + std::to_string(t), "acc_" + std::to_string(t) + "_2"}) {
            // The e-mail and text are made from the id, so none of these entries can match the new
            // sign-in and the sync has to add one.
            store["accounts"].push_back(
                {{"id", id}, {"name", "x"}, {"email", id + "@x"}, {"auth_raw", id}});
        }
    }
    Manager::save_store(store);
    sandbox.write("auth.json", auth_with(claims({{"email", "new@x.io"}})));

    const auto synced = Manager::sync_with_current_auth_file().value();
    const auto saved = Manager::save_current_auth()["id"].get<std::string>();
    const auto again = Manager::save_current_auth()["id"].get<std::string>();
    const std::regex form(R"(acc_\d+_\d+)");
    // A bare "acc_1767225600" does not fit the pattern; only an id with a numeric suffix does.
    for (const auto& id : {synced, saved, again}) EXPECT_TRUE(std::regex_match(id, form)) << id;

    std::set<std::string> ids;
    const auto after = Manager::_read_store_file();
    for (const auto& acc : after["accounts"]) ids.insert(acc["id"].get<std::string>());
    // One entry from the sync and one from each save: 64 + 3 = 67 ids, with no two alike.
    EXPECT_EQ(ids.size(), store["accounts"].size() + 3);
}

TEST_F(OfficialAuthTest, SwapToUnknownIdWritesNoAuth) {
    const auto auth = auth_with(claims({{"email", "alice@example.com"}}));
    sandbox.write("auth.json", auth);
    // A swap that writes auth.json leaves it with mode 0600. Starting from 0644 therefore reveals
    // a rewrite even if the bytes were the same.
    std::filesystem::permissions(locations().AUTH_PATH, std::filesystem::perms(0644));
    try {
        swap_account("acc_404");
        ADD_FAILURE() << "swap to an unknown id must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Không tìm thấy account ID: acc_404");
    }
    EXPECT_EQ(sandbox.read("auth.json"), auth);
    EXPECT_EQ(test::mode_of(locations().AUTH_PATH), 0644u);
    // The id has to be looked up before the agent's app is touched, so a failed swap must not stop
    // it.
    EXPECT_TRUE(sandbox.calls("pkill").empty());
}

TEST_F(OfficialAuthTest, SwapWritesTheSnapshotAndSwitchesToOfficial) {
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", "https://127.0.0.1:1");  // built-in catalogue
    const auto work = auth_with(claims({{"email", "work@x.io"}, {"name", "Work"}}));
    const auto home = auth_with(claims({{"email", "home@x.io"}, {"name", "Home"}}));
    sandbox.write("auth.json", work);
    const auto work_id = Manager::sync_with_current_auth_file().value();
    sandbox.write("auth.json", home);
    const auto home_id = Manager::sync_with_current_auth_file().value();
    // With equal ids the swap below could not show which of the two sign-ins it restored.
    ASSERT_NE(work_id, home_id);

    // The home sign-in is active and in auth.json at this point, so the swap has to change both
    // the file and the active id.
    swap_account(work_id);
    EXPECT_EQ(sandbox.read("auth.json"), work);
    EXPECT_EQ(test::mode_of(locations().AUTH_PATH), 0600u);
    const auto store = Manager::_read_store_file();
    EXPECT_EQ(store["active_id"], work_id);
    // A swap moves the active id between existing entries and adds none.
    EXPECT_EQ(store["accounts"].size(), 2u);
    EXPECT_EQ(Manager::get_active_account().value()["id"], work_id);
    EXPECT_TRUE(sandbox.read("config.toml")) << "switched to official";
    EXPECT_FALSE(sandbox.calls("pkill").empty()) << "the agent's app was restarted";
}

TEST_F(OfficialAuthTest, UnusableStoreFilesReadAsEmpty) {
    // In turn: no content, broken JSON, a list at the top, no accounts, accounts that are not a
    // list, and bytes that are not UTF-8. An active_id beside unusable accounts is dropped with
    // them.
    const std::string bad[] = {"",
                               "{broken",
                               "[]",
                               R"({"active_id": "acc_1"})",
                               R"({"active_id": "acc_1", "accounts": {"0": {}}})",
                               std::string("{\"active_id\": \"\xff\", \"accounts\": []}")};
    for (const auto& bytes : bad) {
        sandbox.write("official_accounts.json", bytes);
        EXPECT_EQ(Manager::_read_store_file().dump(), R"({"active_id":"","accounts":[]})") << bytes;
        EXPECT_EQ(Manager::load_store(), empty_account_store()) << "no auth.json: nothing written";
        // Reading an unusable store does not repair or clear it; its bytes stay as they were while
        // there is no sign-in to record.
        EXPECT_EQ(store_text(), bytes);
    }
    // A store that is a list of odd entries still works: junk is kept, never matched.
    sandbox.write("official_accounts.json", R"({"accounts": [1, "x", null, {"id": 5}]})");
    sandbox.write("auth.json", R"({"OPENAI_API_KEY": "k"})");
    const auto id = Manager::sync_with_current_auth_file();
    ASSERT_TRUE(id);
    const auto store = store_on_disk();
    // The four odd entries keep their places and the new one follows at index 4.
    EXPECT_EQ(store["accounts"].size(), 5u);
    EXPECT_EQ(store["accounts"][4]["id"], *id);
    EXPECT_EQ(Manager::get_active_account().value()["id"], *id);
}

TEST_F(OfficialAuthTest, AuthFileNotUtf8IsNeverSnapshotted) {
    // The bytes 0xff and 0xfe never occur in UTF-8, so this text cannot be held in the JSON store
    // unchanged.
    const std::string bytes = "{\"OPENAI_API_KEY\": \"sk-\xff\xfe\"}";
    sandbox.write("auth.json", bytes);
    testing::internal::CaptureStdout();
    // Sync reports the problem on stdout and returns nothing, whereas save_current_auth further
    // down throws for the same file.
    EXPECT_EQ(Manager::sync_with_current_auth_file(), std::nullopt);
    EXPECT_FALSE(store_text());

    const auto pseudo = Manager::get_active_account();
    ASSERT_TRUE(pseudo);
    EXPECT_EQ((*pseudo)["id"], "local");
    EXPECT_EQ((*pseudo)["email"], "u@pc");
    EXPECT_THROW(Manager::save_current_auth(), std::runtime_error);
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("Lỗi đồng bộ auth.json: ")) << out;
    EXPECT_FALSE(store_text());
    EXPECT_EQ(sandbox.read("auth.json"), bytes);
}

// Each member of a saved sign-in under its own key; only text counts, and a
// lookup by id or a swap needs the member to be text, even "".
TEST(AccountViewTest, EachMemberReadsLeniently) {
    // Each row ties a JSON key to the field it must fill. As only that key is set, reading a field
    // from the wrong key would leave it empty and fail the last check of the loop.
    const std::pair<const char*, std::string AccountView::*> texts[] = {
        {"id", &AccountView::id},
        {"name", &AccountView::name},
        {"email", &AccountView::email},
        {"created_at", &AccountView::created_at},
        {"auth_raw", &AccountView::auth_raw}};
    for (const auto& [key, member] : texts) {
        EXPECT_EQ(read_account(Json::object()).*member, "") << key;
        EXPECT_EQ(read_account({{key, nullptr}}).*member, "") << key;
        EXPECT_EQ(read_account({{key, 3}}).*member, "") << key;
        EXPECT_EQ(read_account({{key, "Nhà"}}).*member, "Nhà") << key;
    }
    // A missing id and an id of "" both read as "", so the text alone cannot tell them apart. The
    // flags do: they are true for any text, the empty one included.
    struct Flag {
        const char* key;
        bool AccountView::*member;
    } flags[] = {{"id", &AccountView::has_id}, {"auth_raw", &AccountView::has_auth_raw}};
    for (const auto& f : flags) {
        EXPECT_FALSE(read_account(Json::object()).*f.member) << f.key;
        EXPECT_FALSE(read_account({{f.key, nullptr}}).*f.member) << f.key;
        EXPECT_FALSE(read_account({{f.key, 3}}).*f.member) << f.key;
        EXPECT_TRUE(read_account({{f.key, ""}}).*f.member) << f.key;
    }

    // The text in the middle becomes an account without an id and is not skipped, so positions in
    // the view equal those in the JSON list.
    const auto store = read_account_store(
        {{"active_id", 7}, {"accounts", {{{"id", "a"}}, "not an account", {{"id", 2}}}}});
    EXPECT_EQ(store.active_id, "");
    ASSERT_EQ(store.accounts.size(), 3u) << "every entry keeps its place in the list";
    EXPECT_EQ(store.accounts[0].id, "a");
    EXPECT_FALSE(store.accounts[1].has_id);
    EXPECT_EQ(store.accounts[2].id, "");
    // With one pair of braces fewer than above, "accounts" is an object with the member "id" and
    // not a list.
    EXPECT_TRUE(read_account_store({{"accounts", {{"id", "a"}}}}).accounts.empty())
        << "accounts that are not a list: none";
    EXPECT_EQ(read_account_store({{"active_id", "b"}}).active_id, "b");
}

TEST_F(OfficialAuthTest, StoreWriteFailureIsReportedNotThrown) {
    // A link into a folder that does not exist: the store reads as missing,
    // and every write through the link fails.
    std::filesystem::create_directories(sandbox.codex_dir());
    std::filesystem::create_symlink(sandbox.root() / "gone" / "official_accounts.json",
                                    locations().ACCOUNTS_PATH);
    sandbox.write("auth.json", auth_with(claims({{"email", "a@x.io"}})));
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(Manager::save_store(empty_account_store()));
    // The entry exists in memory and has its id before the write, so the caller gets the id
    // although nothing reached the disk.
    EXPECT_TRUE(Manager::sync_with_current_auth_file()) << "a failed save still names the entry";
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("Lỗi lưu official_accounts: ")) << out;
    // Two failed writes, one from save_store and one from the sync, each print a single line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

}  // namespace
}  // namespace vexaro
