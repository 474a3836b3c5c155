/*
 * Covers the stored session record and the two ways of reading it: get_effective_key, which picks
 * and trims a key, and read_session, which turns loose JSON into typed members. The file tests
 * write zentavo_session.json in the sandbox, through save, set_manual_key or raw bytes, then check
 * both the values read and the bytes left on disk. Unusable input falls back to defaults, and a
 * failed save is reported on standard output instead of being thrown.
 */
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "account/session.h"
#include "common/settings.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

using test::SandboxTest;

// The JSON delimiter is needed because the role name ends in a bracket followed by a quote, which
// would close a plain raw string. The comparison is byte for byte, so member order, the two-space
// indent and the lack of a final newline all count.
constexpr const char* kFreshWithManualKey = R"JSON({
  "logged_in": false,
  "username": "",
  "role": 1,
  "role_name": "Khách (Chưa đăng nhập)",
  "quota": 0,
  "display_name": "",
  "active_token_key": "",
  "manual_token_key": "sk-hand",
  "session_cookies": {}
})JSON";

TEST_F(SandboxTest, SessionDefaultsWithoutFile) {
    const auto record = ZentavoSession::load();
    // The names are collected in iteration order and compared as a list, so a reordered record
    // fails even if it holds the same members.
    std::vector<std::string> keys;
    for (const auto& [k, v] : record.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"logged_in", "username", "role", "role_name", "quota",
                                              "display_name", "active_token_key",
                                              "manual_token_key", "session_cookies"}));
    EXPECT_EQ(ZentavoSession::get_effective_key(), "");
    EXPECT_FALSE(sandbox.read("zentavo_session.json")) << "load must not write";
}

TEST_F(SandboxTest, ManualKeyOnFreshMachineWritesExactFile) {
    // The key is trimmed before it is stored: the blanks and the tab around "sk-hand" do not reach
    // the file.
    ZentavoSession::set_manual_key("  sk-hand \t");
    EXPECT_EQ(sandbox.read("zentavo_session.json").value(), kFreshWithManualKey);
    EXPECT_EQ(test::mode_of(locations().SESSION_FILE), 0600u);
    EXPECT_EQ(ZentavoSession::get_effective_key(), "sk-hand");
}

TEST_F(SandboxTest, EffectiveKeyPrefersManualThenActive) {
    struct Case {
        const char* manual;
        const char* active;
        const char* expected;
    } cases[] = {
        {"sk-manual", " sk-active ", "sk-manual"},
        {"", " sk-active ", "sk-active"},
        {"   ", "sk-active", ""},  // a stored blank manual key still wins, and trims to nothing
        {"", "", ""},
    };
    for (const auto& c : cases) {
        auto record = ZentavoSession::default_record();
        record["manual_token_key"] = c.manual;
        record["active_token_key"] = c.active;
        ZentavoSession::save(record);
        EXPECT_EQ(ZentavoSession::get_effective_key(), c.expected) << c.manual << "|" << c.active;
    }
    ZentavoSession::set_manual_key("");
    EXPECT_EQ(ZentavoSession::load()["manual_token_key"], "");
}

TEST_F(SandboxTest, UnusableSessionFilesReadAsDefaultAndStayOnDisk) {
    // In order: cut-off JSON, an array, a bare string, a string holding a byte that is not valid
    // UTF-8, and an empty file. The first and the last two do not parse; the others parse but are
    // not objects.
    const std::string bad[] = {"{broken", "[1, 2]", "\"text\"",
                               std::string("{\"username\": \"\xff\"}"), ""};
    for (const auto& bytes : bad) {
        sandbox.write("zentavo_session.json", bytes);
        EXPECT_EQ(ZentavoSession::load(), ZentavoSession::default_record());
        EXPECT_EQ(ZentavoSession::get_effective_key(), "");
        EXPECT_EQ(sandbox.read("zentavo_session.json").value(), bytes);
    }
}

