/*
 * Checks that ensure_display_available() throws a std::runtime_error with a useful message when no
 * screen can be used. The environment is set through the sandbox, and the platform argument lets
 * the Windows and macOS rules run on another system. Variables keep their values from one step to
 * the next, so the order of the steps matters.
 */
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "gui/gui_entry.h"
#include "platform/platform.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

class GuiEntryTest : public test::SandboxTest {};

TEST_F(GuiEntryTest, DisplayCheckComesBeforeTheToolkit) {
    // std::nullopt stands for a variable that is not set, as opposed to an empty one; both count
    // as no display. The offscreen and minimal platforms need no display, while xcb does.
    struct Case {
        std::optional<std::string> qpa, display, wayland;
        bool ok;
    } cases[] = {
        {"offscreen", std::nullopt, std::nullopt, true},
        {"minimal", std::nullopt, std::nullopt, true},
        {std::nullopt, std::nullopt, std::nullopt, false},
        {std::nullopt, "", "", false},
        {"xcb", std::nullopt, std::nullopt, false},
        {std::nullopt, std::nullopt, "wayland-0", true},
        {std::nullopt, "remote.example:0", std::nullopt, true},  // cannot be checked from here
    };
    for (const auto& c : cases) {
        sandbox.set_env("QT_QPA_PLATFORM", c.qpa);
        sandbox.set_env("DISPLAY", c.display);
        sandbox.set_env("WAYLAND_DISPLAY", c.wayland);
        const std::string what =
            c.qpa.value_or("-") + " / " + c.display.value_or("-") + " / " + c.wayland.value_or("-");
        if (c.ok) {
            EXPECT_NO_THROW(ensure_display_available()) << what;
        } else {
            // A plain try block is used because the message is checked as well: it has to name
            // DISPLAY, so the user knows what to set.
            try {
                ensure_display_available();
                ADD_FAILURE() << "no error for " << what;
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("DISPLAY"), std::string::npos) << e.what();
            }
        }
    }

    // A local X display whose server is gone has no socket.
    std::error_code ec;
    // Display :31999 belongs to the socket X31999. Should that socket exist, the step is skipped.
    // The error_code overload keeps exists() from throwing.
    if (!std::filesystem::exists("/tmp/.X11-unix/X31999", ec)) {
        sandbox.set_env("QT_QPA_PLATFORM", std::nullopt);
        sandbox.set_env("WAYLAND_DISPLAY", std::nullopt);
        sandbox.set_env("DISPLAY", ":31999");
        EXPECT_THROW(ensure_display_available(), std::runtime_error);
    }

    // Windows always has a screen to draw on, but Qt's plugin for it must be
    // beside the program (this test's binary has none) unless Qt is told
    // where plugins are or another platform is asked for.
    sandbox.set_env("DISPLAY", std::nullopt);
    try {
        ensure_display_available(platform::Os::windows);
        ADD_FAILURE() << "no error without platforms/qwindows.dll";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("qwindows.dll"), std::string::npos) << e.what();
    }
    sandbox.set_env("QT_QPA_PLATFORM", "offscreen");
    EXPECT_NO_THROW(ensure_display_available(platform::Os::windows));
    // Options after the colon do not hide the platform's name, so this still needs the plugin
    // until QT_PLUGIN_PATH is set.
    sandbox.set_env("QT_QPA_PLATFORM", "windows:fontengine=gdi");
    EXPECT_THROW(ensure_display_available(platform::Os::windows), std::runtime_error);
    sandbox.set_env("QT_PLUGIN_PATH", "C:\\Qt\\plugins");
    EXPECT_NO_THROW(ensure_display_available(platform::Os::windows));
    sandbox.set_env("QT_PLUGIN_PATH", std::nullopt);
    sandbox.set_env("QT_QPA_PLATFORM", std::nullopt);
    // None of the variables is set any more, and macOS still passes.
    EXPECT_NO_THROW(ensure_display_available(platform::Os::macos));
}

}  // namespace
}  // namespace vexaro
