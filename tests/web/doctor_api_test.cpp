// The health check's section and API on the dashboard.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/json_file.h"
#include "ops/doctor.h"
#include "support/service_fixture.h"
#include "web/dashboard.h"
#include "web/doctor_section.h"

namespace vexaro {
namespace {

// The report an answer was made from, read back from its core members.
DoctorReport report_of(const Json& answer) {
    DoctorReport report;
    for (const auto& c : answer["checks"]) {
        // A null advice becomes an empty string, because DoctorCheck holds advice as text.
        DoctorCheck check{c["id"], CheckLevel::ok, c["message"],
                          c["advice"].is_null() ? "" : c["advice"].get<std::string>()};
        // The level is found by comparing names, so a name that matches none of the three leaves
        // the ok set above.
        for (const auto level : {CheckLevel::ok, CheckLevel::warning, CheckLevel::fault})
            if (c["level"] == check_level_name(level)) check.level = level;
        report.checks.push_back(check);
    }
    return report;
}

// The answer's marks and summary are the core's wording of the same report,
// and apart from them the answer is `vexaro doctor --json`, member for member.
void expect_worded_by_the_core(const Json& answer) {
    // Rebuilding the report from the answer lets this helper check an HTTP body as well, where the
    // original DoctorReport is out of reach.
    const auto report = report_of(answer);
    EXPECT_EQ(answer["summary"], doctor_summary(report));
    ASSERT_EQ(answer["checks"].size(), report.checks.size());
    // The web-only members are removed from a copy, so the loop can still read the icons from the
    // untouched answer.
    auto core = answer;
    core.erase("summary");
    for (std::size_t i = 0; i < report.checks.size(); ++i) {
        EXPECT_EQ(answer["checks"][i]["icon"], check_level_icon(report.checks[i].level))
            << answer["checks"][i]["id"];
        core["checks"][i].erase("icon");
    }
    // Comparing the whole document means that a further member added on the web side fails here
    // too, not just a changed one.
    EXPECT_EQ(core, report.to_json());
}

class DoctorApiTest : public test::ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        // The stub records its calls, which is how the tests below tell whether the health check
        // ran.
        sandbox.add_stub("codex", "echo 'codex-cli 2.0.0'");
    }
    DashboardResponse answer(std::string method, std::string target,
                             std::vector<std::pair<std::string, std::string>> extra = {}) const {
        // Each request starts with a Host that matches the handler's port, and extra headers are
        // added behind it. A test that needs a different Host has to build its own request.
        DashboardRequest r{std::move(method), std::move(target), {{"Host", "localhost:5055"}}};
        for (auto& h : extra) r.headers.push_back(std::move(h));
        // A request the handler declines comes back as status -1, which matches no HTTP status a
        // test expects.
        return handler.handle(r).value_or(DashboardResponse{-1, "", ""});
    }
    WebDashboardHandler handler{5055};
};

TEST_F(DoctorApiTest, PostAnswersTheReportWithOneCatalogueRequest) {
    // The configuration names a provider that it doesn't define, which has to show up as a fault
    // under config.model_provider.
    sandbox.write("config.toml", "model_provider = \"nope\"\n");
    sandbox.set_env("OPENAI_API_KEY", "sk-web-secret");
    // Requests made during set-up are forgotten, so the count below covers the POST alone.
    tool.clear_requests();
    const auto res = answer("POST", "/api/doctor", {{"Origin", "http://localhost:5055"}});
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.content_type, "application/json");
    EXPECT_EQ(tool.requests_to("/api/sync/config").size(), 1u);
    // The key is in the environment while the checks run, and its value must not reach the
    // browser.
    EXPECT_EQ(res.body.find("sk-web-secret"), std::string::npos);
    const auto doc = Json::parse(res.body);
    EXPECT_EQ(doc["ok"], false);
    // A lower bound, since other checks may also report faults in the sandbox; the loop below
    // looks for the expected one.
    EXPECT_GE(doc["faults"].get<int>(), 1);
    bool found = false;
    for (const auto& c : doc["checks"])
        found = found || (c["id"] == "config.model_provider" && c["level"] == "fault");
    EXPECT_TRUE(found) << res.body;
    expect_worded_by_the_core(doc);
}