TEST_F(SandboxTest, WrongMemberTypesCountAsAbsent) {
    sandbox.write("zentavo_session.json",
                  R"({"manual_token_key": 42, "active_token_key": ["x"], "logged_in": "yes"})");
    EXPECT_EQ(ZentavoSession::get_effective_key(), "");
    // Setting the manual key replaces the number 42 but leaves the array under active_token_key,
    // although reading the effective key had just ignored that array.
    ZentavoSession::set_manual_key("sk-new");
    const auto record = ZentavoSession::load();
    EXPECT_EQ(record["manual_token_key"], "sk-new");
    EXPECT_EQ(record["active_token_key"], Json::array({"x"}))
        << "other members are kept as they were";
}

// Each member under its own key: text that is not text reads as "", the
// numbers as their fallbacks unless they are integers, the sign-in flag by
// the yes-or-no rule.
TEST(SessionViewTest, EachMemberReadsLeniently) {
    // Pairing a JSON key with a pointer to member lets one loop check that each name fills its own
    // field, so two swapped fields would show up.
    const std::pair<const char*, std::string SessionView::*> texts[] = {
        {"username", &SessionView::username},
        {"role_name", &SessionView::role_name},
        {"auth_token", &SessionView::auth_token},
        {"active_token_key", &SessionView::active_token_key},
        {"manual_token_key", &SessionView::manual_token_key}};
    for (const auto& [key, member] : texts) {
        EXPECT_EQ(read_session(Json::object()).*member, "") << key;
        EXPECT_EQ(read_session({{key, nullptr}}).*member, "") << key;
        EXPECT_EQ(read_session({{key, 12}}).*member, "") << key;
        // The blanks survive here: read_session does not trim, while get_effective_key does.
        EXPECT_EQ(read_session({{key, " tên "}}).*member, " tên ") << key;
    }

    struct Number {
        const char* key;
        long long SessionView::*member;
        long long fallback;
    } numbers[] = {{"role", &SessionView::role, 1}, {"quota", &SessionView::quota, 0}};
    for (const auto& n : numbers) {
        EXPECT_EQ(read_session(Json::object()).*n.member, n.fallback) << n.key;
        // 10.0 and true do not count as integers although they could be converted, and the text
        // "10" is not parsed; each of them gives the fallback, 1 for role and 0 for quota.
        for (const Json& odd : {Json(nullptr), Json("10"), Json(10.0), Json(true)}) {
            EXPECT_EQ(read_session({{n.key, odd}}).*n.member, n.fallback)
                << n.key << " = " << odd.dump();
        }
        EXPECT_EQ(read_session({{n.key, 10}}).*n.member, 10) << n.key;
        EXPECT_EQ(read_session({{n.key, -3}}).*n.member, -3) << n.key;
        // Ten billion does not fit in 32 bits, so the value must stay 64 bits wide from the JSON
        // to the member. The unsigned literal also covers JSON's unsigned integer kind.
        EXPECT_EQ(read_session({{n.key, 10000000000ull}}).*n.member, 10000000000ll) << n.key;
    }

    // Null, false, zero and the empty string mean signed out. A non-empty string means signed in
    // whatever it says, so even "no" gives true.
    const std::pair<Json, bool> logged_in[] = {{nullptr, false}, {false, false}, {0, false},
                                               {"", false},      {true, true},   {"no", true}};
    EXPECT_FALSE(read_session(Json::object()).logged_in);
    for (const auto& [value, expected] : logged_in) {
        EXPECT_EQ(read_session({{"logged_in", value}}).logged_in, expected) << value.dump();
    }
    EXPECT_EQ(read_session(Json::array({1})).username, "") << "not an object: nothing";
}

TEST_F(SandboxTest, FailedSaveReportsOnConsoleAndKeepsGoing) {
    std::filesystem::create_directories(locations().SESSION_FILE);  // a directory in the way
    testing::internal::CaptureStdout();
    ZentavoSession::set_manual_key("sk-x");
    const auto out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this is a prefix test; the system's
    // own error text may follow.
    EXPECT_EQ(out.rfind("Lỗi lưu session: ", 0), 0u) << out;
}

}  // namespace
}  // namespace vexaro
