// The shells' completion of the backup commands, which runs the program.
#include <gtest/gtest.h>

#include "codex/backup_history.h"
#include "in_process.h"
#include "run_program.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::ProgramRun;
using test::run_program;

// Cases are set up in this process through vexaro(), which is quick; the binary itself is started
// just by bash, once the completion script is sourced.
class BackupsCommandTest : public test::ToolServerTest {
  protected:
    void SetUp() override {
        ToolServerTest::SetUp();
        tool.set_catalogue(test::FakeToolServer::sample_catalogue(tool.base_url()));
    }
    // What prepares a case needs no process of its own.
    ProgramRun vexaro(const std::vector<std::string>& args) { return test::run_in_process(args); }
};

TEST_F(BackupsCommandTest, CompletionOffersTheSubcommandsAndTheNumbers) {
    // The two backups are of different kinds yet share one numbering, so "1" and "2" are both
    // offered.
    save_backup(BackupKind::config, "a");
    save_backup(BackupKind::auth, "b");
    EXPECT_EQ(vexaro({"__complete", "backups"}).out, "1\n2\n");

    const auto script = vexaro({"completion", "bash"});
    const auto path = sandbox.root() / "vexaro.bash";
    test::write_bytes(path, script.out);
    const std::string bin = VEXARO_BINARY;
    // cword counts from 0 with the program as word 0: in "backups restore ''" word 3 is the empty
    // word, so what is offered there is the numbers 1 and 2.
    struct Case {
        std::string words;
        int cword;
        std::string expected;
    } cases[] = {
        {"'" + bin + "' back", 1, "backups\n"},
        {"'" + bin + "' backups ''", 2, "list\nrestore\n"},
        {"'" + bin + "' backups restore ''", 3, "1\n2\n"},
        {"'" + bin + "' backups list --", 3, "--json\n"},
    };
    for (const auto& c : cases) {
        // Bash starts without its start-up files, so no completion of the user's own mixes in.
        // printf puts each offered word on its own line, and an empty COMPREPLY would still print
        // one bare newline.
        const auto run = run_program(
            "/bin/bash", {"--norc", "--noprofile", "-c",
                          "source '" + path.string() + "' && COMP_WORDS=(" + c.words +
                              "); COMP_CWORD=" + std::to_string(c.cword) +
                              "; _vexaro_complete; printf '%s\\n' \"${COMPREPLY[@]}\""});
        EXPECT_EQ(run.out, c.expected) << c.words << run.err;
    }
    // What every shell's script asks the program.
    EXPECT_EQ(vexaro({"__complete", "next", "backups"}).out, "list\nrestore\n");
    EXPECT_EQ(vexaro({"__complete", "next", "backups", "restore"}).out, "1\n2\n");
    // After one number there is nothing left to choose, so the answer is empty.
    EXPECT_EQ(vexaro({"__complete", "next", "backups", "restore", "1"}).out, "");
    EXPECT_EQ(vexaro({"__complete", "next", "backups", "list"}).out, "--json\n");
}

}  // namespace
}  // namespace vexaro
