// The linked homes' section of the dashboard and its routes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json_file.h"
#include "common/preferences.h"
#include "common/settings.h"
#include "common/text.h"
#include "ops/linked_homes.h"
#include "platform/path_utf8.h"
#include "platform/wsl.h"
#include "support/sandbox.h"
#include "support/service_fixture.h"
#include "web/dashboard.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Every byte but letters and digits as a percent escape, as encodeURIComponent
// leaves a query value at least.
std::string encoded(std::string_view s) {
    std::string out;
    // The unsigned type matters twice: isalnum is undefined for negative values, and a negative
    // char would print as more than two hex digits. The two UTF-8 bytes of "é" become "%C3%A9",
    // and a space "%20".
    for (const unsigned char c : s) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminating null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Drives the handler in-process, like a browser on the dashboard's own page. Changes go in through
// post and edit; results are read back from the page's markup and, through listed, from the saved
// preferences.
class DashboardHomesTest : public test::ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        tool.set_catalogue(test::FakeToolServer::sample_catalogue("https://relay.example"));
    }
    DashboardResponse post(const std::string& target,
                           Headers headers = {{"Host", "localhost:5055"},
                                              {"Origin", "http://localhost:5055"}}) {
        return handler.handle({"POST", target, std::move(headers)}).value();
    }
    // Sends one encoded query parameter. The status is 200 even for an edit that is turned down;
    // success or failure is told in the JSON body, which the caller checks.
    Json edit(const std::string& action, const std::string& name, const std::string& value) {
        const auto res = post("/api/homes/" + action + "?" + name + "=" + encoded(value));
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.content_type, "application/json");
        return Json::parse(res.body);
    }
    std::string page() { return handler.handle({"GET", "/", {{"Host", "localhost:5055"}}})->body; }
    // The section's markup alone.
    std::string section() {
        const auto html = page();
        const auto begin = html.find("<div class=\"box\" id=\"homes\"");
        const auto end = html.find("<div class=\"box\" id=\"backups\"");
        // These are EXPECTs because an ASSERT can return only from a void function. If the section
        // is missing, substr throws and the test still fails.
        EXPECT_NE(begin, std::string::npos);
        EXPECT_LT(begin, end) << "above the backup section";
        EXPECT_GT(begin, html.rfind("id=\"ping-")) << "under the cards";
        return html.substr(begin, end - begin);
    }
    // Creates the folder if needed, so asking again for the same name is harmless. Tests that need
    // a missing folder build the path from sandbox.root() themselves.
    fs::path folder(const std::string& name) const {
        const auto dir = sandbox.root() / name;
        fs::create_directories(dir);
        return dir;
    }
    // Reads the stored list rather than the handler's answer, so a test sees what was really
    // saved.
    static std::vector<std::string> listed() { return read_preferences().values.linked_homes; }

    WebDashboardHandler handler{5055};
};

// The section is compared whole, so a stray table, removal button or WSL choice would fail the
// test as surely as a missing field.
TEST_F(DashboardHomesTest, WithoutHomesTheSectionOffersTheFieldAlone) {
    const auto html = section();
    EXPECT_EQ(html,
              "<div class=\"box\" id=\"homes\" style=\"margin-top:18px;\">\n"
              "<strong>🔗 Thư mục Codex liên kết</strong>\n"
              "<p class=\"desc\">Đi theo mọi thay đổi của thư mục Codex chính <code>" +
                  html_escape(utf8_of(locations().CONFIG_DIR)) +
                  "</code>.</p>\n"
                  "<p class=\"desc\">Chưa có thư mục Codex liên kết nào.</p>\n"
                  "<div style=\"margin-top:10px;\">\n"
                  "<input type=\"text\" id=\"homePath\" placeholder=\"Đường dẫn thư mục Codex "
                  "cần liên kết\" style=\"width:70%;\">\n"
                  "<button id=\"homeAdd\">➕ Thêm</button>\n</div>\n</div>\n");
    // The page's script wires the buttons by their ids and data attributes.
    for (const char* piece :
         {"'/api/homes/' + action + '?' + name + '=' + encodeURIComponent(value)",
          "button.dataset.homeRemove", "getElementById('homeWslAdd')"}) {
        // The script is looked for in the full page, since section() cuts it off. It handles the
        // WSL button even here, where the section has none.
        EXPECT_NE(page().find(piece), std::string::npos) << piece;
    }
}

