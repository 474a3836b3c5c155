// The dashboard's routes and page, driven through the handler without a socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "account/session.h"
#include "codex/config_parser.h"
#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/preferences.h"
#include "common/text.h"
#include "official/official_auth.h"
#include "platform/path_utf8.h"
#include "profiles/profile_view.h"
#include "support/service_fixture.h"
#include "web/dashboard.h"
#include "web/dashboard_page.h"

namespace vexaro {
namespace {

using test::ToolServerTest;

// Holds both kinds of quote, a closing bracket and a tag, so it could end a script string, end an
// attribute or open an element if it were written raw. HostileCatalogueValuesStayText follows it
// through both escapes into the two button handlers.
constexpr const char* kHostileId = "x'\");alert(1)//<i>";

// Each search resumes one character after the start of the last match, so overlapping matches
// count: "aa" occurs twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

// Gives each test a fresh catalogue and a handler that is called directly. A request goes from
// request() through answer() to the handler, which works on the same sandbox files and stubbed
// tool server that the tests inspect afterwards. Page tests cut single cards out of the returned
// HTML with card_of().
class DashboardTest : public ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        // The entries differ in why they are usable: official and relay are open to a guest, off
        // is disabled, and vip is limited to a role the guest lacks. Card counts and refusal
        // messages in the tests rest on this split.
        Json servers = Json::parse(R"JSON({
            "official": {"name": "ChatGPT Gốc (OAuth)", "model": "gpt-5.6-terra", "service_tier": "default"},
            "relay": {"name": "Relay Chung", "desc": "Máy chủ chung", "badge": "RL", "badge_color": "#10b981",
                      "endpoint": "https://relay.example/v1/a-rather-long-path/that-goes-on", "model": "gpt-5.5",
                      "service_tier": "fast", "default_api_key": "sk-shared"},
            "off": {"name": "Relay Tắt", "endpoint": "https://off.example", "model": "m", "service_tier": "t",
                    "enabled": false},
            "vip": {"name": "Relay VIP", "endpoint": "https://vip.example", "model": "m", "service_tier": "t",
                    "allowed_roles": ["vip"]}
        })JSON");
        // Puts markup or quotes in the displayed fields, including badge_color, which lands inside
        // a style attribute. The model is left out on purpose of the card test, which expects
        // "default" in its place.
        servers[kHostileId] = {{"name", "<script>alert('n')</script>"},
                               {"badge", "\"><img src=x onerror=alert(1)>"},
                               {"badge_color", "red;\" onmouseover=\"alert(2)"},
                               {"desc", "a & b 'c'"},
                               {"endpoint", "https://evil.example/<b>"},
                               {"service_tier", "t"}};
        tool.set_catalogue({{"servers", servers}});
    }

    // The Host header matches the port of the handler member, so a request passes the host check
    // unless its target or an extra header says otherwise. Extra headers are appended: passing
    // another Host would add a second one, not replace the first, which is why the host tests
    // build their requests by hand.
    DashboardRequest request(std::string method, std::string target,
                             std::vector<std::pair<std::string, std::string>> extra = {}) const {
        DashboardRequest r{std::move(method), std::move(target), {{"Host", "localhost:5055"}}};
        for (auto& h : extra) r.headers.push_back(std::move(h));
        return r;
    }
    // No answer at all is recorded as a failure, then replaced by status -1 with an empty body.
    // The test can go on without dereferencing an empty optional, and later status checks fail as
    // well. Tests that expect no answer must call the handler directly.
    DashboardResponse answer(const DashboardRequest& r) const {
        auto res = handler.handle(r);
        EXPECT_TRUE(res.has_value()) << r.method << " " << r.target;
        return res.value_or(DashboardResponse{-1, "", ""});
    }
    // Runs a full GET of the page, including its start-up synchronisation, so calling it can
    // change the configuration as well as read it.
    std::string page() const { return answer(request("GET", "/")).body; }
    // Where the next card starts at or after pos.
    static std::size_t next_card(const std::string& page, std::size_t pos) {
        // npos is the largest size_t, so the minimum ignores a kind of card that is not found:
        // with 400 and npos the result is 400. When neither is found the result is npos.
        return std::min(page.find("<div class=\"card\">", pos),
                        page.find("<div class=\"card active-card\">", pos));
    }
    static std::size_t card_count(const std::string& page) {
        // The closing quote after "card" keeps the first pattern from matching an active card, so
        // adding the two counts counts no card twice.
        return count_of(page, "<div class=\"card\">") +
               count_of(page, "<div class=\"card active-card\">");
    }
    // The markup of one card, found by its probe label.
    static std::string card_of(const std::string& page, const std::string& escaped_id) {
        // The id must be given as it stands in the markup, that is, already HTML-escaped. An id
        // without a label gives an empty string, which tests use to show that a profile has no
        // card.
        const auto label = page.find("id=\"ping-" + escaped_id + "\"");
        if (label == std::string::npos) return "";
        const auto plain = page.rfind("<div class=\"card\">", label);
        const auto active = page.rfind("<div class=\"card active-card\">", label);
        // The card starts at the nearest opening tag before the label, whichever kind it is. A
        // plain maximum would choose npos when one kind is missing, so those cases are settled
        // first: plain at 100 and active not found gives 100.
        const auto begin = plain == std::string::npos    ? active
                           : active == std::string::npos ? plain
                                                         : std::max(plain, active);
        // The last card has no successor, so its text runs on to the end of the page. A check that
        // something is absent from that card would therefore cover the rest of the page too.
        const auto end = next_card(page, label);
        return page.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    // A configuration file that cannot be read counts as empty text, so comparing before and after
    // also works when there is none.
    std::string config() const { return sandbox.read("config.toml").value_or(""); }

    // The port has to agree with the Host header that request() supplies.
    WebDashboardHandler handler{5055};
};

