/*
 * Checks the test support itself: that a sandbox hides inherited state and puts it back, that the
 * fake transport shows requests as they were sent, and that a test process cleans its temporary
 * directory. The lifetime test builds its own sandbox in an inner scope, so it can compare state
 * before, during and after it. The others use the fixture's sandbox, and the last one runs this
 * same executable again as a child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/http.h"
#include "platform/platform.h"
#include "support/fake_transport.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;
using platform::Os;
using test::SandboxTest;

// Copies the value out, because a later setenv may invalidate the pointer from getenv. An unset
// variable gives nullopt, which stays distinct from one set to an empty string.
std::optional<std::string> env_now(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(SandboxLifetime, ClearsInheritedSettingsAndPutsHooksAndVariablesBack) {
    ::setenv("VEXARO_TOOL_SERVER_BASE", "https://inherited.example", 1);
    ::setenv("VEXARO_SOME_FUTURE_SETTING", "x", 1);
    ::setenv("SSL_CERT_FILE", "/inherited/ca.pem", 1);
    platform::os_seam.set(Os::macos);  // left by code outside any sandbox
    // Lifts the macOS override just long enough to read the platform's own answer, then puts it
    // back. Without this, real_os would be macos and the check inside the sandbox could not tell a
    // cleared hook from an inherited one.
    const auto real_os = [] {
        const auto saved = platform::os_seam.get();
        platform::os_seam.set(std::nullopt);
        const auto os = platform::os();
        platform::os_seam.set(saved);
        return os;
    }();
    {
        test::Sandbox sandbox;
        EXPECT_FALSE(env_now("VEXARO_TOOL_SERVER_BASE"));
        EXPECT_FALSE(env_now("VEXARO_SOME_FUTURE_SETTING"));
        // Passes both when the variable is unset and when the sandbox has given it another value;
        // only the inherited path is ruled out.
        EXPECT_NE(env_now("SSL_CERT_FILE"), "/inherited/ca.pem");
        EXPECT_EQ(platform::os(), real_os) << "hooks start from the sandbox's defaults";
        EXPECT_TRUE(platform::sleep_seam.get()) << "sleeping returns at once";

        platform::os_seam.set(Os::windows);
        end_process_seam.set([](int) {});
        sandbox.fake_transport();
        sandbox.set_env("VEXARO_TOOL_SERVER_BASE", "https://tools.example");
        EXPECT_EQ(platform::os(), Os::windows);
    }
    EXPECT_EQ(env_now("VEXARO_TOOL_SERVER_BASE"), "https://inherited.example");
    EXPECT_EQ(env_now("VEXARO_SOME_FUTURE_SETTING"), "x");
    EXPECT_EQ(env_now("SSL_CERT_FILE"), "/inherited/ca.pem");
    // The hook returns to macos, the value it had when the sandbox was built, not to an empty
    // default.
    EXPECT_EQ(platform::os(), Os::macos);
    EXPECT_FALSE(end_process_seam.get());
    EXPECT_FALSE(http_transport_seam.get());
    EXPECT_FALSE(platform::sleep_seam.get());

    ::unsetenv("VEXARO_TOOL_SERVER_BASE");
    ::unsetenv("VEXARO_SOME_FUTURE_SETTING");
    ::unsetenv("SSL_CERT_FILE");
    // The sandbox has put back the values set at the top of this test, so they must be cleared by
    // hand or later tests in this process would inherit them.
    platform::os_seam.set(std::nullopt);
}

// The client refuses a header that would smuggle another one in before any
// transport sees it, and hands everything else over unchanged.
TEST_F(SandboxTest, FakeTransportSeesRequestsAsSentAndAnswersInBlocks) {
    auto& net = sandbox.fake_transport();
    const std::string big(200000, 'x');
    // The answer is registered without a query, yet it serves the request for "/upload?part=1".
    // The 200000-byte body is large enough for the test to expect more than one block.
    net.answer("POST", "https://svc.example/upload", {201, {{"x-id", "7"}}, big, std::nullopt});

    HttpRequest req;
    req.method = "POST";
    req.url = "https://svc.example/upload?part=1";
    req.headers = {{"Authorization", "Bearer k"}};
    req.body = "payload";
    std::size_t blocks = 0, bytes = 0;
    long seen_status = 0;
    req.on_headers = [&](const HttpResponse& r) {
        seen_status = r.status;
        return true;
    };
    req.body_sink = [&](std::string_view block) {
        ++blocks;
        bytes += block.size();
        return true;
    };
    const auto resp = http_send(req);
    EXPECT_TRUE(resp.ok());
    EXPECT_EQ(resp.header("x-id"), "7");
    EXPECT_EQ(seen_status, 201);
    EXPECT_EQ(bytes, big.size());
    EXPECT_GT(blocks, 1u);
    EXPECT_TRUE(resp.body.empty()) << "a streamed body is not kept";

    req.body_sink = nullptr;
    req.headers = {{"Authorization", "Bearer k\r\nX-Injected: 1"}};
    EXPECT_FALSE(http_send(req).completed);

    req.url = "https://svc.example/other";
    req.headers = {};
    const auto unknown = http_send(req);
    EXPECT_FALSE(unknown.completed) << "an address with no answer is unreachable";

    const auto sent = net.requests();
    ASSERT_EQ(sent.size(), 2u) << "the refused request never reached the transport";
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].url, "https://svc.example/upload?part=1");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer k");
    EXPECT_EQ(sent[0].body, "payload");
    EXPECT_EQ(sent[1].url, "https://svc.example/other");
}

// A test process leaves nothing in the temporary directory it was given:
// its sandboxes and its throwaway certificate authorities go with it.
TEST_F(SandboxTest, TestProcessLeavesNoAuthorityBehind) {
    const auto child_tmp = sandbox.root() / "child-tmp";
    fs::create_directories(child_tmp);
    sandbox.set_env("TMPDIR", child_tmp.string());
    const auto run = platform::run_process(
        {fs::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=CatalogueHttpsTest.UntrustedCertificateCountsAsUnreachable"},
        /*capture_output=*/true);
    // A zero exit code is not enough: by default a filter that matches no test also succeeds, so
    // the output must show that one test ran and passed.
    ASSERT_EQ(run.exit_code, 0) << run.output;
    ASSERT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    // The streamed message is evaluated only on failure, when the directory has an entry, so the
    // iterator is not dereferenced at its end.
    EXPECT_TRUE(fs::is_empty(child_tmp)) << fs::directory_iterator(child_tmp)->path();
}

}  // namespace
}  // namespace vexaro
