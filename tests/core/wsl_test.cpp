// WSL seen from Windows, in the parts every system shares: the texts WSL
// hands over, the default user's home from the registry's record and the
// distribution's files, and what the front ends offer. The registry and the
// shares come from the test hooks; the Windows side reads the real ones
// under Wine (tests/windows/platform_win_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ops/wsl_homes.h"
#include "platform/path_utf8.h"
#include "platform/wsl.h"
#include "platform/wsl_detail.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

namespace fs = std::filesystem;
using platform::WslRegistration;
using test::SandboxTest;

std::string utf16le(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

TEST(WslPaths, TheDistributionIsTheShareAfterAWslHost) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"(\\wsl.localhost\Ubuntu\home\u\.codex)", "Ubuntu"},
        {R"(\\wsl$\Debian\root)", "Debian"},
        {"//wsl.localhost/Ubuntu-22.04/home/u", "Ubuntu-22.04"},
        {R"(\\WSL.LocalHost\ubuntu)", "ubuntu"},
        {R"(\/Wsl$/kali-linux\)", "kali-linux"},
        {R"(\\?\UNC\wsl.localhost\Ubuntu\home)", "Ubuntu"},
        {R"(\\?\unc\wsl$\Ubuntu)", "Ubuntu"},
        {R"(\\.\UNC\wsl.localhost\Ubuntu\x)", "Ubuntu"},
        {R"(\\wsl.localhost\)", std::nullopt},
        {R"(\\wsl.localhost)", std::nullopt},
        {R"(\\wsl.localhost\\Ubuntu)", std::nullopt},
        {R"(\\wsl.localhost\..\Ubuntu)", std::nullopt},
        {R"(\\wsl.localhostx\Ubuntu)", std::nullopt},
        {R"(\\wsl\Ubuntu)", std::nullopt},
        {R"(\\server\wsl.localhost\Ubuntu)", std::nullopt},
        {R"(\wsl.localhost\Ubuntu)", std::nullopt},
        {R"(wsl.localhost\Ubuntu)", std::nullopt},
        {R"(C:\wsl.localhost\Ubuntu)", std::nullopt},
        {R"(\\?\C:\Users\u\.codex)", std::nullopt},
        {R"(\\?\UNC\server\share)", std::nullopt},
        {R"(\\?\UNCX\wsl$\Ubuntu)", std::nullopt},
        {"/home/u/.codex", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(platform::detail::wsl_distribution_in(path), expected);
    }
    // On Linux the same text is a file name with backslashes in it, which
    // the user may well have chosen, in no distribution.
    EXPECT_EQ(platform::wsl_distribution_of(path_from_utf8(R"(\\wsl.localhost\Ubuntu\x)")),
              std::nullopt);
}

TEST(WslRunningList, NamesComeFromEachLineWhateverTheEncoding) {
    using Names = std::vector<std::string>;
    const std::pair<std::string, Names> cases[] = {
        // As wsl.exe prints: UTF-16LE with a byte order mark, CR LF, a blank line.
        {utf16le(u"\uFEFFUbuntu\r\nkali-linux\r\n\r\n"), {"Ubuntu", "kali-linux"}},
        {utf16le(u"Debian\r\n"), {"Debian"}},
        {utf16le(u"Ubuntu-22.04\r\nOracleLinux_9_1"), {"Ubuntu-22.04", "OracleLinux_9_1"}},
        // With none running, a sentence in the system's language.
        {utf16le(u"There are no running distributions.\r\n"), {}},
        {utf16le(u"没有正在运行的分发。\r\n"), {}},
        {utf16le(u"Không có bản phân phối nào đang chạy.\r\n"), {}},
        // WSL_UTF8=1 in the user's environment makes it print UTF-8.
        {"Ubuntu\nDebian\n", {"Ubuntu", "Debian"}},
        {"\xEF\xBB\xBFUbuntu\r\n", {"Ubuntu"}},
        // A cut-off last byte and a lone surrogate spoil nothing else.
        {utf16le(u"Ubuntu\r\n") + "D", {"Ubuntu"}},
        {utf16le(u"Ub\xD800untu\r\nDebian\r\n"), {"Debian"}},
        {"", {}},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(platform::detail::wsl_names_in_list(bytes), expected)
            << "after " << expected.size() << " names";
    }
}