// The section's script shows the answer's marks and summary and words
// neither itself, so the dashboard cannot drift from the other front ends.
TEST(DoctorApiAnswer, CarriesTheCoresMarksAndSummaryForTheScript) {
    const DoctorCheck ok{"a.ok", CheckLevel::ok, "Tốt", ""};
    const DoctorCheck warning{"b.warning", CheckLevel::warning, "Nên xem", "Làm thế này"};
    const DoctorCheck fault{"c.fault", CheckLevel::fault, "Hỏng", "Sửa thế kia"};
    // The lists cover an empty report, a single level, mixed levels and repeated ones, so the
    // summary is compared for zero, one and several of a kind.
    const std::vector<std::vector<DoctorCheck>> reports = {
        {}, {ok}, {ok, warning}, {fault, warning, warning, ok}, {fault, fault}};
    for (const auto& checks : reports) {
        const auto answer = doctor_api_answer(DoctorReport{checks});
        SCOPED_TRACE(answer.dump());
        expect_worded_by_the_core(answer);
        // Through the ASCII body as well.
        expect_worded_by_the_core(Json::parse(dump_ascii_spaced(answer)));
    }

    const auto script = doctor_section_script();
    for (const auto level : {CheckLevel::ok, CheckLevel::warning, CheckLevel::fault})
        EXPECT_EQ(script.find(check_level_icon(level)), std::string::npos)
            << check_level_name(level);
    for (const auto& report : reports)
        EXPECT_EQ(script.find(doctor_summary(DoctorReport{report})), std::string::npos);
    // Whole summaries would not be found if the script joined counts and words at run time, so a
    // fragment of the wording is searched for as well.
    EXPECT_EQ(script.find(" lỗi, "), std::string::npos);
    EXPECT_NE(script.find("check.icon + ' ' + check.message"), std::string::npos);
    EXPECT_NE(script.find("summary.textContent = report.summary;"), std::string::npos);
}

TEST_F(DoctorApiTest, RefusedLikeTheOtherPosts) {
    EXPECT_EQ(answer("POST", "/api/doctor", {{"Origin", "https://evil.example"}}).status, 403);
    EXPECT_EQ(answer("POST", "/api/doctor", {{"Sec-Fetch-Site", "cross-site"}}).status, 403);
    // Built by hand because answer() would put the accepted Host first.
    DashboardRequest foreign{"POST", "/api/doctor", {{"Host", "evil.example:5055"}}};
    EXPECT_EQ(handler.handle(foreign).value_or(DashboardResponse{-1, "", ""}).status, 403);
    // Reading the report is an action with effects (a process, a request): not a GET.
    EXPECT_EQ(answer("GET", "/api/doctor").status, 404);
    // Checked last, so that it covers all the requests above, including the GET.
    EXPECT_TRUE(sandbox.calls("codex").empty()) << "no refused request ran the checks";
}

TEST_F(DoctorApiTest, PageHasTheSectionButRunsNothing) {
    tool.clear_requests();
    const auto page = answer("GET", "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("id=\"doctorRun\" onclick=\"runDoctor()\">🩺 Kiểm tra</button>"),
              std::string::npos);
    EXPECT_NE(page.body.find("fetch('/api/doctor', { method: 'POST' })"), std::string::npos);
    // The closing quote in the second search keeps it from matching the button's doctorRun id.
    EXPECT_LT(page.body.find("<div class=\"grid\">"), page.body.find("id=\"doctor\""));
    EXPECT_TRUE(sandbox.calls("codex").empty());
    EXPECT_EQ(tool.requests_to("/api/sync/config").size(), 1u)
        << "an official configuration: one request per page";
}

}  // namespace
}  // namespace vexaro
