/*
 * Checks how preferences are read from and edited in vexaro_settings.json. Reading drops values of
 * the wrong type silently and warns only when the file as a whole is unusable. Edits change their
 * own member, keep the others, and set a damaged file's bytes aside before writing a new one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/preferences.h"
#include "common/settings.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

using test::SandboxTest;
using Homes = std::vector<std::string>;

TEST_F(SandboxTest, PreferencesReadLenientlyAndDamageGivesDefaultsWithAWarning) {
    struct Case {
        const char* stored;  // nullptr: no file
        bool keep_in_tray;
        Homes homes;
        bool warned;
    } cases[] = {
        {nullptr, false, {}, false},
        {R"({"keep_in_tray": true, "linked_homes": ["/a", 3, "  ", "/b"]})",
         true,
         {"/a", "/b"},
         false},
        {R"({"keep_in_tray": "yes", "linked_homes": "/a"})", false, {}, false},
        {"[]", false, {}, true},
        {"{\"keep_in_tray\": tr", false, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(no file)");
        // Clears the previous row's file, so that the row without one really starts from nothing;
        // removing a missing file is no error.
        std::filesystem::remove(preferences_path());
        if (c.stored) sandbox.write("vexaro_settings.json", c.stored);
        const auto read = read_preferences();
        EXPECT_EQ(read.values.keep_in_tray, c.keep_in_tray);
        EXPECT_EQ(read.values.linked_homes, c.homes);
        EXPECT_EQ(read.warning.has_value(), c.warned);
    }
}

TEST_F(SandboxTest, PreferenceEditsKeepUnknownMembersAndAreOwnerOnly) {
    sandbox.write("vexaro_settings.json", R"({"future": {"x": 1}, "linked_homes": [7, "/wsl/a"]})");
    EXPECT_TRUE(add_linked_home(" /wsl/b "));
    EXPECT_FALSE(add_linked_home("/wsl/b/")) << "one folder spelt twice is one home";
    EXPECT_TRUE(remove_linked_home("/wsl/a"));
    EXPECT_FALSE(remove_linked_home("/nowhere"));
    set_keep_in_tray(true);
    // The 7 is no usable home, yet the edits leave it in the file, while reading skips it. The
    // spaces around "/wsl/b" are gone, and the new member comes last.
    EXPECT_EQ(sandbox.read("vexaro_settings.json").value(),
              "{\n  \"future\": {\n    \"x\": 1\n  },\n  \"linked_homes\": [\n    7,\n"
              "    \"/wsl/b\"\n  ],\n  \"keep_in_tray\": true\n}\n");
    EXPECT_EQ(test::mode_of(preferences_path()), 0600u);
    EXPECT_EQ(read_preferences().values.linked_homes, Homes{"/wsl/b"});
}

TEST_F(SandboxTest, EditingADamagedPreferencesFileKeepsItsBytesAside) {
    sandbox.write("vexaro_settings.json", "{not json");
    // The edit starts from the defaults, and the file it writes is whole again, so the later read
    // gives no warning.
    set_keep_in_tray(true);
    EXPECT_EQ(sandbox.read("vexaro_settings.json.damaged").value(), "{not json");
    EXPECT_TRUE(read_preferences().values.keep_in_tray);
    EXPECT_FALSE(read_preferences().warning);
}

}  // namespace
}  // namespace vexaro