TEST(WslPasswd, TheHomeOfAUserByIdOrName) {
    const std::string passwd =
        "# local users\n"
        "root:x:0:0:root:/root:/bin/bash\r\n"
        "a line of nothing\n"
        "short:x:1001\n"
        "weird:x:1x:0::/home/weird:/bin/sh\n"
        "u:x:1000:1000:Nguyễn Văn Đức,,,://home//u/./:/bin/bash\n"
        "dup:x:1000:1000::/home/dup:/bin/bash\n"
        "relative:x:1002:1002::home/rel:/bin/sh\n"
        "escape:x:1004:1004::/home/../etc:/bin/sh\n"
        "star:x:1006:1006::/home/a*b:/bin/sh\n"
        "noshell:x:1005:1005::/home/noshell\n"
        "big:x:4294967296:0::/home/big:/bin/sh\n";
    const std::pair<std::uint32_t, std::optional<std::string>> by_id[] = {
        {0, "/root"},
        {1000, "/home/u"},  // the first line with the id, tidied
        {1002, std::nullopt},
        {1004, std::nullopt},
        {1005, "/home/noshell"},
        {1006, std::nullopt},  // no Windows name for it
        {0xFFFFFFFFu, std::nullopt},
        {4242, std::nullopt},
    };
    for (const auto& [uid, expected] : by_id) {
        EXPECT_EQ(platform::detail::home_in_passwd(passwd, uid), expected) << "uid " << uid;
    }
    EXPECT_EQ(platform::detail::home_in_passwd(passwd, std::string_view("dup")), "/home/dup");
    EXPECT_EQ(platform::detail::home_in_passwd(passwd, std::string_view("nobody")), std::nullopt);
    EXPECT_EQ(platform::detail::home_in_passwd(passwd, std::string_view("")), std::nullopt);
    EXPECT_EQ(platform::detail::home_in_passwd("toor:x:0:0::/:/bin/sh\n", 0u), "/");
}

TEST(WslConf, TheDefaultUserOfTheUserSection) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"[user]\ndefault=bob\n", "bob"},
        {"[boot]\ndefault=x\n\n[ User ]\r\n  Default = \"alice\"  # set by the installer\r\n",
         "alice"},
        {"[user]\ndefault=a\ndefault=b\n", "b"},
        {"[user]\ndefault=a\n[automount]\ndefault=b\n", "a"},
        {"[automount]\nenabled=true\n", std::nullopt},
        {"default=bob\n", std::nullopt},
        {"[user]\ndefault=\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [conf, expected] : cases) {
        SCOPED_TRACE(conf);
        EXPECT_EQ(platform::detail::default_user_in_wsl_conf(conf), expected);
    }
}

// Distributions the registry records, and their files under the folder that
// stands in for the shares (wsl.localhost/NAME/…, wsl$/NAME/…).
class WslWorld : public SandboxTest {
  protected:
    WslWorld() {
        platform::wsl_root_seam.set(shares());
        platform::wsl_registry_seam.set([this] { return registry; });
        platform::wsl_running_seam.set([this] {
            ++running_asked;
            return running;
        });
    }
    fs::path shares() const { return sandbox.root() / "shares"; }
    void put(const std::string& host, const std::string& name, const std::string& file,
             const std::string& text) const {
        test::write_bytes(shares() / host / name / "etc" / file, text);
    }

    std::vector<WslRegistration> registry;
    std::vector<std::string> running;
    int running_asked = 0;
};