TEST_F(DashboardTest, ApiAnswersAreAsciiJsonWithTheirOwnContentTypes) {
    // A ping without a profile is answered like one for an unknown profile: status 200, with the
    // failure told in the body.
    auto res = answer(request("GET", "/api/ping"));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(res.body, R"J({"ok": false, "status": "Kh\u00f4ng t\u1ed3n t\u1ea1i"})J");

    // Outside the BMP: a surrogate pair.
    EXPECT_EQ(answer(request("GET", "/api/ping?profile=official")).body,
              R"J({"ok": true, "status": "\ud83d\udfe2 OpenAI OAuth (S\u1eb5n s\u00e0ng)"})J");
    // res still holds the first ping here, so this compares the unknown id with the missing one.
    // It must come before res is reassigned.
    EXPECT_EQ(answer(request("GET", "/api/ping?profile=nope")).body, res.body);

    res = answer(request("POST", "/api/switch?profile=relay"));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.content_type, "application/json");
    EXPECT_EQ(res.body,
              R"J({"success": true, "message": "\u0110\u00e3 chuy\u1ec3n sang relay v\u00e0 )J"
              R"J(n\u1ea1p l\u1ea1i app th\u00e0nh c\u00f4ng!"})J");
    // Reads the active profile back from the configuration, so the success message is checked
    // against what was really written.
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "relay");
    EXPECT_EQ(sandbox.calls("pkill").size(), 1u) << "the switch restarts the app";

    res = answer(request("POST", "/api/save_key?key=k"));
    EXPECT_EQ(res.content_type, "application/json");
    EXPECT_EQ(res.body, R"J({"success": true})J");
}

// With linked homes the answer gains what became of each, and the line the
// page adds under its message; the message itself stays as it was.
TEST_F(DashboardTest, SwitchAnswerTellsEachLinkedHome) {
    // Only the first directory is created. Both can still be registered, so a missing home shows
    // up when the switch tries to update it, not when it is added.
    const auto good = sandbox.root() / "good";
    std::filesystem::create_directories(good);
    const auto gone = sandbox.root() / "gone";
    for (const auto& dir : {good, gone}) ASSERT_TRUE(add_linked_home(utf8_of(dir)));

    const auto doc = Json::parse(answer(request("POST", "/api/switch?profile=relay")).body);
    // A linked home that could not be updated does not turn the switch itself into a failure.
    EXPECT_EQ(doc["success"], true);
    EXPECT_EQ(doc["message"], "Đã chuyển sang relay và nạp lại app thành công!");
    // The entries come in the order the homes were added, and the successful one still carries an
    // empty error field.
    EXPECT_EQ(doc["linked_homes"],
              Json::parse(R"([{"path": ")" + utf8_of(good) +
                          R"(", "ok": true, "error": ""}, {"path": ")" + utf8_of(gone) +
                          R"(", "ok": false, "error": )"
                          R"("thư mục không tồn tại"}])"));
    // The note names the home that failed and leaves out the one that was updated.
    EXPECT_EQ(doc["linked_homes_note"], "⚠️ Thư mục Codex liên kết " + utf8_of(gone) +
                                            " chưa được cập nhật: thư mục không tồn tại");
    // This call passes the text of the linked home's own config.toml, so it shows that the switch
    // reached that copy too.
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles(),
                                     test::read_bytes(good / "config.toml")),
              "relay");
    // One restart serves the main configuration and the linked homes together.
    EXPECT_EQ(sandbox.calls("pkill").size(), 1u);
    // The page's script must read the same field name the answer uses; renaming it on one side
    // alone fails here.
    EXPECT_NE(page().find("data.linked_homes_note"), std::string::npos);
}

TEST_F(DashboardTest, RefusedSwitchesAnswerTheErrorAndLeaveTheConfigAlone) {
    // Starts from a written relay configuration, so that a refused switch which cleared or reset
    // the file would be noticed.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    const auto before = config();
    // An empty message means the exact wording is not compared; the loop then looks for the
    // server's display name in it.
    struct Case {
        const char* target;
        std::string message;
    } cases[] = {
        {"/api/switch?profile=off", "Server Relay Tắt hiện đang bảo trì hoặc tạm tắt!"},
        {"/api/switch?profile=vip", ""},  // forbidden: the message names the server
        {"/api/switch", "Profile không hợp lệ hoặc đã bị tắt trên server: "},
        {"/api/switch?profile=ghost", "Profile không hợp lệ hoặc đã bị tắt trên server: ghost"},
    };
    for (const auto& c : cases) {
        const auto res = answer(request("POST", c.target));
        // A refused switch is still HTTP 200. The caller has to read the success field to learn
        // the outcome.
        EXPECT_EQ(res.status, 200) << c.target;
        const auto doc = Json::parse(res.body);
        // Checks the order of the keys: success comes first as it was inserted, whereas an
        // alphabetically sorted object would begin with message.
        EXPECT_EQ(doc.begin().key(), "success");
        EXPECT_EQ(doc["success"], false) << c.target;
        if (c.message.empty()) {
            EXPECT_NE(doc["message"].get<std::string>().find("Relay VIP"), std::string::npos);
        } else {
            EXPECT_EQ(doc["message"], c.message);
        }
        EXPECT_EQ(config(), before) << c.target;
    }
}