// Three homes cover three states: one that follows the main folder, one that has drifted from it
// and one that does not exist. The drifted one also has markup characters in its name.
TEST_F(DashboardHomesTest, EachHomeShowsItsProfileOrWhyNotWithPathsAsText) {
    const auto same = folder("same");
    const auto hostile = folder("a<b>&\"'x");
    const auto gone = sandbox.root() / "gone";
    // A missing folder can be linked too; the trouble shows up later, as its state.
    for (const auto& dir : {same, hostile, gone}) ASSERT_TRUE(add_linked_home(utf8_of(dir)));
    // The result has one entry for each linked home, including the missing one that could not be
    // written: 3 for these three.
    ASSERT_TRUE(
        switch_profile_everywhere(RemoteConfigManager::fetch_effective_profiles(), "relay", false)
            .size() == 3);
    // This has to come after the switch, which would otherwise overwrite it. The home now reads as
    // official while the main folder is on relay, hence the warning expected below.
    test::write_bytes(hostile / "config.toml", "model = \"gpt\"\n");

    const auto html = section();
    // Neither raw fragment of the hostile name may reach the page: the first would open a tag, the
    // second would end a quoted attribute.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(html.find("\"'x"), std::string::npos);
    // The path appears twice in a row, as text and as the button's attribute, escaped the same way
    // in both. state brings its own opening cell tag, and the row closes it.
    const auto row = [](const fs::path& dir, const std::string& state) {
        const auto shown = html_escape(utf8_of(dir));
        return "<code>" + shown + "</code></td>" + state +
               "</td><td style=\"padding:6px 8px; border-top:1px solid #334155;\"><button "
               "class=\"btn-ping\" data-home-remove=\"" +
               shown + "\">✖ Bỏ liên kết</button></td></tr>\n";
    };
    const std::string cell = "<td style=\"padding:6px 8px; border-top:1px solid #334155;\">";
    EXPECT_NE(html.find(row(same, cell + "<code>relay</code>")), std::string::npos) << html;
    EXPECT_NE(html.find(row(hostile, cell + "<code>official</code> <span style=\"color:#f59e0b;\">"
                                            "⚠️ khác thư mục chính</span>")),
              std::string::npos)
        << html;
    // The expected rows are built with html_escape itself and would agree with a broken one, so
    // the escaped name is also checked as a literal.
    EXPECT_NE(html.find("a&lt;b&gt;&amp;&quot;&#x27;x"), std::string::npos);
    EXPECT_NE(
        html.find(row(
            gone, cell + "<span style=\"color:#f59e0b;\">⚠️ không đọc được: thư mục "
                         "không tồn tại</span>")),
        std::string::npos)
        << html;
    // In the order listed, and no choice of WSL where it has nothing.
    EXPECT_LT(html.find("same"), html.find("gone"));
    EXPECT_EQ(html.find("<select"), std::string::npos);

    // A damaged settings file is said, and the page still stands.
    sandbox.write("vexaro_settings.json", "{broken");
    // section() itself checks that the box still stands between the cards and the backups, so this
    // covers the rest of the page as well as the warning.
    EXPECT_NE(section().find("<p class=\"desc\" style=\"color:#f59e0b;\">⚠️ "),
              std::string::npos);
}

// Walks the list through its life: a first add, a table of further adds, a removal and a repeated
// removal, with the stored list checked in between.
TEST_F(DashboardHomesTest, AddAndRemoveAnswerInTheCommandsWords) {
    // The name holds characters with a meaning in a query: a bare & would end the value, and a
    // bare + can be read as a space. Both must come back unchanged in the message and the stored
    // list.
    const auto dir = folder("b&c+d é");
    const auto text = utf8_of(dir);
    // The added blanks and the trailing slash must be dropped: both the answer and the list show
    // the plain path.
    auto doc = edit("add", "path", " " + text + "/ ");
    EXPECT_EQ(doc, Json({{"success", true},
                         {"message", "✅ Đã thêm thư mục Codex liên kết: " + text +
                                         "\nTừ lần chuyển profile tới, thư mục này đi theo "
                                         "thư mục chính."}}));
    EXPECT_EQ(listed(), std::vector<std::string>{text});

    const auto gone = utf8_of(sandbox.root() / "gone");
    fs::create_directories(locations().CONFIG_DIR);
    // In order: a missing folder, accepted with a warning; a folder already listed by the add
    // above; blanks alone; and the main folder itself, which cannot be linked to itself.
    const struct {
        std::string path;
        bool success;
        std::string message;
    } adds[] = {
        {gone, true,
         "✅ Đã thêm thư mục Codex liên kết: " + gone +
             "\nTừ lần chuyển profile tới, thư mục này đi theo thư mục chính."
             "\n⚠️ Hiện chưa ghi được vào đó: thư mục không tồn tại"},
        {text, false, "Thư mục " + text + " đã có trong danh sách liên kết."},
        {"   ", false, "Chưa nhập đường dẫn thư mục Codex."},
        {utf8_of(locations().CONFIG_DIR), false,
         "Thư mục " + utf8_of(locations().CONFIG_DIR) +
             " chính là thư mục Codex chính của Vexaro; mọi thay đổi đã được ghi vào đó, không "
             "cần liên kết."},
    };
    for (const auto& c : adds) {
        doc = edit("add", "path", c.path);
        EXPECT_EQ(doc["success"], c.success) << c.path;
        EXPECT_EQ(doc["message"], c.message);
    }
    // Leaving out the parameter gets the same answer as a blank value.
    EXPECT_EQ(Json::parse(post("/api/homes/add").body)["message"],
              "Chưa nhập đường dẫn thư mục Codex.");
    // Of the four adds just the missing folder went in, after the first home; the refused ones
    // left the list as it was.
    EXPECT_EQ(listed(), (std::vector<std::string>{text, gone}));

    doc = edit("remove", "path", text);
    EXPECT_EQ(doc,
              Json({{"success", true}, {"message", "✅ Đã bỏ thư mục Codex liên kết: " + text}}));
    // The same removal again finds nothing to remove and says so, rather than reporting success
    // twice.
    doc = edit("remove", "path", text);
    EXPECT_EQ(doc, Json({{"success", false},
                         {"message", "Thư mục " + text + " không có trong danh sách liên kết."}}));
    EXPECT_EQ(listed(), std::vector<std::string>{gone});
    // An edit asks the catalogue nothing, and the agent's app keeps running.
    EXPECT_TRUE(tool.requests_to("/api/sync/config").empty());
    EXPECT_TRUE(sandbox.calls("pkill").empty());
}

