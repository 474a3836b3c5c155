// The commands where a process of their own matters: the password asked at a
// terminal, and the shells' completion, which runs the program.
#include <gtest/gtest.h>

#include <termios.h>

#include <filesystem>

#include "app_fixtures.h"
#include "common/json_file.h"
#include "in_process.h"
#include "run_program.h"
#include "support/encoding.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::ProgramRun;
using test::run_program;

using test::auth_for;
using test::files_holding;

class CommandsTest : public test::CommandsFixture {
  protected:
    // What prepares a case needs no process of its own.
    ProgramRun vexaro(const std::vector<std::string>& args, const std::string& input = "") {
        return test::run_in_process(args, input);
    }
};

TEST_F(CommandsTest, LoginAsksForThePasswordWithoutEcho) {
    test::TerminalRun run(VEXARO_BINARY, {"login", "alice"});
    ASSERT_TRUE(run.read_until("Mật khẩu: ")) << run.seen();
    ASSERT_TRUE(run.wait_for_echo(false));
    run.type("pw-Zq81x\n");
    ASSERT_TRUE(run.read_until("Đăng nhập thành công")) << run.seen();
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(run.seen().find("pw-Zq81x"), std::string::npos) << run.seen();
    EXPECT_TRUE(files_holding(sandbox.root(), "pw-Zq81x").empty());
}

// The login command has no Ctrl-C handler of its own: ended at the hidden
// password, it still gives the user's terminal its echo back.
TEST_F(CommandsTest, CtrlCAtTheLoginPasswordGivesTheTerminalItsEchoBack) {
    test::TerminalRun run(VEXARO_BINARY, {"login", "alice"});
    ASSERT_TRUE(run.read_until("Mật khẩu: ")) << run.seen();
    ASSERT_TRUE(run.wait_for_echo(false));
    run.type("\x03");
    // Ended by the signal (under ThreadSanitizer, whose own handler sits in
    // between, by an exit status): never as if the login went through.
    EXPECT_NE(run.wait(), 0);
    EXPECT_TRUE(run.settings().c_lflag & ECHO) << "the user's terminal is left without echo";
}

// Runs a bash snippet after loading the completion script.
ProgramRun bash_with_completion(const std::string& script_path, const std::string& snippet) {
    return run_program(
        "/bin/bash", {"--norc", "--noprofile", "-c", "source '" + script_path + "' && " + snippet});
}

TEST_F(CommandsTest, BashCompletionLoadsAndCompletesFromLocalFiles) {
    vexaro({"list"});  // leaves the catalogue cache
    sandbox.write("auth.json", auth_for("an@example.test"));
    vexaro({"accounts", "save", "A"});
    std::string ids;
    const auto listed = Json::parse(vexaro({"accounts", "list", "--json"}).out);
    for (const auto& acc : listed["accounts"]) ids += acc["id"].get<std::string>() + "\n";

    const auto script = vexaro({"completion", "bash"});
    ASSERT_EQ(script.exit_code, 0);
    const auto path = sandbox.root() / "vexaro.bash";
    test::write_bytes(path, script.out);
    tool.clear_requests();
    std::filesystem::remove(sandbox.log_path());

    const std::string bin = VEXARO_BINARY;
    const std::string show = "; printf '%s\\n' \"${COMPREPLY[@]}\"";
    struct Case {
        std::string words;
        int cword;
        std::string expected;
    } cases[] = {
        {"'" + bin + "' sw", 1, "switch\n"},
        {"'" + bin + "' switch ''", 2, "official\nrelay\nvip\noff\n"},
        {"'" + bin + "' probe r", 2, "relay\n"},
        {"'" + bin + "' accounts s", 2, "save\nswap\n"},
        {"'" + bin + "' accounts swap ''", 3, ids},
        {"'" + bin + "' completion f", 2, "fish\n"},
        {"'" + bin + "' status --", 2, "--json\n"},
    };
    for (const auto& c : cases) {
        const auto run = bash_with_completion(
            path.string(), "COMP_WORDS=(" + c.words + "); COMP_CWORD=" + std::to_string(c.cword) +
                               "; _vexaro_complete" + show);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, c.expected) << c.words;
    }
    const auto registered = bash_with_completion(path.string(), "complete -p vexaro");
    EXPECT_EQ(registered.out, "complete -F _vexaro_complete vexaro\n");
    EXPECT_TRUE(tool.requests().empty()) << "completion never reaches the network";
    EXPECT_FALSE(std::filesystem::exists(sandbox.log_path())) << "nor the log";
}

}  // namespace
}  // namespace vexaro