TEST_F(DashboardTest, SaveKeyStoresTheManualKeyAndRewritesOnlyAProviderConfig) {
    // Official active: the key is saved, the configuration untouched.
    sandbox.write("config.toml", "model = \"gpt-x\"\n");
    // The plus and %20 both decode to spaces, giving " sk-new ", and the stored key is trimmed to
    // "sk-new".
    answer(request("POST", "/api/save_key?key=+sk-new%20"));
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "sk-new");
    // This configuration names no provider, so there is no bearer header to rewrite and the file
    // stays byte for byte the same.
    EXPECT_EQ(config(), "model = \"gpt-x\"\n");

    // Blank keys clear the manual key and leave the provider's key alone.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    // Three ways to send no key: spaces alone, no parameter, and an empty value. Each round first
    // saves sk-other, so that there is a key to clear and the result cannot be left over from the
    // round before.
    for (const char* target : {"/api/save_key?key=++%20", "/api/save_key", "/api/save_key?key="}) {
        answer(request("POST", "/api/save_key?key=sk-other"));
        const auto keyed = config();
        // Confirms that sk-other reached the configuration. Without this, the comparison after
        // clearing could pass on a file that never held the key.
        ASSERT_NE(keyed.find("Bearer sk-other"), std::string::npos);
        EXPECT_EQ(answer(request("POST", target)).body, R"J({"success": true})J");
        EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "") << target;
        // Session and configuration part ways here: the manual key is gone, but the provider keeps
        // the last key it was given.
        EXPECT_EQ(config(), keyed) << target;
    }

    // Provider active: every bearer header takes the key.
    answer(request("POST", "/api/save_key?key=sk-%C3%A9%2Bx+"));
    // %C3%A9 is the two-byte é and %2B a literal plus, while the raw plus at the end becomes a
    // space and is trimmed. Decoding the escapes before the raw pluses would lose the inner one.
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "sk-é+x");
    EXPECT_EQ(parse_codex_config().api_key, "sk-é+x");
    // Each match of the longer text is also a match of "Bearer ", so equal counts mean that no
    // bearer header kept another key. The parsed key above rules out the case where both counts
    // are zero.
    EXPECT_EQ(count_of(config(), "Bearer sk-é+x"), count_of(config(), "Bearer "));
}

TEST_F(DashboardTest, QueryStringsDecodeAsForms) {
    // First non-empty value counts; names are decoded too; bad escapes stay.
    answer(request("POST", "/api/save_key?key=&k%65y=first&key=second"));
    // The first key is empty and is passed over. %65 is "e", so the second name decodes to key,
    // and its value wins over the later "second".
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "first");
    answer(request("POST", "/api/save_key?other=1&key=a%2Bb%26c%zz%4"));
    // %26 becomes an ampersand after the pairs are split, so it stays inside the value. %zz is not
    // hexadecimal and %4 is one digit short, so both are kept as typed.
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "a+b&c%zz%4");
    // Bytes that are not UTF-8 cannot break the session file.
    answer(request("POST", "/api/save_key?key=ab%FFcd"));
    // The lone byte FF is replaced by U+FFFD, which is EF BF BD in UTF-8. The literal is split
    // because a hex escape takes all hex digits that follow, and "cd" would be read as part of it.
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"),
              "ab\xEF\xBF\xBD"
              "cd");

    // %6C is "l", so the first value is relay. Success also shows that the second value was
    // ignored, since a guest's switch to vip is refused.
    EXPECT_EQ(
        Json::parse(
            answer(request("POST", "/api/switch?profile=re%6Cay&profile=vip")).body)["success"],
        true);
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "relay");
}

TEST_F(DashboardTest, OtherPathsAndMethodsAreRefused) {
    // Paths match exactly, by case and by trailing slash, and each route accepts one method. A
    // known path with the wrong one of GET and POST is therefore 404, not 501.
    const std::pair<const char*, const char*> not_found[] = {
        {"GET", "/api/ping/"}, {"GET", "/API/PING"},           {"GET", "/api/switch"},
        {"POST", "/"},         {"GET", "/index.htm"},          {"POST", "/api/ping"},
        {"GET", "//"},         {"GET", "/api/save_key?key=x"},
    };
    for (const auto& [method, target] : not_found) {
        const auto res = answer(request(method, target));
        EXPECT_EQ(res.status, 404) << method << " " << target;
        EXPECT_EQ(res.body, "");
        EXPECT_EQ(res.content_type, "");
    }
    // Any method other than GET and POST is refused before the path matters, here with a target
    // that would work as a POST. Method names are case-sensitive, so "get" is unknown.
    for (const char* method : {"PUT", "DELETE", "HEAD", "OPTIONS", "get"}) {
        const auto res = answer(request(method, "/api/switch?profile=relay"));
        EXPECT_EQ(res.status, 501) << method;
        EXPECT_EQ(res.body, "");
    }
    // None of the refused requests, several of which named the relay, has switched the profile.
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "official");
}

TEST_F(DashboardTest, AbsoluteFormTargetsRouteByTheirPath) {
    // The scheme is matched without regard to case, and a target with no path means the root page.
    // Both loopback names are accepted, even when the target uses one and the Host header the
    // other.
    const struct {
        const char* method;
        const char* target;
        int status;
    } cases[] = {
        {"GET", "http://localhost:5055/api/ping?profile=nope", 200},
        {"GET", "HTTP://127.0.0.1:5055/index.html", 200},
        {"GET", "http://localhost:5055", 200},
        {"GET", "http://localhost:5055/api/ping/", 404},
        // The host named in the target must be this dashboard as well.
        {"GET", "http://rebound.example:5055/", 403},
        {"GET", "https://localhost:5055/", 403},
        {"POST", "http://evil.example:5055/api/switch?profile=relay", 403},
        {"POST", "http://localhost:5055/api/switch?profile=relay", 200},
    };
    // request() adds a valid Host header to each case, so a 403 here comes from the host or scheme
    // in the target.
    for (const auto& c : cases) {
        EXPECT_EQ(answer(request(c.method, c.target)).status, c.status)
            << c.method << " " << c.target;
    }
    EXPECT_EQ(request_path("http://localhost:5055/api/ping?profile=a"), "/api/ping");
    // The value is cut out of the query first and decoded afterwards, so %26 does not end it
    // early: the result is "a&b", not "a".
    EXPECT_EQ(query_param("http://localhost:5055/api/ping?profile=a%26b", "profile"), "a&b");
    // The last case in the list is the one switch that was accepted, and it took effect.
    EXPECT_EQ(detect_current_profile(RemoteConfigManager::fetch_effective_profiles()), "relay");
}