// The list starts with one home, so both a forged add and a forged removal would show in the final
// check.
TEST_F(DashboardHomesTest, EditsPassTheGuardsOfEveryPost) {
    const auto dir = utf8_of(folder("kept"));
    ASSERT_TRUE(add_linked_home(dir));
    const std::vector<Headers> refused = {
        {{"Host", "evil.example:5055"}},
        {{"Host", "localhost:5055"}, {"Origin", "http://evil.example"}},
        {{"Host", "localhost:5055"}, {"Sec-Fetch-Site", "cross-site"}},
    };
    // The last target is spelled as a std::string because a braced list in a range-for needs
    // elements of one type.
    for (const std::string& target :
         {"/api/homes/add?path=" + encoded(utf8_of(folder("new"))),
          "/api/homes/remove?path=" + encoded(dir), std::string("/api/homes/wsl?distribution=U")}) {
        for (const auto& headers : refused) EXPECT_EQ(post(target, headers).status, 403) << target;
        // The Host is a good one, so the refusal rests on the method: these routes answer to POST
        // alone.
        EXPECT_EQ(handler.handle({"GET", target, {{"Host", "localhost:5055"}}})->status, 404)
            << "a link edits nothing: " << target;
    }
    EXPECT_EQ(listed(), std::vector<std::string>{dir});
}

// As after a switch, the key's answer tells each linked home, only when there are any.
TEST_F(DashboardHomesTest, KeySaveAnswerTellsEachLinkedHome) {
    // One home that can be written and one that cannot, so the answer has to carry both outcomes.
    const auto kept = folder("kept");
    const auto gone = sandbox.root() / "gone";
    for (const auto& dir : {kept, gone}) ASSERT_TRUE(add_linked_home(utf8_of(dir)));
    auto doc = Json::parse(post("/api/save_key?key=sk-mine").body);
    // The note names the failed home alone; the one that was updated appears just in the
    // linked_homes array.
    EXPECT_EQ(doc["linked_homes_note"], "⚠️ Thư mục Codex liên kết " + utf8_of(gone) +
                                            " chưa được cập nhật: thư mục không tồn tại");
    // With the note checked and removed, the rest is compared as a whole, so an unexpected extra
    // field fails too. The array keeps the order in which the homes were linked.
    doc.erase("linked_homes_note");
    EXPECT_EQ(doc, Json::parse(R"({"success": true, "linked_homes": [{"path": ")" + utf8_of(kept) +
                               R"(", "ok": true, "error": ""}, {"path": ")" + utf8_of(gone) +
                               R"(", "ok": false, "error": "thư mục không tồn tại"}]})"))
        << doc;
    // The page's script has to append the note to its own message, or the user would not see the
    // failure.
    EXPECT_NE(page().find("saved + '\\n\\n' + data.linked_homes_note"), std::string::npos);
}

