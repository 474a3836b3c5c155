/*
 * Checks the start-up guard that refuses to run while deployment settings still hold placeholders,
 * meaning a host under the reserved "invalid" domain or a blank update key. The first tests fill a
 * Deployment by hand and look at the list of missing settings. The later ones take the settings
 * from environment variables and go through deployment_settings_ready, where the error box
 * callback shows whether the user would see a window.
 */
#include <gtest/gtest.h>

#include "app/deployment_check.h"
#include "platform/platform.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

// A baseline without placeholders, including a port and a path. Tests change single fields of it,
// so whatever is reported can be traced to that change.
Deployment real_deployment() {
    Deployment d;
    d.ZENTAVO_BASE = "https://account.example.com";
    d.TOOL_SERVER_BASE = "https://tools.example.com:8443/v1";
    d.CHATGPT_URL = "https://chat.example.com";
    d.IDENTITY_PROVIDER_URL = "https://id.example.com";
    d.MANAGED_URL_MARKERS = {"example.com", "example.org", "morvane"};
    d.UPDATE_PUBLIC_KEY = "Gb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=";
    return d;
}

TEST(DeploymentCheck, RealSettingsPass) {
    EXPECT_TRUE(missing_deployment_settings(real_deployment()).empty());
}

TEST(DeploymentCheck, EachPlaceholderIsNamed) {
    // The lambdas capture nothing, so they convert to the plain function pointer that spoil needs.
    struct Case {
        void (*spoil)(Deployment&);
        const char* expected;
    };
    const Case cases[] = {
        {[](Deployment& d) { d.ZENTAVO_BASE = "https://account.zentavo.invalid"; },
         "VEXARO_ZENTAVO_BASE = \"https://account.zentavo.invalid\""},
        // Case, a port, a path and a trailing dot do not hide the reserved name.
        {[](Deployment& d) { d.TOOL_SERVER_BASE = "https://Tools.Zentavo.INVALID.:443/api"; },
         "VEXARO_TOOL_SERVER_BASE = \"https://Tools.Zentavo.INVALID.:443/api\""},
        {[](Deployment& d) { d.CHATGPT_URL = "https://user@chatgpt.invalid"; },
         "VEXARO_CHATGPT_URL = \"https://user@chatgpt.invalid\""},
        {[](Deployment& d) { d.IDENTITY_PROVIDER_URL = "https://invalid"; },
         "VEXARO_IDENTITY_PROVIDER_URL = \"https://invalid\""},
        {[](Deployment& d) { d.MANAGED_URL_MARKERS[1] = "morvane.invalid"; },
         "VEXARO_MANAGED_DOMAINS = \"example.com,morvane.invalid\""},
        {[](Deployment& d) { d.UPDATE_PUBLIC_KEY = " "; }, "VEXARO_UPDATE_PUBLIC_KEY (trống)"},
    };
    for (const auto& c : cases) {
        // Starts from a new copy for each row. Since the result must equal a list with one entry,
        // the settings left alone must not be reported.
        auto d = real_deployment();
        c.spoil(d);
        EXPECT_EQ(missing_deployment_settings(d), std::vector<std::string>{c.expected});
    }
}

TEST(DeploymentCheck, LookalikeHostsAreReal) {
    auto d = real_deployment();
    // The last label of the host decides. "invalid" as the first label, inside the path, or as the
    // tail of "notinvalid" does not make the address a placeholder.
    d.ZENTAVO_BASE = "https://invalid.example.com/x.invalid";
    d.TOOL_SERVER_BASE = "https://notinvalid.com";
    EXPECT_TRUE(missing_deployment_settings(d).empty());
}

class DeploymentReadyTest : public test::SandboxTest {};

TEST_F(DeploymentReadyTest, RefusesPlaceholdersAndShowsABoxOnlyForTheWindow) {
    // Counts boxes across both calls below, so the zero after the first call is also the starting
    // point for the second.
    int boxes = 0;
    FrontEnds fe;
    fe.error_box = [&](const std::string& title, const std::string& text) {
        ++boxes;
        EXPECT_EQ(title, "Lỗi Vexaro");
        EXPECT_NE(text.find("VEXARO_ZENTAVO_BASE"), std::string::npos) << text;
    };
    sandbox.set_env("VEXARO_ZENTAVO_BASE", "https://account.zentavo.invalid");
    const char* status[] = {"vexaro", "--status"};
    EXPECT_FALSE(deployment_settings_ready(2, status, fe));
    EXPECT_EQ(boxes, 0) << "a scripted run must never wait on a box";

    const char* window[] = {"vexaro"};
    EXPECT_FALSE(deployment_settings_ready(1, window, fe));
    // Started from a terminal, the console already shows the message.
    EXPECT_EQ(boxes, platform::stdin_is_terminal() ? 0 : 1);
}

TEST_F(DeploymentReadyTest, EnvironmentCanSupplyEverySetting) {
    sandbox.set_env("VEXARO_ZENTAVO_BASE", "https://account.example.com");
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", "https://tools.example.com");
    sandbox.set_env("VEXARO_CHATGPT_URL", "https://chat.example.com");
    sandbox.set_env("VEXARO_IDENTITY_PROVIDER_URL", "https://id.example.com");
    sandbox.set_env("VEXARO_MANAGED_DOMAINS", "example.com,example.org");
    sandbox.set_env("VEXARO_UPDATE_PUBLIC_KEY", "Gb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=");
    const char* status[] = {"vexaro", "--status"};
    // The front ends are left at their defaults because with all settings present there is nothing
    // to show.
    EXPECT_TRUE(deployment_settings_ready(2, status, FrontEnds{}));
}

}  // namespace
}  // namespace vexaro