TEST_F(DashboardTest, PageRefusesToBeFramedByOtherSites) {
    for (const char* target : {"/", "/index.html"}) {
        const auto res = answer(request("GET", target));
        EXPECT_EQ(res.status, 200);
        // The whole list is compared, so a header that is added, dropped or moved fails this
        // check, not just a changed value.
        EXPECT_EQ(res.headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"X-Frame-Options", "DENY"},
                                   {"Content-Security-Policy", "frame-ancestors 'none'"}}))
            << target;
    }
}

TEST_F(DashboardTest, ForeignHostsAndCrossSitePostsChangeNothing) {
    const auto before = config();
    // Uses a port other than 5055, so that the port comparison in Host and Origin is exercised
    // against a value of its own.
    WebDashboardHandler on_port{40123};
    // The sets go from no Host at all, through wrong names and missing or neighbouring ports, to a
    // correct Host spoilt by one other header. Origin must match scheme, name and port, and a
    // cross-site mark is refused even beside a matching Origin.
    const std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
        {},
        {{"Host", "evil.example:40123"}},
        {{"Host", "localhost"}},
        {{"Host", "127.0.0.1"}},
        {{"Host", "localhost:40124"}},
        {{"Host", "127.0.0.1.evil.example:40123"}},
        {{"Host", "localhost:40123"}, {"Origin", "http://evil.example"}},
        {{"Host", "localhost:40123"}, {"Origin", "null"}},
        {{"Host", "localhost:40123"}, {"Origin", "http://localhost:40124"}},
        {{"Host", "localhost:40123"}, {"Origin", "https://localhost:40123"}},
        {{"Host", "localhost:40123"},
         {"Origin", "http://localhost:40123"},
         {"Sec-Fetch-Site", "cross-site"}},
        {{"Host", "localhost:40123"}, {"Sec-Fetch-Site", "cross-site"}},
    };
    for (const auto& headers : refused) {
        for (const char* target : {"/api/switch?profile=relay", "/api/save_key?key=stolen"}) {
            // The request is built directly because request() would add a valid Host header and
            // hide what is being tested.
            const auto res = on_port.handle({"POST", target, headers});
            ASSERT_TRUE(res.has_value());
            EXPECT_EQ(res->status, 403)
                << target << " " << (headers.empty() ? "" : headers.back().second);
            // A browser's cross-site request is told why; the rest get nothing.
            const bool cross_site = WebDashboardHandler::from_other_site({"POST", target, headers});
            // The body is filled exactly when the request counts as coming from another site. For
            // a wrong Host alone it stays empty.
            EXPECT_EQ(res->body.empty(), !cross_site);
        }
    }
    // The page itself, which carries the key, is not given to a foreign host.
    EXPECT_EQ(on_port.handle({"GET", "/", {{"Host", "rebound.example:40123"}}})->status, 403);
    // Checks the three things the two routes could have touched: the configuration, the stored key
    // and the running app.
    EXPECT_EQ(config(), before);
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "");
    EXPECT_TRUE(sandbox.calls("pkill").empty());

    // What the page's own script sends is accepted, on either loopback name.
    const std::vector<std::vector<std::pair<std::string, std::string>>> accepted = {
        {{"Host", "localhost:40123"},
         {"Origin", "http://localhost:40123"},
         {"Sec-Fetch-Site", "same-origin"}},
        {{"Host", "127.0.0.1:40123"}, {"Origin", "http://127.0.0.1:40123"}},
        {{"Host", "localhost:5055"}},
    };
    // The last accepted set names port 5055 although this handler was made with 40123, so that
    // port is accepted besides the handler's own. It also has no Origin, which is therefore not
    // required.
    for (const auto& headers : accepted) {
        EXPECT_EQ(on_port.handle({"POST", "/api/save_key?key=mine", headers})->status, 200);
    }
    EXPECT_EQ(text_member(ZentavoSession::load(), "manual_token_key"), "mine");
}

// Any page can make a browser send a GET (an image pointing at the dashboard),
// and the page runs the start-up synchronisation, which may rewrite
// config.toml and end the app: whatever a browser marks as coming from
// another site is refused before anything runs.
TEST_F(DashboardTest, RequestsFromOtherSitesAreRefusedWithAPageSayingWhy) {
    // A managed relay the catalogue no longer lists: the page's synchronisation
    // would switch it back to official.
    sandbox.write("config.toml",
                  "model = \"m\"\nmodel_provider = \"morvane\"\n\n" +
                      managed_providers_block("https://gone.example/v1", "Gone", "sk-x") + "\n");
    // Taken after the withdrawn relay is written, so the later comparison tells whether the
    // synchronisation has touched it.
    const auto before = config();
    // Drops what the stub server recorded so far, so that an empty list below speaks for the
    // refused requests alone.
    tool.clear_requests();
    // The origin is judged before the route: PUT gives 403 here, where the same method from an
    // accepted source gives 501.
    const std::vector<std::pair<const char*, const char*>> requests = {
        {"GET", "/"},
        {"GET", "/index.html"},
        {"GET", "/api/ping?profile=relay"},
        {"POST", "/api/switch?profile=relay"},
        {"POST", "/api/doctor"},
        {"PUT", "/"},
    };
    for (const auto& [method, target] : requests) {
        // The second spelling shows that spaces around the value and its letter case make no
        // difference.
        for (const char* value : {"cross-site", " Cross-Site "}) {
            const auto res = answer(request(method, target, {{"Sec-Fetch-Site", value}}));
            EXPECT_EQ(res.status, 403) << method << " " << target;
            // The explanation is an HTML page on API paths too, where the normal answer would be
            // JSON.
            EXPECT_EQ(res.content_type, "text/html; charset=utf-8");
            EXPECT_NE(res.body.find("<h1>403: Yêu cầu bị chặn</h1>"), std::string::npos);
            EXPECT_NE(res.body.find("đến từ một trang web khác"), std::string::npos) << res.body;
        }
    }
    // No catalogue fetch means the synchronisation never started, which is stronger than finding
    // the configuration unchanged.
    EXPECT_TRUE(tool.requests_to("/api/sync/config").empty()) << "a refused request ran";
    EXPECT_EQ(config(), before);
    EXPECT_TRUE(sandbox.calls("pkill").empty());
    EXPECT_TRUE(sandbox.calls("codex").empty());

    // The dashboard's own page, a link typed or bookmarked, and tools pass.
    for (const char* value : {"same-origin", "same-site", "none"}) {
        // Pings the official profile, an answer that leaves the configuration alone, so that the
        // page request below still finds the withdrawn relay in place.
        EXPECT_EQ(answer(request("GET", "/api/ping?profile=official", {{"Sec-Fetch-Site", value}}))
                      .status,
                  200)
            << value;
    }
    // A missing header passes as well, since tools other than browsers do not send it.
    EXPECT_EQ(answer(request("GET", "/api/ping?profile=official")).status, 200);
    // Only now does the page's synchronisation take the withdrawn profile back.
    EXPECT_EQ(answer(request("GET", "/", {{"Sec-Fetch-Site", "none"}})).status, 200);
    // The counterpart of the unchanged checks above: the same page request does rewrite this
    // configuration once it is let through, so those checks could have failed.
    EXPECT_NE(config(), before);
}

