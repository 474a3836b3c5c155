// The health check's section and API on the dashboard.
#include <gtest/gtest.h>

#include <string>

#include "common/json_file.h"
#include "support/service_fixture.h"
#include "web/dashboard.h"

namespace vexaro {
namespace {

class DoctorApiTest : public test::ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        sandbox.add_stub("codex", "echo 'codex-cli 2.0.0'");
    }
    DashboardResponse answer(std::string method, std::string target,
                             std::vector<std::pair<std::string, std::string>> extra = {}) const {
        DashboardRequest r{std::move(method), std::move(target), {{"Host", "localhost:5055"}}};
        for (auto& h : extra) r.headers.push_back(std::move(h));
        return handler.handle(r).value_or(DashboardResponse{-1, "", ""});
    }
    WebDashboardHandler handler{5055};
};

TEST_F(DoctorApiTest, PostAnswersTheReportWithOneCatalogueRequest) {
    sandbox.write("config.toml", "model_provider = \"nope\"\n");
    sandbox.set_env("OPENAI_API_KEY", "sk-web-secret");
    tool.clear_requests();
    const auto res = answer("POST", "/api/doctor", {{"Origin", "http://localhost:5055"}});
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.content_type, "application/json");
    EXPECT_EQ(tool.requests_to("/api/sync/config").size(), 1u);
    EXPECT_EQ(res.body.find("sk-web-secret"), std::string::npos);
    const auto doc = Json::parse(res.body);
    EXPECT_EQ(doc["ok"], false);
    EXPECT_GE(doc["faults"].get<int>(), 1);
    bool found = false;
    for (const auto& c : doc["checks"])
        found = found || (c["id"] == "config.model_provider" && c["level"] == "fault");
    EXPECT_TRUE(found) << res.body;
}

TEST_F(DoctorApiTest, RefusedLikeTheOtherPosts) {
    EXPECT_EQ(answer("POST", "/api/doctor", {{"Origin", "https://evil.example"}}).status, 403);
    EXPECT_EQ(answer("POST", "/api/doctor", {{"Sec-Fetch-Site", "cross-site"}}).status, 403);
    DashboardRequest foreign{"POST", "/api/doctor", {{"Host", "evil.example:5055"}}};
    EXPECT_EQ(handler.handle(foreign).value_or(DashboardResponse{-1, "", ""}).status, 403);
    // Reading the report is an action with effects (a process, a request): not a GET.
    EXPECT_EQ(answer("GET", "/api/doctor").status, 404);
    EXPECT_TRUE(sandbox.calls("codex").empty()) << "no refused request ran the checks";
}

TEST_F(DoctorApiTest, PageHasTheSectionButRunsNothing) {
    tool.clear_requests();
    const auto page = answer("GET", "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("id=\"doctorRun\" onclick=\"runDoctor()\">🩺 Kiểm tra</button>"),
              std::string::npos);
    EXPECT_NE(page.body.find("fetch('/api/doctor', { method: 'POST' })"), std::string::npos);
    EXPECT_LT(page.body.find("<div class=\"grid\">"), page.body.find("id=\"doctor\""));
    EXPECT_TRUE(sandbox.calls("codex").empty());
    EXPECT_EQ(tool.requests_to("/api/sync/config").size(), 1u)
        << "an official configuration: one request per page";
}

}  // namespace
}  // namespace vexaro