// Distributions the registry records, and the folder standing in for their shares.
class DashboardWslTest : public DashboardHomesTest {
  protected:
    // The seams replace the registry, the list of running distributions and the root of the
    // shares, so no real WSL is asked. The passwd line gives user id 1000, the id in Ubuntu's
    // registration, the home /home/u.
    void SetUp() override {
        DashboardHomesTest::SetUp();
        platform::wsl_root_seam.set(sandbox.root() / "shares");
        // Captures this and reads the member on each call, so a test that changes registry is seen
        // by later requests.
        platform::wsl_registry_seam.set([this] { return registry; });
        platform::wsl_running_seam.set([] { return std::vector<std::string>{"Ubuntu"}; });
        test::write_bytes(sandbox.root() / "shares/wsl.localhost/Ubuntu/etc/passwd",
                          "u:x:1000:1000::/home/u:/bin/bash\n");
    }
    // Ubuntu is the default distribution and the one reported as running. Debian has no files
    // under the shares, and the third name would break out of an attribute if it were not escaped.
    std::vector<platform::WslRegistration> registry = {
        {"Ubuntu", true, 1000u}, {"Debian", false, 1000u}, {"x\"><i>y", false, 1000u}};
};

// Checks the choice as shown, then the ways it can fail, then an add that works and its repeat.
TEST_F(DashboardWslTest, TheChoiceOfDistributionsAddsTheChosenOnesFolder) {
    auto html = section();
    EXPECT_NE(html.find("<select id=\"homeWsl\""), std::string::npos) << html;
    EXPECT_NE(html.find("<option value=\"Ubuntu\">Ubuntu (mặc định, đang chạy)</option>\n"
                        "<option value=\"Debian\">Debian (đang tắt)</option>\n"
                        "<option value=\"x&quot;&gt;&lt;i&gt;y\">x&quot;&gt;&lt;i&gt;y (đang "
                        "tắt)</option>\n</select>\n<button id=\"homeWslAdd\">🐧 Thêm từ "
                        "WSL</button>\n"),
              std::string::npos)
        << html;
    // Showing the choice looks into no distribution: that would start it.
    EXPECT_EQ(sandbox.log_text().find("/etc/passwd"), std::string::npos);

    auto doc = edit("wsl", "distribution", "Debian");
    EXPECT_EQ(doc["success"], false);
    EXPECT_TRUE(
        std::string(doc["message"])
            .starts_with("Không tìm được thư mục Codex của người dùng mặc định trong Debian"))
        << doc;
    // An unregistered name is answered with the registered ones. They are unescaped here because
    // this is JSON text, not markup.
    doc = edit("wsl", "distribution", "Fedora");
    EXPECT_EQ(doc["message"],
              "WSL không có bản Linux tên \"Fedora\". Các bản hiện có: Ubuntu, Debian, x\"><i>y.");
    EXPECT_EQ(Json::parse(post("/api/homes/wsl").body)["message"],
              "Chưa chọn bản Linux nào của WSL.");
    // None of the three failures may leave an entry behind; the add below starts from an empty
    // list.
    EXPECT_TRUE(listed().empty());

    // As the share names it; on this system that is a relative name.
    const auto home = linked_home_text(R"(\\wsl.localhost\Ubuntu\home\u\.codex)");
    // Lower case on purpose: the name is matched to "Ubuntu" without regard to case, and the
    // stored path uses the registered spelling.
    doc = edit("wsl", "distribution", "ubuntu");
    EXPECT_EQ(doc["success"], true);
    EXPECT_TRUE(
        std::string(doc["message"]).starts_with("✅ Đã thêm thư mục Codex liên kết: " + home + "\n"))
        << doc;
    EXPECT_EQ(listed(), std::vector<std::string>{home});
    // The exact spelling leads to the same folder, so it is refused as a duplicate instead of
    // being listed twice.
    doc = edit("wsl", "distribution", "Ubuntu");
    EXPECT_EQ(doc, Json({{"success", false},
                         {"message", "Thư mục " + home + " đã có trong danh sách liên kết."}}));

    // Starting a distribution may take a while: the server answers it aside.
    EXPECT_TRUE(WebDashboardHandler::answers_slowly({"POST", "/api/homes/wsl?distribution=U", {}}));
    EXPECT_FALSE(WebDashboardHandler::answers_slowly({"POST", "/api/homes/add?path=p", {}}));
}

// Each home's state is worked out against the catalogue's profiles; that must take one request per
// page, not one per home.
TEST_F(DashboardWslTest, APageLoadAsksTheCatalogueOnceWithHomesListed) {
    for (const auto& dir : {folder("one"), folder("two")})
        ASSERT_TRUE(add_linked_home(utf8_of(dir)));
    // Forgets earlier requests, so the count below covers this page load alone. section() loads
    // the page once.
    tool.clear_requests();
    EXPECT_NE(section().find("<code>official</code>"), std::string::npos);
    EXPECT_EQ(tool.requests_to("/api/sync/config").size(), 1u);
}

}  // namespace
}  // namespace vexaro