TEST_F(DashboardTest, FailuresWhileAnsweringCloseWithoutAnAnswerAndKeepTheKeyHidden) {
    // A configuration that is not UTF-8 cannot be read: no page.
    sandbox.write("config.toml", "model = \"\xff\xfe\"\n");
    // Calls the handler directly because answer() would count the missing response as a failure.
    // FF and FE never occur in valid UTF-8.
    EXPECT_FALSE(handler.handle(request("GET", "/")).has_value());

    // A config directory that cannot exist: the probe and the key save fail.
    test::write_bytes(sandbox.root() / "not-a-dir", "x");
    // The configured directory is an ordinary file, so nothing can be read or created beneath it.
    sandbox.set_env("CODEX_HOME", (sandbox.root() / "not-a-dir").string());
    // Both streams are captured from before the failing calls until after them, because the error
    // text could go to either one.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(handler.handle(request("GET", "/api/ping?profile=relay")).has_value());
    EXPECT_FALSE(handler.handle(request("POST", "/api/save_key?key=sk-SECRET-4711")).has_value());
    const auto out =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
    // The log is a separate way out for the error text, so it is searched for the key as well.
    EXPECT_EQ(sandbox.log_text().find("SECRET"), std::string::npos);
    // The switch alone answers its errors.
    EXPECT_TRUE(handler.handle(request("POST", "/api/switch?profile=relay")).has_value());
}

TEST_F(DashboardTest, PageShowsCardsForUsableProfilesWithTheActiveOneMarked) {
    // The switch comes first, so that one card is active and the rest are not, and the
    // configuration has a model for the banner.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    const auto res = answer(request("GET", "/index.html"));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.content_type, "text/html; charset=utf-8");
    const auto& html = res.body;
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // check; the card checks below use it the same way.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"vi\">", 0), 0u);
    // The root path with a query gives the same bytes as /index.html, so the query has no
    // influence and a second load changes nothing visible.
    EXPECT_EQ(answer(request("GET", "/?x=1")).body, html);

    EXPECT_EQ(card_count(html), 3u) << "official, relay and the hostile one";
    // An empty result means no card: off is disabled, and vip is not allowed for a guest.
    EXPECT_EQ(card_of(html, "off"), "");
    EXPECT_EQ(card_of(html, "vip"), "");

    const auto relay = card_of(html, "relay");
    EXPECT_EQ(relay.rfind("<div class=\"card active-card\">", 0), 0u);
    EXPECT_NE(
        relay.find("<div class=\"badge\" style=\"background:#10b981; margin-bottom:0;\">RL</div>"),
        std::string::npos);
    EXPECT_NE(relay.find("<span id=\"ping-relay\" style=\"font-size:12px; "
                         "color:var(--muted);\">Ping: --</span>"),
              std::string::npos);
    EXPECT_NE(relay.find("<h3>Relay Chung</h3>"), std::string::npos);
    EXPECT_NE(relay.find("<p class=\"desc\">Máy chủ chung</p>"), std::string::npos);
    // The endpoint is cut to its first 35 characters, which ends it in the middle of
    // "a-rather-long-path".
    EXPECT_NE(relay.find("<div class=\"meta\">Model: <code>gpt-5.5</code> | Endpoint: "
                         "<code>https://relay.example/v1/a-rather-l</code></div>"),
              std::string::npos);
    EXPECT_NE(
        relay.find(
            "<button class=\"btn-ping\" onclick=\"pingServer('relay')\">📶 Test Ping</button>"),
        std::string::npos);
    // The active card keeps its click handler, and the disabled attribute is what stops it from
    // being pressed.
    EXPECT_NE(relay.find("<button class=\"btn-active-state\" onclick=\"switchProfile('relay')\" "
                         "style=\"flex:1;\" disabled>✓ Đang sử dụng</button>"),
              std::string::npos);

    const auto official = card_of(html, "official");
    EXPECT_EQ(official.rfind("<div class=\"card\">", 0), 0u);
    // No badge: the name, on the default colour; no model or endpoint given.
    EXPECT_NE(
        official.find("style=\"background:#3b82f6; margin-bottom:0;\">ChatGPT Gốc (OAuth)</div>"),
        std::string::npos);
    EXPECT_NE(official.find(
                  "<button onclick=\"switchProfile('official')\" style=\"flex:1;\">⚡ Kích hoạt"),
              std::string::npos);
    // The search stops at the opening tag after Endpoint, so what is shown for an entry without an
    // endpoint is left open here.
    EXPECT_NE(official.find("Model: <code>gpt-5.6-terra</code> | Endpoint: <code>"),
              std::string::npos);

    EXPECT_NE(
        html.find("<div class=\"banner\">● Đang kích hoạt: Relay Chung | Model: gpt-5.5</div>"),
        std::string::npos);
}