TEST_F(WslWorld, TheHomeOfTheDefaultUser) {
    registry = {{"Ubuntu", true, 1000u},       {"Debian", false, std::nullopt},
                {"kali-linux", false, 1000u},  {"Alpine", false, 1000u},
                {"Arch", false, 1234u},        {"Empty", false, 0u},
                {R"(..\Ubuntu)", false, 1000u}};
    const std::string users =
        "root:x:0:0:root:/root:/bin/bash\n"
        "u:x:1000:1000::/home/u:/bin/bash\n"
        "kali:x:1001:1001::/home/kali:/usr/bin/zsh\n";
    put("wsl.localhost", "Ubuntu", "passwd", users);
    // Only the older name of the shares answers: the home is named through it.
    put("wsl$", "Debian", "passwd", users);
    put("wsl.localhost", "kali-linux", "passwd", users);
    put("wsl.localhost", "kali-linux", "wsl.conf", "[user]\ndefault=kali\n");
    put("wsl.localhost", "Arch", "passwd", users);
    put("wsl.localhost", "Empty", "passwd", "");

    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Ubuntu", R"(\\wsl.localhost\Ubuntu\home\u\.codex)"},
        {"ubuntu", R"(\\wsl.localhost\Ubuntu\home\u\.codex)"},  // named as registered
        {"Debian", R"(\\wsl$\Debian\root\.codex)"},             // no DefaultUid: root
        {"kali-linux", R"(\\wsl.localhost\kali-linux\home\kali\.codex)"},
        {"Alpine", std::nullopt},  // no /etc/passwd
        {"Arch", std::nullopt},    // the user is not in it
        {"Empty", std::nullopt},
        {"Fedora", std::nullopt},        // not registered
        {R"(..\Ubuntu)", std::nullopt},  // a damaged record's name leads nowhere
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const auto home = platform::wsl_codex_home(name);
        EXPECT_EQ(home ? std::optional<std::string>(utf8_of(*home)) : std::nullopt, expected);
    }
}

TEST_F(WslWorld, ChoicesPutTheDefaultFirstAndMarkThoseRunning) {
    registry = {{"debian", false, 1000u}, {"Ubuntu", true, 1000u}, {"Alpine", false, 0u}};
    running = {"Alpine", "Other"};
    const auto choices = wsl_home_choices();
    std::vector<std::string> shown;
    for (const auto& choice : choices) shown.push_back(describe_wsl_home_choice(choice));
    EXPECT_EQ(shown, (std::vector<std::string>{"Ubuntu (mặc định, đang tắt)", "Alpine (đang chạy)",
                                               "debian (đang tắt)"}));

    // Nothing registered: wsl.exe is not even asked.
    registry.clear();
    running_asked = 0;
    EXPECT_TRUE(wsl_home_choices().empty());
    EXPECT_EQ(running_asked, 0);
}

TEST_F(WslWorld, TheChosenHomeOrWhyThereIsNone) {
    auto lookup = wsl_home_of("Ubuntu");
    EXPECT_FALSE(lookup.home);
    EXPECT_EQ(lookup.error, "Máy này không có bản Linux nào của WSL.");

    registry = {{"Ubuntu", true, 1000u}, {"Debian", false, 1000u}};
    put("wsl.localhost", "Ubuntu", "passwd", "u:x:1000:1000::/home/u:/bin/bash\n");
    lookup = wsl_home_of("UBUNTU");
    ASSERT_TRUE(lookup.home) << lookup.error;
    EXPECT_EQ(utf8_of(*lookup.home), R"(\\wsl.localhost\Ubuntu\home\u\.codex)");
    EXPECT_EQ(lookup.error, "");

    lookup = wsl_home_of("Fedora");
    EXPECT_FALSE(lookup.home);
    EXPECT_EQ(lookup.error,
              "WSL không có bản Linux tên \"Fedora\". Các bản hiện có: Ubuntu, Debian.");

    lookup = wsl_home_of("Debian");
    EXPECT_FALSE(lookup.home);
    EXPECT_EQ(lookup.error,
              "Không tìm được thư mục Codex của người dùng mặc định trong Debian: không đọc "
              "được /etc/passwd của bản Linux này, hoặc trong đó không có người dùng mặc "
              "định. Hãy mở Debian một lần rồi thử lại.");
    EXPECT_NE(sandbox.log_text().find("WSL Debian: không đọc được /etc/passwd"), std::string::npos)
        << sandbox.log_text();
}

}  // namespace
}  // namespace vexaro
