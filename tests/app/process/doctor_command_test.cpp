// The shells' completion of the health check, which runs the program.
#include <gtest/gtest.h>

#include <tuple>

#include "in_process.h"
#include "run_program.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::ProgramRun;
using test::run_program;

class DoctorCommandTest : public test::ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        // A stub of codex prints one fixed version line, whatever arguments it is given.
        sandbox.add_stub("codex", "echo 'codex-cli 1.2.3'");
    }
    // What prepares a case needs no process of its own.
    ProgramRun vexaro(const std::vector<std::string>& args) { return test::run_in_process(args); }
};

TEST_F(DoctorCommandTest, UsageAndCompletionKnowTheCommand) {
    EXPECT_NE(vexaro({"help"}).out.find("doctor [--json]"), std::string::npos);
    const auto script = vexaro({"completion", "bash"});
    const auto path = sandbox.root() / "vexaro.bash";
    test::write_bytes(path, script.out);
    const std::string bin = VEXARO_BINARY;
    // The first entry spells out the tuple type because the list's element type is deduced from
    // it; the second, in plain braces, converts to it. The number is the index of the word being
    // completed, with the program as word 0: in "doctor --" that is word 2.
    for (const auto& [words, cword, expected] :
         {std::tuple<std::string, int, std::string>{"'" + bin + "' do", 1, "doctor\n"},
          {"'" + bin + "' doctor --", 2, "--json\n"}}) {
        const auto run = run_program(
            "/bin/bash", {"--norc", "--noprofile", "-c",
                          "source '" + path.string() + "' && COMP_WORDS=(" + words +
                              "); COMP_CWORD=" + std::to_string(cword) +
                              "; _vexaro_complete; printf '%s\\n' \"${COMPREPLY[@]}\""});
        EXPECT_EQ(run.out, expected) << words;
    }
    // The same question put to the program directly, without bash: the words already typed follow
    // "next", and the answer matches the script's.
    EXPECT_EQ(vexaro({"__complete", "next", "doctor"}).out, "--json\n");
}

}  // namespace
}  // namespace vexaro