TEST_F(DashboardTest, HostileCatalogueValuesStayText) {
    const auto html = page();
    // Each fragment could come only from a catalogue value written raw. The page's own markup must
    // therefore avoid them too: adding a plain <b> or <img to the template would fail this test.
    for (const char* raw : {"<script>alert", "<img", "onmouseover=\"", "<b>", "<i>", "a & b"}) {
        EXPECT_EQ(html.find(raw), std::string::npos) << raw;
    }
    // The page's own script and the health check's; two buttons per card,
    // the key's and the health check's.
    EXPECT_EQ(count_of(html, "<script"), 2u);
    // Three cards with two buttons each, plus two more, make 8. A value that managed to add a
    // handler of its own would raise the count.
    EXPECT_EQ(count_of(html, "onclick="), 3u * 2 + 2);

    const std::string id = kHostileId;
    // The label's id attribute is escaped for HTML alone, while the click handlers below need the
    // script escape as well.
    const auto card = card_of(html, html_escape(id));
    ASSERT_NE(card, "");
    EXPECT_NE(card.find("<h3>&lt;script&gt;alert(&#x27;n&#x27;)&lt;/script&gt;</h3>"),
              std::string::npos);
    // The quote in the colour becomes &quot;, so the value stays inside the style attribute and
    // onmouseover is just part of its text.
    EXPECT_NE(card.find("background:red;&quot; onmouseover=&quot;alert(2); margin-bottom:0;\">"
                        "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</div>"),
              std::string::npos);
    EXPECT_NE(card.find("<p class=\"desc\">a &amp; b &#x27;c&#x27;</p>"), std::string::npos);
    EXPECT_NE(card.find("<code>https://evil.example/&lt;b&gt;</code>"), std::string::npos);
    EXPECT_NE(card.find("Model: <code>default</code>"), std::string::npos);
    // The script escape comes first and the HTML escape second, because a browser undoes them in
    // the opposite order: it decodes the attribute, then runs it as script. The single quote
    // becomes \' and then \&#x27;, while < becomes \x3C, which the HTML escape leaves alone.
    const auto js_id = html_escape(js_string_escape(id));
    EXPECT_EQ(js_id, "x\\&#x27;\\&quot;);alert(1)//\\x3Ci\\x3E");
    EXPECT_NE(card.find("onclick=\"pingServer('" + js_id + "')\""), std::string::npos);
    EXPECT_NE(card.find("onclick=\"switchProfile('" + js_id + "')\""), std::string::npos);
}

TEST_F(DashboardTest, AccountTextAndKeyFieldFollowTheSession) {
    // Loaded before any log-in or switch: the guest text appears, and the key field is empty
    // because neither the session nor the configuration has a key.
    auto html = page();
    EXPECT_NE(html.find("<strong>Tài khoản Zentavo:</strong> <span>Chưa đăng nhập (dùng key mặc "
                        "định hoặc nhập tay)"
                        "</span>"),
              std::string::npos);
    EXPECT_NE(
        html.find("<input type=\"password\" id=\"manualKey\" value=\"\" style=\"width:70%;\">"),
        std::string::npos);

    // No key in the session: the configuration's key fills the field.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay"));
    // The switch wrote the relay's default_api_key into the configuration, and the page reads it
    // from there.
    EXPECT_NE(page().find("id=\"manualKey\" value=\"sk-shared\""), std::string::npos);

    // Starts from the default record and changes just the fields shown, so the saved session is
    // otherwise complete.
    auto session = ZentavoSession::default_record();
    session["logged_in"] = true;
    session["username"] = "<bob>";
    session["role_name"] = "Thành viên (User)";
    session["quota"] = 1234567;
    session["manual_token_key"] = "sk-\"manual\"";
    ZentavoSession::save(session);
    html = page();
    EXPECT_NE(html.find("<span>👤 &lt;bob&gt; (Thành viên (User)) - Quota: 1,234,567 Tokens</span>"),
              std::string::npos);
    // The configuration still holds sk-shared, so this shows that the session's manual key takes
    // precedence over it.
    EXPECT_NE(html.find("id=\"manualKey\" value=\"sk-&quot;manual&quot;\""), std::string::npos);

    // A null quota stands for a session without that field, not for one that stores null. Grouping
    // is tried on both sides of the first separator.
    struct Case {
        Json quota;
        const char* shown;
    } cases[] = {{0, "0"}, {1000000, "1,000,000"}, {999, "999"}, {nullptr, "0"}};
    for (const auto& c : cases) {
        auto s = session;
        // Removes the field, which must then read as zero.
        if (c.quota.is_null()) {
            s.erase("quota");
        } else {
            s["quota"] = c.quota;
        }
        // The function returns plain text, with <bob> unescaped. Escaping happens when the page is
        // rendered, as the check of the page above shows, so doing it here too would escape twice.
        EXPECT_EQ(dashboard_account_text(read_session(s)),
                  std::string("👤 <bob> (Thành viên (User)) - Quota: ") + c.shown + " Tokens");
    }
}

