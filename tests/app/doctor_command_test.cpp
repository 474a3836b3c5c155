/*
 * Tests the doctor command through its text and JSON reports. A healthy configuration exits 0, a
 * fault exits 1 and bad usage exits 2, and the configuration file must come out unchanged. The
 * fixture supplies a fake tool server and a stub codex program, so the reports do not depend on
 * what the machine has installed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/json_file.h"
#include "in_process.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::ProgramRun;
using test::run_in_process;

class DoctorCommandTest : public test::ToolServerTest {
  protected:
    // The base set-up runs first; the stub then answers with a fixed version.
    void SetUp() override {
        ToolServerTest::SetUp();
        sandbox.add_stub("codex", "echo 'codex-cli 1.2.3'");
    }
    ProgramRun vexaro(const std::vector<std::string>& args) { return run_in_process(args); }
};

TEST_F(DoctorCommandTest, HealthyMachineExitsZeroWithReportAndJson) {
    sandbox.write("config.toml", "model = \"gpt-5.5\"\n");
    const auto text = vexaro({"doctor"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    // rfind with position 0 can match at the very start or not at all, so a result of 0 means that
    // the report begins with this text.
    EXPECT_EQ(
        text.out.rfind("🩺 Kiểm tra Vexaro và Codex\n\n✅ Đọc được config.toml", 0),
        0u)
        << text.out;
    // The line break in front anchors the number: without it "10 lỗi, " would match too.
    EXPECT_NE(text.out.find("\n0 lỗi, "), std::string::npos)
        << "no auth.json yet: a warning, no fault";

    const auto json = vexaro({"doctor", "--json"});
    EXPECT_EQ(json.exit_code, 0);
    const auto doc = Json::parse(json.out);  // one document, nothing else on standard output
    EXPECT_EQ(doc["ok"], true);
    EXPECT_EQ(doc["faults"], 0);
    ASSERT_TRUE(doc["checks"].is_array());
    const auto& first = doc["checks"][0];
    EXPECT_EQ(first["id"], "config.file");
    EXPECT_EQ(first["level"], "ok");
    EXPECT_TRUE(first["advice"].is_null());
    // Two runs have happened so far, one for the text and one for the JSON, hence two requests.
    EXPECT_EQ(tool.requests_to("/api/sync/config").size(), 2u) << "one catalogue request per run";
}

TEST_F(DoctorCommandTest, AFaultExitsOneAndBadUsageTwo) {
    // Names a provider that the file does not define, which the doctor has to report as a fault.
    sandbox.write("config.toml", "model_provider = \"nope\"\n");
    const auto text = vexaro({"doctor"});
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_NE(text.out.find("❌ model_provider = \"nope\""), std::string::npos) << text.out;

    const auto json = vexaro({"DOCTOR", "--json"});
    EXPECT_EQ(json.exit_code, 1);
    const auto doc = Json::parse(json.out);
    EXPECT_EQ(doc["ok"], false);
    EXPECT_GE(doc["faults"].get<int>(), 1);
    // The checks are searched by id, so their order is free. The flag makes the test fail if the
    // entry is missing, as the loop alone would pass without checking anything.
    bool found = false;
    for (const auto& c : doc["checks"]) {
        if (c["id"] == "config.model_provider") {
            found = true;
            EXPECT_EQ(c["level"], "fault");
            EXPECT_TRUE(c["advice"].is_string());
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(sandbox.read("config.toml"), "model_provider = \"nope\"\n")
        << "the doctor only looks";

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"doctor", "--fix"}, std::vector<std::string>{"doctor", "now"}}) {
        const auto bad = vexaro(args);
        EXPECT_EQ(bad.exit_code, 2) << args[1];
        EXPECT_TRUE(bad.out.empty());
    }
}

TEST_F(DoctorCommandTest, DeeplyNestedConfigurationIsAFaultNotACrash) {
    // A key of 300 000 dotted parts: far beyond what the parser's recursion can take.
    std::string deep = "a";
    for (int i = 0; i < 300000; ++i) deep += ".a";
    sandbox.write("config.toml", deep + " = 1\n");
    const auto run = vexaro({"doctor"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.out.find("❌ config.toml không phải TOML hợp lệ (dòng 1): nested too deeply."),
              std::string::npos)
        << run.out.substr(0, 2000);
}

}  // namespace
}  // namespace vexaro