TEST_F(DashboardTest, BannerNamesTheActiveConfiguration) {
    // Builds the disabled profile and lets a case add or override fields, such as a model.
    auto profile = [](Json extra) {
        Json p = {{"name", "Relay Tắt"}, {"endpoint", "https://off.example"}, {"enabled", false}};
        for (auto& [k, v] : extra.items()) p[k] = v;
        return p;
    };
    // The model comes from the configuration, then from the profile, then falls back to "default".
    // A custom URL is cut to 35 characters, not bytes: the Vietnamese address has 29 characters
    // but 37 bytes and is shown whole. An id with no profile is shown in capitals, accented
    // letters included.
    struct Case {
        std::string active_id;
        std::string cfg_model;
        std::string cfg_base_url;
        Json off_profile;
        std::optional<Json> account;
        std::string banner;
    } cases[] = {
        {"official", "", "", profile({}), std::nullopt, "⭐ ChatGPT Gốc (OAuth) | Model: default"},
        {"official", "gpt-x", "", profile({}), Json{{"id", "a1"}, {"name", "Work <1>"}},
         "⭐ ChatGPT Gốc (OAuth) (Work <1>) | Model: gpt-x"},
        // A disabled profile has no card but is still named.
        {"off", "gpt-y", "", profile({{"model", "m"}}), std::nullopt, "Relay Tắt | Model: gpt-y"},
        {"off", "", "", profile({{"model", "m"}}), std::nullopt, "Relay Tắt | Model: m"},
        {"off", "", "", profile({}), std::nullopt, "Relay Tắt | Model: default"},
        {"custom", "", "https://my.relay.example/v1/and/a/long/path", profile({}), std::nullopt,
         "⚙️ Cấu hình riêng (Custom) | Model: default | "
         "https://my.relay.example/v1/and/a/l"},
        {"custom", "gpt-c", "http://đường-dẫn.example/ngắn", profile({}), std::nullopt,
         "⚙️ Cấu hình riêng (Custom) | Model: gpt-c | "
         "http://đường-dẫn.example/ngắn"},
        {"ghost", "", "", profile({}), std::nullopt, "GHOST | Model: default"},
        {"điểm", "gpt-z", "", profile({}), std::nullopt, "ĐIỂM | Model: gpt-z"},
    };
    for (const auto& c : cases) {
        // The view is filled in by hand, so neither the handler nor the catalogue takes part and
        // each combination can be set exactly.
        DashboardView view;
        using Kind = ActiveProfileSummary::Kind;
        view.active.id = c.active_id;
        // The kind has to agree with the id, since the view is not worked out from a real
        // configuration here. Ids such as ghost fall through to other.
        view.active.kind = c.active_id == "official" ? Kind::official
                           : c.active_id == "off"    ? Kind::catalogue
                           : c.active_id == "custom" ? Kind::custom
                                                     : Kind::other;
        view.active.config.model = c.cfg_model;
        view.active.config.base_url = c.cfg_base_url;
        const auto off = read_profile("off", c.off_profile);
        // The active profile is set for the catalogue kind alone; the other kinds must get their
        // banner without it.
        if (view.active.kind == Kind::catalogue) view.active.profile = off;
        if (c.account) view.active.account = read_account(*c.account);
        view.effective.profiles = {off};
        EXPECT_EQ(dashboard_active_banner(view), c.banner);
        // The same view is then rendered, which shows that the page uses this banner text and
        // escapes it: "Work <1>" is plain in the banner and escaped in the HTML.
        const auto html = render_dashboard_html(view);
        EXPECT_NE(html.find("<div class=\"banner\">● Đang kích hoạt: " + html_escape(c.banner) +
                            "</div>"),
                  std::string::npos);
        EXPECT_EQ(card_count(html), 0u) << "a disabled profile has no card";
    }
}

TEST_F(DashboardTest, OfficialBannerNamesTheSavedAccount) {
    // The active account is the second in the list, so showing its name proves that active_id is
    // followed rather than the first entry taken.
    sandbox.write(
        "official_accounts.json",
        R"J({"active_id": "b", "accounts": [{"id": "a", "name": "Nhà"}, {"id": "b", "name": "Cơ quan"}]})J");
    // A configuration without a provider counts as official, which is what makes the banner look
    // up the account.
    sandbox.write("config.toml", "model = \"gpt-o\"\n");
    EXPECT_NE(page().find("● Đang kích hoạt: ⭐ ChatGPT Gốc (OAuth) (Cơ quan) | Model: gpt-o</div>"),
              std::string::npos);
}

TEST_F(DashboardTest, NoUsableProfileLeavesTheGridEmpty) {
    // Replaces the whole catalogue from the set-up. One entry is disabled and the other limited to
    // a role, so both reasons for leaving out a card are covered.
    tool.set_catalogue(
        {{"servers",
          {{"official", {{"name", "Gốc"}, {"enabled", false}}},
           {"vip",
            {{"name", "VIP"}, {"endpoint", "https://vip.example"}, {"allowed_roles", {"vip"}}}}}}});
    const auto html = page();
    // The grid element is still written, with a bare line break inside, so the layout around it
    // does not depend on there being a card.
    EXPECT_NE(html.find("<div class=\"grid\">\n</div>"), std::string::npos);
    EXPECT_EQ(html.find("id=\"ping-"), std::string::npos);
}

TEST_F(DashboardTest, PageCarriesTheStyleSheetAndScript) {
    const auto html = page();
    for (const char* piece : {
             "<meta charset=\"utf-8\">",
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
             "<title>Vexaro Web</title>",
             "<h1>⚡ VEXARO</h1>",
             "<p class=\"subtitle\">Đồng bộ Server, Đăng nhập Zentavo &amp; Tự Động Nạp Key</p>",
             "<label style=\"font-size:12px; color:var(--muted);\">API Key Zentavo:</label>",
             "<button onclick=\"saveKey()\">Lưu Key</button>",
             "--bg: #0b1329; --card: #152238; --card-active: #1d3557; --accent: #2563eb; --text: "
             "#f8fafc; "
             "--muted: #94a3b8;",
             ".grid { display: grid; grid-template-columns: 1fr 1fr; gap: 14px; }",
             "button:disabled { background: #1e293b !important;",
             "'Ping: ⏳ Đang test...'",
             "'/api/ping?profile=' + encodeURIComponent(id)",
             // Ids such as "a&b" or "a+b" reach the server whole.
             "'/api/switch?profile=' + encodeURIComponent(id), { method: 'POST' }",
             "'/api/save_key?key=' + encodeURIComponent(key), { method: 'POST' }",
             "'Đã lưu key thành công!'",
             "'Ping: 🔴 Lỗi kết nối'",
             "DOMContentLoaded",
         }) {
        // Each piece must match character for character, so a change of wording or spacing in the
        // page, its styles or its script has to be made here as well.
        EXPECT_NE(html.find(piece), std::string::npos) << piece;
    }
    // The rules keep their order; the disabled look wins by specificity, not by place.
    EXPECT_LT(html.find("button:disabled"), html.find(".btn-ping {"));
    // Both searches find the first occurrence, so this places the end of the first script element
    // inside the body.
    EXPECT_LT(html.find("</script>"), html.find("</body>"));
}

// The style sheets and scripts live in src/web/assets and are built into the
// program: the page carries each file whole, as it reads now (a build that
// missed a change shows here), in the places the page always had them.
TEST_F(DashboardTest, PageCarriesTheAssetFilesWholeInTheirPlaces) {
    // Reads in binary mode so that line endings are not translated and the comparison is byte for
    // byte. A missing file is reported by name and yields empty text; an ASSERT could not be used,
    // because the lambda returns a value.
    const auto asset = [](const std::string& name) {
        std::ifstream in(std::string(VEXARO_WEB_ASSETS_DIR) + "/" + name, std::ios::binary);
        EXPECT_TRUE(in) << name;
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto html = page();
    // The file's text is followed directly by the closing tag, with no line break added between
    // them.
    EXPECT_NE(html.find("<title>Vexaro Web</title>\n<style>\n" + asset("dashboard.css") +
                        "</style>\n</head>\n<body>\n"),
              std::string::npos);
    // Under the backup section, the health check's own style sheet.
    EXPECT_NE(html.find("</div>\n<style>\n" + asset("doctor.css") +
                        "</style>\n<div class=\"box\" id=\"doctor\""),
              std::string::npos);
    // One script element for the page and its backup section, then the
    // health check's, and nothing after them but the end of the page.
    const auto tail = "</div>\n</div>\n<script>\n" + asset("dashboard.js") + asset("backups.js") +
                      "</script>\n<script>\n" + asset("doctor.js") +
                      "</script>\n</body>\n</html>\n";
    // Guards the subtraction that follows: on a shorter page it would wrap round to a huge
    // position and substr would throw.
    ASSERT_GE(html.size(), tail.size());
    // Compares the very end of the page, so anything written after the last script fails, which a
    // plain search would miss.
    EXPECT_EQ(html.substr(html.size() - tail.size()), tail);
}

TEST_F(DashboardTest, EachRequestFetchesTheCatalogueOnce) {
    // A relay is active: enforcement, detection and the banner all need profiles.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    // The order matters, because each request works on what the one before left behind. The relay
    // is active again when the key is saved, so that request has a provider to rewrite and still
    // needs no fetch.
    struct Case {
        const char* method;
        const char* target;
        std::size_t requests;
    } cases[] = {
        {"GET", "/", 1},
        {"GET", "/api/ping?profile=official", 1},
        {"POST", "/api/switch?profile=official", 1},
        {"POST", "/api/switch?profile=relay", 1},
        {"POST", "/api/save_key?key=sk-hand", 0},  // telling official apart needs no catalogue
        {"GET", "/", 1},
    };
    for (const auto& c : cases) {
        // Cleared before each request, so the count belongs to that request alone and not to the
        // set-up or earlier cases.
        tool.clear_requests();
        EXPECT_EQ(answer(request(c.method, c.target)).status, 200) << c.target;
        EXPECT_EQ(tool.requests_to("/api/sync/config").size(), c.requests)
            << c.method << " " << c.target;
    }
}

TEST_F(DashboardTest, PageAsksAgainWithTheKeyTheSyncAdopted) {
    // A guest whose configuration carries their own key: the catalogue lets
    // that key use the VIP relay.
    ASSERT_TRUE(switch_profile(RemoteConfigManager::fetch_effective_profiles(), "relay", false));
    // Puts the key into the configuration while the session still has none, which is the state the
    // synchronisation must pick up.
    ASSERT_TRUE(update_api_key_in_config("sk-own"));
    // Starts from the catalogue as served and changes one verdict, so the keyed answer differs
    // from the guest's in vip alone.
    Json keyed = {
        {"servers", RemoteConfigManager::fetch_server_config(ZentavoSession::load())["servers"]}};
    keyed["servers"]["vip"]["is_allowed"] = true;
    tool.set_catalogue_for_key("sk-own", keyed);
    // The set-up fetched the catalogue as well; those requests must not be counted with the
    // page's.
    tool.clear_requests();

    const auto html = answer(request("GET", "/")).body;
    const auto requests = tool.requests_to("/api/sync/config");
    // Stops the test here if the number is wrong, since the next checks index both requests. The
    // first goes out as a guest, the synchronisation then adopts the key from the configuration,
    // and the second asks again with it.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].has_header("Authorization"));
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-own");
    // The guest's role is still not vip, so the card can come only from the is_allowed verdict in
    // the second answer.
    EXPECT_NE(card_of(html, "vip"), "") << "the key's verdict";

    tool.clear_requests();
    EXPECT_NE(card_of(answer(request("GET", "/")).body, "vip"), "");
    // The adopted key was kept, so the next page sends it from the start and one fetch is enough.
    ASSERT_EQ(tool.requests_to("/api/sync/config").size(), 1u);
    EXPECT_EQ(tool.requests_to("/api/sync/config")[0].header("Authorization"), "Bearer sk-own");
}

}  // namespace
}  // namespace vexaro
