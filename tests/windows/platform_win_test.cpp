// The Windows platform layer for real, under Wine or Windows: wide paths,
// atomic replacement while another process holds the file, the write lock,
// processes and their arguments. Run by scripts/windows.sh.
//
// The program doubles as its own helper process:
//   platform_win_tests --echo-args ARG...      prints each argument on a line
//   platform_win_tests --print-exe             prints its own path
//   platform_win_tests --record-pid-and-hang FILE   writes its process id to
//        FILE and never ends
//   platform_win_tests --hold-lock LOCK GO     takes the write lock, creates
//        GO.held, waits until GO exists, then lets go
//   platform_win_tests --hold-open FILE GO     opens FILE without delete
//        sharing (as an editor may), creates GO.held, waits for GO
//   platform_win_tests --with-env NAME=VALUE... -- PROGRAM ARG...
//        runs PROGRAM with those variables set (Wine sets USERPROFILE and
//        TEMP itself, over whatever Linux passes) and returns its exit code
//   platform_win_tests --with-env NAME=VALUE... --line COMMAND_LINE
//        the same with a command line taken as it stands, for a program that
//        reads its own (an NSIS installer knows /S and _?= only unquoted)
//   platform_win_tests --print-proxy           prints the system's proxy setting
//        as the program reads it (proxy=, no_proxy=, automatic=)
//   platform_win_tests --wsl-home NAME         prints the WSL distributions the
//        registry records and NAME's agent folder, then writes config.toml
//        there and prints what reading it back gives
//   platform_win_tests --console-parent HOW DIR   in a console of its own
//        (code pages 850/437), runs --console-child HOW and reports in
//        DIR\result.txt (exit code 0) that the console came back as it was
//   platform_win_tests --console-child HOW DIR    switches the console to
//        UTF-8, then ends: HOW is return, exit_now, or break (a hidden read
//        ended by Ctrl+Break)
#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/json_file.h"
#include "ops/linked_homes.h"
#include "platform/command_line_win.h"
#include "platform/platform.h"
#include "platform/process_exit.h"
#include "platform/security_win.h"
#include "platform/win_util.h"

namespace fs = std::filesystem;
namespace platform = vexaro::platform;

namespace {

fs::path u8path(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Folder names a Windows user may well have: Vietnamese letters, blanks and
// the characters that cmd.exe and the C runtime treat specially.
const std::vector<std::string> kAwkwardNames = {
    "Nguyễn Văn Đức",
    "50% giảm & (x)",
    "it's ^ [thư mục] !",
};

class TempDir {
  public:
    TempDir() {
        path_ = platform::temp_directory() /
                (L"vexaro-win-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(counter()++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    static std::atomic<int>& counter() {
        static std::atomic<int> n{0};
        return n;
    }
    fs::path path_;
};

std::vector<fs::path> leftovers(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().wstring().find(L".tmp-") != std::wstring::npos)
            out.push_back(e.path());
    }
    return out;
}

fs::path self() { return platform::executable_path(); }

void wait_for_file(const fs::path& p);
std::string read_once_written(const fs::path& p);

// ---- files ------------------------------------------------------------------

TEST(WideFiles, EveryOperationKeepsAwkwardNames) {
    TempDir tmp;
    for (const auto& name : kAwkwardNames) {
        SCOPED_TRACE(name);
        const fs::path dir = tmp.path() / u8path(name) / u8path("Tệp cấu hình");
        fs::create_directories(dir);
        ASSERT_TRUE(platform::is_writable_directory(dir));

        const fs::path file = dir / u8path("config ứng dụng.toml");
        const std::string first = "model = \"gpt-5\"\r\n# ghi chú: Tiếng Việt\r\n";
        platform::write_file_atomic(file, first, false);
        EXPECT_EQ(read_all(file), first);
        const std::string second = "model = \"o3\"\r\n[tbl]\r\nx = 1\r\n";
        platform::write_file_atomic(file, second, true);
        EXPECT_EQ(read_all(file), second);
        EXPECT_EQ(vexaro::read_file(file).value_or(""), second);

        const platform::MappedFile mapped(file);
        EXPECT_EQ(mapped.bytes(), second);
        { const platform::FileLock lock(dir / u8path(".khoá")); }
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

// A write names an existing target in the \\?\ form (its final path); the
// temporaries an earlier, killed write left beside it go all the same, once
// they are old enough that no running write can own them.
TEST(WideFiles, StaleTemporariesGoAfterAWriteOverAnExistingFile) {
    TempDir tmp;
    const fs::path dir = tmp.path() / u8path("Nguyễn Văn Đức");
    fs::create_directories(dir);
    const fs::path file = dir / u8path("cấu hình.toml");
    platform::write_file_atomic(file, "a\r\n", false);
    const fs::path stale = dir / u8path(".cấu hình.toml.tmp-AbC123");
    const fs::path stale_backup = dir / u8path(".cấu hình.toml.tmp-XyZ789-old");
    const fs::path fresh = dir / u8path(".cấu hình.toml.tmp-Fresh1");
    const fs::path other = dir / u8path(".khác.toml.tmp-Other1");
    for (const auto& p : {stale, stale_backup, fresh, other}) std::ofstream(p) << "x";
    for (const auto& p : {stale, stale_backup, other}) {
        HANDLE h = ::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t{};
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        t.QuadPart -= 11ull * 60 * 10'000'000;  // eleven minutes ago
        const FILETIME old{t.LowPart, t.HighPart};
        EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &old));
        ::CloseHandle(h);
    }
    platform::write_file_atomic(file, "b\r\n", false);
    EXPECT_EQ(read_all(file), "b\r\n");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(stale_backup));
    EXPECT_TRUE(fs::exists(fresh)) << "a write going on now may own it";
    EXPECT_TRUE(fs::exists(other)) << "another file's temporary";
}

// Vexaro's own files hold keys and sign-ins: written owner-only they get a
// protected ACL (the user, SYSTEM, Administrators), and the health check
// judges an ACL read back. Wine keeps no ACL of its own (it shows one made
// from the Unix mode, Everyone reading), so what is set cannot be read back
// here: the judgement is shown on ACLs built for the test, and under Wine
// the calls that set and read succeed.
TEST(WideFiles, PrivateAclsAreSetAndJudged) {
    namespace win = vexaro::platform::win;
    auto sid = [](WELL_KNOWN_SID_TYPE type) {
        auto storage = std::make_shared<std::vector<BYTE>>(SECURITY_MAX_SID_SIZE);
        DWORD size = SECURITY_MAX_SID_SIZE;
        EXPECT_TRUE(::CreateWellKnownSid(type, nullptr, storage->data(), &size));
        return storage;
    };
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<std::uint64_t> user_info(64);
    DWORD got = 0;
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user_info.data(),
                                      static_cast<DWORD>(user_info.size() * 8), &got));
    ::CloseHandle(token);
    PSID user = reinterpret_cast<TOKEN_USER*>(user_info.data())->User.Sid;
    const auto system = sid(WinLocalSystemSid), admins = sid(WinBuiltinAdministratorsSid),
               everyone = sid(WinWorldSid);
    struct Ace {
        PSID sid;
        ACCESS_MASK mask;
        BYTE flags;
        bool deny;
    };
    auto judged = [](std::vector<Ace> aces) {
        std::vector<std::uint64_t> storage(128);
        auto* acl = reinterpret_cast<PACL>(storage.data());
        EXPECT_TRUE(::InitializeAcl(acl, static_cast<DWORD>(storage.size() * 8), ACL_REVISION));
        for (const auto& a : aces) {
            EXPECT_TRUE(a.deny
                            ? ::AddAccessDeniedAceEx(acl, ACL_REVISION, a.flags, a.mask, a.sid)
                            : ::AddAccessAllowedAceEx(acl, ACL_REVISION, a.flags, a.mask, a.sid));
        }
        return win::acl_is_private(acl);
    };
    const Ace mine{user, FILE_ALL_ACCESS, 0, false};
    const Ace sys{system->data(), FILE_ALL_ACCESS, 0, false};
    const Ace adm{admins->data(), FILE_ALL_ACCESS, 0, false};
    EXPECT_TRUE(judged({mine, sys, adm}));
    EXPECT_FALSE(judged({mine, sys, adm, {everyone->data(), GENERIC_READ, 0, false}}));
    EXPECT_FALSE(judged({mine, {everyone->data(), FILE_READ_DATA | SYNCHRONIZE, 0, false}}));
    EXPECT_TRUE(judged({mine, {everyone->data(), SYNCHRONIZE | READ_CONTROL, 0, false}}))
        << "seeing that the file is there, and its ACL, reads nothing";
    EXPECT_TRUE(judged({mine, {everyone->data(), GENERIC_READ, INHERIT_ONLY_ACE, false}}))
        << "for files made inside, not this one";
    EXPECT_TRUE(judged({{everyone->data(), GENERIC_ALL, 0, true}, mine}));
    EXPECT_FALSE(win::acl_is_private(nullptr)) << "a null DACL: everyone";

    // Under Wine the calls go through, and the owner is the user.
    TempDir tmp;
    const fs::path file = tmp.path() / u8path("phiên đăng nhập.json");
    platform::write_file_atomic(file, "{}", /*owner_only=*/true);
    EXPECT_EQ(platform::is_owned_by_current_user(file), true);
    EXPECT_TRUE(platform::is_owner_only(file).has_value());
    const fs::path dir = tmp.path() / u8path("bản sao");
    fs::create_directories(dir);
    EXPECT_FALSE(platform::restrict_to_owner(dir));
    EXPECT_TRUE(platform::restrict_to_owner(tmp.path() / "missing"));
    EXPECT_FALSE(platform::is_link(dir));
}

TEST(WideFiles, EnvironmentAndLineEnd) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VEXARO_WIN_TEST", L"C:\\Người dùng\\50% & 'x'"));
    EXPECT_EQ(platform::env("VEXARO_WIN_TEST").value_or(""), "C:\\Người dùng\\50% & 'x'");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VEXARO_WIN_TEST", L""));
    EXPECT_EQ(platform::env("VEXARO_WIN_TEST"), std::optional<std::string>(""));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VEXARO_WIN_TEST", nullptr));
    EXPECT_EQ(platform::env("VEXARO_WIN_TEST"), std::nullopt);
    EXPECT_EQ(platform::line_end(), "\r\n");
    EXPECT_EQ(platform::os(), platform::Os::windows);
}

// The agent saves auth.json and config.toml by putting a new file in place
// of the old one, which needs the old one deleted: Vexaro reading it at that
// moment must not stand in the way.
TEST(WideFiles, AReadNeverBlocksTheAgentsSave) {
    TempDir tmp;
    const fs::path file = tmp.path() / u8path("auth của tôi.json");
    platform::write_file_atomic(file, "{\"v\": 1}", false);
    DWORD delete_error = ERROR_INVALID_FUNCTION;  // the hook never ran
    vexaro::platform::while_reading_seam.set([&](const fs::path&) {
        delete_error = ::DeleteFileW(file.c_str()) ? ERROR_SUCCESS : ::GetLastError();
    });
    const auto bytes = vexaro::read_file(file);
    vexaro::platform::while_reading_seam.set(nullptr);
    EXPECT_EQ(delete_error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(bytes.value_or(""), "{\"v\": 1}");  // the file as it was when opened
    EXPECT_FALSE(fs::exists(file));
}

// ---- replacing a file that someone holds open -----------------------------

// Another process has the file open. The agent's app reads with delete
// sharing; an editor or a scanner may not.
struct Holder {
    explicit Holder(const fs::path& file, DWORD share) {
        handle = ::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~Holder() { release(); }
    void release() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
};

class HeldFile : public ::testing::Test {
  protected:
    void SetUp() override {
        file = tmp.path() / u8path("config.toml");
        platform::write_file_atomic(file, old_bytes, false);
    }
    void TearDown() override {
        vexaro::platform::sleep_seam.set(nullptr);
        vexaro::platform::put_in_place_seam.set(nullptr);
    }

    TempDir tmp;
    fs::path file;
    const std::string old_bytes = "# của người dùng\r\nmodel = \"cũ\"\r\n";
    const std::string new_bytes = "model = \"mới\"\r\n";
};

TEST_F(HeldFile, ReaderThatAllowsDeleteDoesNotBlock) {
    Holder holder(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
    platform::write_file_atomic(file, new_bytes, false);
    EXPECT_EQ(read_all(file), new_bytes);
    // The old file the reader still holds goes once it lets go.
    holder.release();
    EXPECT_TRUE(leftovers(tmp.path()).empty());
}

TEST_F(HeldFile, WriteWaitsForAHolderThatLetsGo) {
    Holder holder(file, FILE_SHARE_READ);
    ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
    int waits = 0;
    // The holder closes the file during the writer's first wait.
    vexaro::platform::sleep_seam.set([&](std::chrono::milliseconds) {
        ++waits;
        holder.release();
    });
    platform::write_file_atomic(file, new_bytes, false);
    EXPECT_GE(waits, 1);
    EXPECT_EQ(read_all(file), new_bytes);
    EXPECT_TRUE(leftovers(tmp.path()).empty());
}

TEST_F(HeldFile, HolderThatNeverLetsGoLeavesTheOldFileWhole) {
    Holder holder(file, FILE_SHARE_READ);
    ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
    std::vector<std::chrono::milliseconds> waits;
    vexaro::platform::sleep_seam.set([&](std::chrono::milliseconds d) { waits.push_back(d); });
    try {
        platform::write_file_atomic(file, new_bytes, false);
        FAIL() << "the write went through a file held without delete sharing";
    } catch (const std::system_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("config.toml"), std::string::npos) << what;
        EXPECT_NE(what.find("chương trình khác"), std::string::npos) << what;
    }
    // Retried with growing pauses for about ten seconds (a virus scan), then gave up.
    ASSERT_GT(waits.size(), 2u);
    EXPECT_LT(waits.front(), waits.back());
    const auto total = std::accumulate(waits.begin(), waits.end(), std::chrono::milliseconds(0));
    EXPECT_GE(total, std::chrono::seconds(10));
    EXPECT_LE(total, std::chrono::seconds(12));
    holder.release();
    EXPECT_EQ(read_all(file), old_bytes);
    EXPECT_TRUE(leftovers(tmp.path()).empty());
}

// What a failed ReplaceFileW leaves behind, as Microsoft documents it, played
// once before the real call takes over. MoveFileExW fails over an existing
// file, as it does on Windows while the agent's app holds it.
struct SwapFailingOnce {
    DWORD error;
    std::shared_ptr<int> swaps = std::make_shared<int>(0);  // the hook is copied
    unsigned long operator()(bool replace, const fs::path& replacement, const fs::path& target,
                             const fs::path& backup) {
        if (!replace) {
            if (fs::exists(target)) return ERROR_ACCESS_DENIED;
            return ::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)
                       ? ERROR_SUCCESS
                       : ::GetLastError();
        }
        if (++*swaps > 1) {
            return ::ReplaceFileW(target.c_str(), replacement.c_str(),
                                  backup.empty() ? nullptr : backup.c_str(), 0, nullptr, nullptr)
                       ? ERROR_SUCCESS
                       : ::GetLastError();
        }
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT && backup.empty()) {
            fs::remove(target);  // the old file is gone, the new one keeps its name
        } else if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            // The old file under the backup name, or under some other name.
            fs::rename(target, backup.empty() ? target.parent_path() / "elsewhere" : backup);
        }
        return error;
    }
};

TEST_F(HeldFile, ASwapThatFailsHalfwayLosesNothing) {
    vexaro::platform::sleep_seam.set([](std::chrono::milliseconds) {});
    const DWORD errors[] = {ERROR_UNABLE_TO_REMOVE_REPLACED, ERROR_UNABLE_TO_MOVE_REPLACEMENT,
                            ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, ERROR_SHARING_VIOLATION,
                            ERROR_INVALID_PARAMETER};
    for (const DWORD error : errors) {
        for (const bool checked : {false, true}) {
            SCOPED_TRACE("error " + std::to_string(error) + (checked ? ", checked" : ""));
            platform::write_file_atomic(file, old_bytes, false);
            vexaro::platform::put_in_place_seam.set(SwapFailingOnce{error});
            bool written = true;
            if (checked) {
                written = platform::write_file_atomic_if(file, new_bytes, false, old_bytes);
            } else {
                platform::write_file_atomic(file, new_bytes, false);
            }
            vexaro::platform::put_in_place_seam.set(nullptr);
            EXPECT_TRUE(written);
            EXPECT_EQ(read_all(file), new_bytes);
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(tmp.path()))
                names.push_back(utf8_of(e.path().filename()));
            EXPECT_EQ(names, std::vector<std::string>{"config.toml"});
        }
    }
}

// A refusal (permissions, Controlled Folder Access) is said to be one, at
// once: waiting for another program to let go would not help.
TEST_F(HeldFile, RefusalIsReportedAsOneWithoutWaiting) {
    int waits = 0;
    vexaro::platform::sleep_seam.set([&](std::chrono::milliseconds) { ++waits; });
    vexaro::platform::put_in_place_seam.set(
        [](bool, const fs::path&, const fs::path&, const fs::path&) {
            return static_cast<unsigned long>(ERROR_ACCESS_DENIED);
        });
    try {
        platform::write_file_atomic(file, new_bytes, false);
        FAIL() << "the refused write went through";
    } catch (const std::system_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("không cho phép ghi"), std::string::npos) << what;
        EXPECT_EQ(what.find("chương trình khác"), std::string::npos) << what;
    }
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(read_all(file), old_bytes);
    EXPECT_TRUE(leftovers(tmp.path()).empty());
}

// ---- the write lock ---------------------------------------------------------

TEST(WriteLock, SecondHolderWaitsForTheFirst) {
    TempDir tmp;
    const fs::path lock_path = tmp.path() / u8path("Khoá & 50%") / ".vexaro_config.lock";
    fs::create_directories(lock_path.parent_path());
    std::atomic<bool> first_released{false};
    std::atomic<bool> second_saw_release{false};
    auto first = std::make_unique<platform::FileLock>(lock_path);
    std::thread second([&] {
        const platform::FileLock lock(lock_path);  // a handle of its own, as another process has
        second_saw_release = first_released.load();
    });
    // Give the second one every chance to get in wrongly.
    for (int i = 0; i < 20; ++i) std::this_thread::yield();
    ::Sleep(200);
    first_released = true;
    first.reset();
    second.join();
    EXPECT_TRUE(second_saw_release);
}

// ---- processes --------------------------------------------------------------

TEST(Processes, ArgumentsReachTheChildUnchanged) {
    const std::vector<std::string> args = {
        "plain", "with blank",      "Tiếng Việt có dấu",    "50% & (x)",
        "it's",  "quote \" inside", "trailing backslash\\", "",
    };
    std::vector<std::string> argv = {utf8_of(self()), "--echo-args"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = platform::run_process(argv, true);
    EXPECT_EQ(result.exit_code, 0);
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]\n";
    EXPECT_EQ(result.output, expected);
}

TEST(Processes, ExecutablePathInAVietnameseFolder) {
    TempDir tmp;
    const fs::path dir = tmp.path() / u8path("Chương trình 50% & 'x'");
    fs::create_directories(dir);
    const fs::path copy = dir / u8path("bản sao.exe");
    fs::copy_file(self(), copy);
    const auto result = platform::run_process({utf8_of(copy), "--print-exe"}, true);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, utf8_of(copy) + "\n");
}

TEST(Processes, CommandInterpreterLines) {
    using Line = std::pair<std::vector<std::string>, std::wstring>;
    const Line cases[] = {
        {{"cmd.exe", "/c", "x"}, LR"(cmd.exe /c "x")"},
        {{"cmd.exe", "/d", "/v:off", "/c", "C:\\A & B\\say.bat", "ok"},
         LR"(cmd.exe /d /v:off /c ""C:\A & B\say.bat" ok")"},
        {{"C:\\Windows\\system32\\CMD.EXE", "/D", "/c", "a!b.bat"},
         LR"(C:\Windows\system32\CMD.EXE /D /c ""a!b.bat"")"},
        {{"cmd", "/v:off", "/k", "x y"}, LR"(cmd /v:off /k ""x y"")"},
        // Only cmd.exe reads its switches so; anything else gets the C runtime's rules.
        {{"tool.exe", "/d", "/c", "a b"}, LR"(tool.exe /d /c "a b")"},
    };
    for (const auto& [argv, line] : cases) {
        EXPECT_EQ(platform::win::build_command_line(argv), line);
    }
}

TEST(Processes, CommandInterpreterKeepsAwkwardPaths) {
    TempDir tmp;
    const fs::path dir = tmp.path() / u8path("A & B (50%) it's!");
    fs::create_directories(dir);
    const fs::path script = dir / "say.bat";
    platform::write_file_atomic(script, "@echo off\r\necho ran %1\r\n", false);
    const auto result =
        platform::run_process({"cmd.exe", "/d", "/v:off", "/c", utf8_of(script), "ok"}, true);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.output.find("ran ok"), std::string::npos) << result.output;
}

TEST(Processes, LimitedRunAnswersEndsAHangAndFindsCommandScripts) {
    using std::chrono::seconds;
    const auto answered =
        platform::run_process_limited({utf8_of(self()), "--echo-args", "x"}, seconds(60));
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->exit_code, 0);
    EXPECT_EQ(answered->output, "[x]\n");

    EXPECT_FALSE(platform::run_process_limited({utf8_of(self()), "--sleep-forever"},
                                               std::chrono::milliseconds(300)));

    // What npm installs: a bare name that is a .cmd script on PATH.
    TempDir tmp;
    const fs::path dir = tmp.path() / u8path("npm & bin");
    fs::create_directories(dir);
    platform::write_file_atomic(dir / "vexaro-cmd-tool.cmd", "@echo off\r\necho tool %1\r\n",
                                false);
    const std::wstring path = u8path(platform::env("PATH").value_or("")).native();
    ::SetEnvironmentVariableW(L"PATH", (dir.native() + L";" + path).c_str());
    const auto script =
        platform::run_process_limited({"vexaro-cmd-tool", "--version"}, seconds(60));
    ::SetEnvironmentVariableW(L"PATH", path.c_str());
    ASSERT_TRUE(script.has_value());
    EXPECT_NE(script->output.find("tool --version"), std::string::npos) << script->output;
}

// What an npm install looks like when it hangs: cmd.exe runs a script that
// runs another cmd.exe, and the process that hangs is the last one in line.
// Cutting off the first must end them all.
TEST(Processes, LimitedRunEndsEverythingTheCommandStarted) {
    TempDir tmp;
    const fs::path inner = tmp.path() / "inner.cmd";
    const fs::path outer = tmp.path() / "outer.cmd";
    platform::write_file_atomic(outer, "@cmd /c \"" + utf8_of(inner) + "\"\r\n", false);
    // A slow start may leave the last process unborn when a short limit runs
    // out; a longer one is tried then, since only a process that ran can be
    // seen to be gone.
    for (const int limit_ms : {1000, 4000, 15000, 60000}) {
        const fs::path pid_file = tmp.path() / ("pid-" + std::to_string(limit_ms));
        platform::write_file_atomic(
            inner,
            "@\"" + utf8_of(self()) + "\" --record-pid-and-hang \"" + utf8_of(pid_file) + "\"\r\n",
            false);
        EXPECT_FALSE(platform::run_process_limited({"cmd.exe", "/c", utf8_of(outer)},
                                                   std::chrono::milliseconds(limit_ms)));
        if (!fs::exists(pid_file)) continue;
        const auto pid = static_cast<DWORD>(std::stoul(read_all(pid_file)));
        HANDLE last = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
        if (!last) return;  // already gone
        const DWORD waited = ::WaitForSingleObject(last, 30000);
        EXPECT_EQ(waited, WAIT_OBJECT_0) << "the last process of the chain outlived the limit";
        if (waited != WAIT_OBJECT_0) ::TerminateProcess(last, 1);
        ::CloseHandle(last);
        return;
    }
    FAIL() << "the last process of the chain never started";
}

// A taskkill.exe planted in the current folder and at the head of PATH is
// never run: the system's tools come from the system folder, here a stand-in
// given through the test hook. A program found nowhere on PATH is not looked
// for in the current folder either.
TEST(Processes, SystemToolsComeFromTheSystemFolderOnly) {
    TempDir tmp;
    const fs::path system = tmp.path() / u8path("hệ thống");
    const fs::path planted = tmp.path() / u8path("tải về");
    fs::create_directories(system / "WindowsPowerShell" / "v1.0");
    fs::create_directories(planted);
    for (const char* tool :
         {"taskkill.exe", "notepad.exe", "WindowsPowerShell/v1.0/powershell.exe"})
        fs::copy_file(self(), system / tool);
    for (const char* tool : {"taskkill.exe", "notepad.exe", "powershell.exe", "vexaro-probe.exe"})
        fs::copy_file(self(), planted / tool);

    wchar_t old_dir[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, old_dir);
    const std::wstring old_path = u8path(platform::env("PATH").value_or("")).native();
    ASSERT_TRUE(::SetCurrentDirectoryW(planted.c_str()));
    ::SetEnvironmentVariableW(L"PATH", (planted.native() + L";.;" + old_path).c_str());
    vexaro::platform::system_directory_seam.set(system);

    const std::pair<const char*, fs::path> cases[] = {
        {"taskkill", system / "taskkill.exe"},
        {"notepad.exe", system / "notepad.exe"},
        {"powershell", system / "WindowsPowerShell" / "v1.0" / "powershell.exe"},
    };
    for (const auto& [tool, expected] : cases) {
        SCOPED_TRACE(tool);
        const auto result = platform::run_process({tool, "--print-exe"}, true);
        EXPECT_EQ(result.output, utf8_of(expected) + "\n");
    }
    // Found on PATH (a full path entry) but never through "." or the current folder.
    EXPECT_EQ(platform::run_process({"vexaro-probe", "--print-exe"}, true).output,
              utf8_of(planted / "vexaro-probe.exe") + "\n");
    ::SetEnvironmentVariableW(L"PATH", (L".;" + old_path).c_str());
    EXPECT_THROW(platform::run_process({"vexaro-probe", "--print-exe"}, true), std::system_error);
    EXPECT_THROW(
        platform::run_process_limited({"vexaro-probe", "--print-exe"}, std::chrono::seconds(60)),
        std::system_error);

    vexaro::platform::system_directory_seam.set(std::nullopt);
    ::SetEnvironmentVariableW(L"PATH", old_path.c_str());
    ::SetCurrentDirectoryW(old_dir);
}

// The updater's batch runs in a console of its own that nobody sees, so the
// console programs it runs (chcp, ping) share it instead of each opening a
// window; with no console at all, each of them would.
TEST(Processes, DetachedProcessHasAHiddenConsoleOfItsOwn) {
    TempDir tmp;
    const fs::path record = tmp.path() / "console.txt";
    platform::start_detached({utf8_of(self()), "--record-console", utf8_of(record)}, true);
    EXPECT_EQ(read_once_written(record), "console hidden");
}

TEST(Processes, MissingProgramIsAnError) {
    EXPECT_THROW(platform::run_process({"vexaro-no-such-program-xyz"}, true), std::system_error);
}

// ---- WSL ---------------------------------------------------------------------

// HKEY_CURRENT_USER stands for a fresh key of its own while this lives, so
// the record of a real WSL on the machine running the tests is never read
// or touched, and what a test writes goes with the key.
class PrivateCurrentUser {
  public:
    PrivateCurrentUser()
        : name_(L"Software\\Vexaro test user " + std::to_wstring(::GetCurrentProcessId())) {
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key_, nullptr) != ERROR_SUCCESS ||
            ::RegOverridePredefKey(HKEY_CURRENT_USER, key_) != ERROR_SUCCESS) {
            throw std::runtime_error("no private HKEY_CURRENT_USER");
        }
    }
    ~PrivateCurrentUser() {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegCloseKey(key_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
    }
    PrivateCurrentUser(const PrivateCurrentUser&) = delete;
    PrivateCurrentUser& operator=(const PrivateCurrentUser&) = delete;

  private:
    std::wstring name_;
    HKEY key_ = nullptr;
};

const wchar_t* const kLxss = L"Software\\Microsoft\\Windows\\CurrentVersion\\Lxss";

void set_string(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ, value.c_str(),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

void set_dword(const std::wstring& key, const wchar_t* name, DWORD value) {
    ASSERT_EQ(
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_DWORD, &value, sizeof value),
        ERROR_SUCCESS);
}

// Two distributions, the second the default, and one being installed that
// has no name yet; the default's id is written in another case, as a
// hand-edited record may have it.
void write_wsl_record() {
    const std::wstring lxss = kLxss;
    const std::wstring ubuntu = lxss + L"\\{0A1B2C3D-1111-4222-8333-944455556666}";
    const std::wstring other = lxss + L"\\{0A1B2C3D-7777-4888-8999-AAAABBBBCCCC}";
    set_string(ubuntu, L"DistributionName", L"Ubuntu");
    set_dword(ubuntu, L"DefaultUid", 1000);
    set_string(ubuntu, L"BasePath", L"C:\\Users\\u\\AppData\\Local\\Packages\\Ubuntu\\LocalState");
    set_string(other, L"DistributionName", u8path("Bản-Việt").native());
    set_string(other, L"BasePath", L"C:\\WSL\\viet");
    set_dword(lxss + L"\\{0A1B2C3D-0000-4000-8000-000000000000}", L"State", 3);
    set_string(lxss, L"DefaultDistribution", L"{0a1b2c3d-7777-4888-8999-aaaabbbbcccc}");
}

// A test hook set for one scope only.
template <class T, class V>
struct SeamFor {
    SeamFor(vexaro::Seam<T>& seam, V value) : seam_(seam) { seam_.set(std::move(value)); }
    ~SeamFor() { seam_.set(T{}); }
    vexaro::Seam<T>& seam_;
};

TEST(Wsl, RegisteredDistributionsComeFromTheRegistry) {
    PrivateCurrentUser user;
    EXPECT_TRUE(platform::registered_wsl_distributions().empty()) << "no record: none";
    write_wsl_record();
    auto found = platform::registered_wsl_distributions();
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Bản-Việt");
    EXPECT_TRUE(found[0].is_default);
    EXPECT_EQ(found[1].name, "Ubuntu");
    EXPECT_FALSE(found[1].is_default);
    for (const auto& registration : platform::wsl_registrations()) {
        EXPECT_EQ(registration.default_uid, registration.name == "Ubuntu"
                                                ? std::optional<std::uint32_t>(1000)
                                                : std::nullopt);
    }
}

// wsl.exe from the system folder's stand-in: a recording stub that prints
// what wsl.out holds and ends with wsl.exit's number.
TEST(Wsl, RunningDistributionsAreWhatWslExeLists) {
    TempDir tmp;
    const fs::path system = tmp.path() / u8path("hệ thống");
    const fs::path planted = tmp.path() / u8path("tải về");
    fs::create_directories(system);
    fs::create_directories(planted);
    SeamFor<std::optional<fs::path>, fs::path> stubs(platform::system_directory_seam, system);
    const fs::path log = tmp.path() / "calls.txt";
    ::SetEnvironmentVariableW(L"VEXARO_STUB_LOG", log.c_str());

    // No wsl.exe in the system folder: WSL is not installed. A wsl.cmd on
    // PATH must not stand in for it.
    const fs::path marker = tmp.path() / "planted-ran.txt";
    platform::write_file_atomic(
        planted / "wsl.cmd", "@echo Ubuntu\r\n@echo ran> \"" + utf8_of(marker) + "\"\r\n", false);
    const std::wstring old_path = u8path(platform::env("PATH").value_or("")).native();
    ::SetEnvironmentVariableW(L"PATH", (planted.native() + L";" + old_path).c_str());
    EXPECT_TRUE(platform::running_wsl_distributions().empty());
    ::SetEnvironmentVariableW(L"PATH", old_path.c_str());
    EXPECT_FALSE(fs::exists(marker));

    fs::copy_file(self().parent_path() / "recording_stub.exe", system / "wsl.exe");
    auto utf16 = [](const std::wstring& text) {
        return std::string(reinterpret_cast<const char*>(text.data()),
                           text.size() * sizeof(wchar_t));
    };
    platform::write_file_atomic(system / "wsl.out", utf16(L"\uFEFFUbuntu\r\nkali-linux\r\n\r\n"),
                                false);
    EXPECT_EQ(platform::running_wsl_distributions(),
              (std::vector<std::string>{"Ubuntu", "kali-linux"}));
    EXPECT_EQ(read_all(log), "wsl\t-l\t--running\t-q\n");

    // None running: a sentence, and a failing exit status.
    platform::write_file_atomic(system / "wsl.out",
                                utf16(L"There are no running distributions.\r\n"), false);
    platform::write_file_atomic(system / "wsl.exit", "1", false);
    EXPECT_TRUE(platform::running_wsl_distributions().empty());
    ::SetEnvironmentVariableW(L"VEXARO_STUB_LOG", nullptr);
}

TEST(Wsl, TheDefaultUsersHomeIsReadFromTheDistribution) {
    PrivateCurrentUser user;
    write_wsl_record();
    TempDir tmp;
    SeamFor<std::optional<fs::path>, fs::path> shares(platform::wsl_root_seam, tmp.path());
    const fs::path etc = tmp.path() / "wsl.localhost" / "Ubuntu" / "etc";
    fs::create_directories(etc);
    platform::write_file_atomic(etc / "passwd",
                                "root:x:0:0:root:/root:/bin/bash\n"
                                "u:x:1000:1000:Nguyễn Văn Đức,,,:/home/u:/bin/bash\n",
                                false);
    const auto home = platform::wsl_codex_home("ubuntu");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->native(), L"\\\\wsl.localhost\\Ubuntu\\home\\u\\.codex");
    EXPECT_EQ(platform::wsl_distribution_of(*home), "Ubuntu");
    // No DefaultUid and no files of its own.
    EXPECT_FALSE(platform::wsl_codex_home("Bản-Việt"));
    EXPECT_FALSE(platform::wsl_codex_home("Debian"));
}

TEST(Wsl, DistributionOfAPath) {
    const std::pair<const wchar_t*, std::optional<std::string>> cases[] = {
        {L"\\\\wsl.localhost\\Ubuntu\\home\\u\\.codex", "Ubuntu"},
        {L"\\\\WSL$\\Debian", "Debian"},
        {L"//wsl.localhost/Ubuntu-22.04/home/u", "Ubuntu-22.04"},
        {L"\\\\?\\UNC\\wsl.localhost\\Ubuntu\\home", "Ubuntu"},
        {L"\\\\?\\UNC\\server\\share\\x", std::nullopt},
        {L"\\\\?\\C:\\Users\\u\\.codex", std::nullopt},
        {L"C:\\Users\\Nguyễn Văn Đức\\.codex", std::nullopt},
        {L"\\\\wsl.localhost\\", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(utf8_of(fs::path(path)));
        EXPECT_EQ(platform::wsl_distribution_of(fs::path(path)), expected);
    }
}

// A home typed as a network path stays one: MinGW's std::filesystem takes
// the leading "\\" for a single root directory and made "\\wsl$\Debian\…"
// into "C:\wsl$\Debian\…" on the current drive.
TEST(Paths, AbsolutePathKeepsNetworkPaths) {
    const std::wstring here_codex = (fs::current_path() / L"Dữ liệu\\.codex").native();
    const std::pair<const wchar_t*, std::wstring> cases[] = {
        {L"\\\\wsl.localhost\\Ubuntu\\home\\u\\.codex",
         L"\\\\wsl.localhost\\Ubuntu\\home\\u\\.codex"},
        {L"\\\\wsl$\\Debian\\root\\.\\x\\..\\.codex\\", L"\\\\wsl$\\Debian\\root\\.codex\\"},
        {L"//wsl.localhost/Ubuntu/home", L"\\\\wsl.localhost\\Ubuntu\\home"},
        {L"C:\\Dữ liệu\\a\\..\\.codex", L"C:\\Dữ liệu\\.codex"},
        {L"Dữ liệu\\.codex", here_codex},
    };
    for (const auto& [typed, expected] : cases) {
        SCOPED_TRACE(utf8_of(fs::path(typed)));
        EXPECT_EQ(platform::absolute_path(fs::path(typed)).native(), expected);
    }
    EXPECT_EQ(vexaro::linked_home_text(" \\\\wsl$\\Debian\\root\\.codex\\ "),
              "\\\\wsl$\\Debian\\root\\.codex");
    EXPECT_EQ(vexaro::linked_home_text("\\\\wsl.localhost\\Ubuntu\\home\\u\\.codex"),
              "\\\\wsl.localhost\\Ubuntu\\home\\u\\.codex");
}

// ---- console -----------------------------------------------------------------

TEST(Console, TerminalPipeNames) {
    using vexaro::platform::win::is_terminal_pipe_name;
    EXPECT_TRUE(is_terminal_pipe_name(L"\\msys-1888ae32e00d56aa-pty0-from-master"));
    EXPECT_TRUE(is_terminal_pipe_name(L"\\cygwin-e022582115c10879-pty3-to-master"));
    EXPECT_FALSE(is_terminal_pipe_name(L"\\msys-1888ae32e00d56aa-12345-pipe-0x1"));
    EXPECT_FALSE(is_terminal_pipe_name(L"\\vexaro-pty0"));
    EXPECT_FALSE(is_terminal_pipe_name(L""));
}

// The program shares its console with the user's shell: the code pages it
// switched to UTF-8, and the echo a hidden read turned off, come back
// however it ends. A helper with a console of its own (850 in, 437 out)
// starts the program's side in it and looks at the console once that ended.
// This program run with arguments in a console of its own, as Explorer
// starts one; its exit code, or nullopt when it could not start or end.
std::optional<DWORD> run_self_in_new_console(const std::wstring& arguments) {
    std::wstring line = L"\"" + self().native() + L"\" " + arguments;
    STARTUPINFOW info{};
    info.cb = sizeof info;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(self().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                          nullptr, nullptr, &info, &pi))
        return std::nullopt;
    ::CloseHandle(pi.hThread);
    std::optional<DWORD> code;
    if (::WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) {
        DWORD exit_code = 0;
        if (::GetExitCodeProcess(pi.hProcess, &exit_code)) code = exit_code;
    }
    ::CloseHandle(pi.hProcess);
    return code;
}

TEST(Console, CodePagesAndEchoComeBackHoweverTheProgramEnds) {
    for (const wchar_t* how : {L"return", L"exit_now", L"break"}) {
        SCOPED_TRACE(utf8_of(how));
        TempDir tmp;
        const auto ended = run_self_in_new_console(std::wstring(L"--console-parent ") + how +
                                                   L" \"" + tmp.path().native() + L"\"");
        ASSERT_TRUE(ended);
        const DWORD code = *ended;
        if (code == 3) GTEST_SKIP() << "no console can be made here (Wine without a display)";
        EXPECT_EQ(code, 0u) << read_all(tmp.path() / "result.txt");
    }
}

// Started from Explorer, the program has a console of its own and lets go of
// it when the window opens; started from a shell, the console is the shell's
// and stays.
TEST(Console, OnlyAConsoleOfItsOwnIsReleased) {
    for (const wchar_t* mode : {L"--release-own-console", L"--release-shared-console"}) {
        SCOPED_TRACE(utf8_of(mode));
        const auto ended = run_self_in_new_console(mode);
        ASSERT_TRUE(ended);
        const DWORD code = *ended;
        if (code == 3)
            GTEST_SKIP() << "no console window can be made here (Wine without a display)";
        EXPECT_EQ(code, 0u);
    }
}

// Standard error that reaches a console, a pipe or a file (this test's) is
// where an error goes; no box stops a script's run.
TEST(Console, ErrorsGoToStandardErrorWhenSomeoneReadsIt) {
    EXPECT_FALSE(platform::show_error_without_console("Lỗi Vexaro", "thử"));
}

// ---- helper modes -----------------------------------------------------------

void wait_for_file(const fs::path& p) {
    while (!fs::exists(p)) ::Sleep(50);
}

// A file another process writes by one atomic replacement, once it can be
// read. Its name shows a moment before that: the rename's own handle, open
// with delete access until the writer closes it, refuses a reader that does
// not share delete (as the C++ streams do not), which read "" by chance.
std::string read_once_written(const fs::path& p) {
    for (;;) {
        std::ifstream in(p, std::ios::binary);
        if (in) return std::string(std::istreambuf_iterator<char>(in), {});
        ::Sleep(50);
    }
}

void touch(const fs::path& p) { std::ofstream(p, std::ios::binary) << "1"; }

int helper_mode(int argc, wchar_t** wargv) {
    const std::wstring mode = wargv[1];
    _setmode(_fileno(stdout), _O_BINARY);  // the bytes as written, no CR added
    auto arg = [&](int i) { return fs::path(wargv[i]); };
    if (mode == L"--echo-args") {
        std::string out;
        for (int i = 2; i < argc; ++i) out += "[" + utf8_of(fs::path(wargv[i])) + "]\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (mode == L"--console-parent" && argc == 4) {
        // A console of its own, with code pages a Western European user has.
        const std::wstring how = wargv[2];
        const fs::path dir = arg(3);
        const fs::path result = dir / "result.txt";
        auto report = [&](int code, const std::string& what) {
            std::ofstream(result, std::ios::binary) << what;
            return code;
        };
        if (::GetConsoleCP() == 0 && !::AllocConsole()) return report(3, "no console");
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode_before = 0;
        ::GetConsoleMode(input, &mode_before);
        if (!(mode_before & ENABLE_ECHO_INPUT)) return report(4, "no echo to begin with");
        ::SetConsoleCP(850);
        ::SetConsoleOutputCP(437);
        std::wstring line =
            L"\"" + self().native() + L"\" --console-child " + how + L" \"" + dir.native() + L"\"";
        STARTUPINFOW info{};
        info.cb = sizeof info;
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(self().c_str(), line.data(), nullptr, nullptr, FALSE,
                              CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &info, &pi))
            return report(5, "child not started");
        ::CloseHandle(pi.hThread);
        if (how == L"break") {
            // Once the child reads with echo off, Ctrl+Break ends it mid-read.
            DWORD mode = 0;
            for (int i = 0; i < 1200; ++i) {
                if (::GetConsoleMode(input, &mode) && !(mode & ENABLE_ECHO_INPUT)) break;
                ::Sleep(50);
            }
            if (mode & ENABLE_ECHO_INPUT) return report(6, "the child never hid the input");
            ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pi.dwProcessId);
        }
        if (::WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
            ::TerminateProcess(pi.hProcess, 1);
            return report(7, "the child did not end");
        }
        ::CloseHandle(pi.hProcess);
        DWORD mode_after = 0;
        ::GetConsoleMode(input, &mode_after);
        const std::string seen = "input " + std::to_string(::GetConsoleCP()) + ", output " +
                                 std::to_string(::GetConsoleOutputCP()) + ", echo " +
                                 ((mode_after & ENABLE_ECHO_INPUT) ? "on" : "off");
        if (seen != "input 850, output 437, echo on") return report(8, seen);
        return report(0, seen);
    }
    if (mode == L"--console-child" && argc == 4) {
        const std::wstring how = wargv[2];
        platform::prepare_console();
        if (::GetConsoleOutputCP() != CP_UTF8) return 9;
        if (how == L"exit_now") platform::exit_now(0);
        if (how == L"break") {
            platform::set_interrupt_exit("");
            (void)platform::read_line(/*echo=*/false);
            return 10;  // the read was meant to be ended by Ctrl+Break
        }
        return 0;
    }
    if (mode == L"--release-own-console") {
        if (::GetConsoleWindow() == nullptr) return 3;
        platform::release_own_console();
        return ::GetConsoleWindow() == nullptr ? 0 : 1;
    }
    if (mode == L"--release-shared-console") {
        // The console this process was started with; a child shares it.
        if (::GetConsoleWindow() == nullptr) return 3;
        std::wstring line = L"\"" + self().native() + L"\" --release-in-shared-console";
        STARTUPINFOW info{};
        info.cb = sizeof info;
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(self().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &info, &pi))
            return 5;
        ::CloseHandle(pi.hThread);
        ::WaitForSingleObject(pi.hProcess, 60000);
        DWORD code = 1;
        ::GetExitCodeProcess(pi.hProcess, &code);
        ::CloseHandle(pi.hProcess);
        return static_cast<int>(code);
    }
    if (mode == L"--release-in-shared-console") {
        platform::release_own_console();
        return ::GetConsoleWindow() != nullptr ? 0 : 2;
    }
    if (mode == L"--print-proxy") {
        const auto proxy = platform::system_proxy();
        std::string out = proxy ? "proxy=" + proxy->proxy + "\nno_proxy=" + proxy->no_proxy +
                                      "\nautomatic=" + (proxy->automatic ? "yes" : "no") + "\n"
                                : std::string("none\n");
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (mode == L"--wsl-home" && argc == 3) {
        // The registry's record and the distribution's home as the program
        // finds them through the real shares, then a file written into the
        // home and read back as the agent's files are.
        std::string out;
        for (const auto& found : platform::registered_wsl_distributions())
            out += "registered " + found.name + (found.is_default ? " (default)" : "") + "\n";
        const auto home = platform::wsl_codex_home(utf8_of(arg(2)));
        out += home ? "home " + utf8_of(*home) + "\n" : std::string("no home\n");
        if (home) {
            try {
                fs::create_directories(*home);
                platform::write_file_atomic(*home / "config.toml", "model = \"o3\"\r\n", false);
                out += "read " + vexaro::read_file(*home / "config.toml").value_or("nothing\n");
            } catch (const std::exception& e) {
                out += std::string("failed: ") + e.what() + "\n";
            }
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (mode == L"--sleep-forever") {
        ::Sleep(INFINITE);
        return 0;
    }
    if (mode == L"--record-pid-and-hang" && argc == 3) {
        platform::write_file_atomic(arg(2), std::to_string(::GetCurrentProcessId()), false);
        ::Sleep(INFINITE);
        return 0;
    }
    if (mode == L"--record-console" && argc == 3) {
        // Whether this process has a console, and whether its window is shown.
        const HWND window = ::GetConsoleWindow();
        const std::string seen = std::string(::GetConsoleCP() != 0 ? "console" : "none") +
                                 (window && ::IsWindowVisible(window) ? " shown" : " hidden");
        platform::write_file_atomic(arg(2), seen, false);
        return 0;
    }
    if (mode == L"--print-exe") {
        const std::string out = utf8_of(platform::executable_path()) + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (mode == L"--hold-lock" && argc == 4) {
        const platform::FileLock lock(arg(2));
        touch(fs::path(arg(3).native() + L".held"));
        wait_for_file(arg(3));
        return 0;
    }
    if (mode == L"--hold-open" && argc == 4) {
        Holder holder(arg(2), FILE_SHARE_READ);
        if (holder.handle == INVALID_HANDLE_VALUE) return 1;
        touch(fs::path(arg(3).native() + L".held"));
        wait_for_file(arg(3));
        return 0;
    }
    if (mode == L"--with-env") {
        int i = 2;
        for (; i < argc && std::wstring(wargv[i]) != L"--" && std::wstring(wargv[i]) != L"--line";
             ++i) {
            const std::wstring assignment = wargv[i];
            const auto eq = assignment.find(L'=');
            if (eq == std::wstring::npos) return 125;
            ::SetEnvironmentVariableW(assignment.substr(0, eq).c_str(),
                                      assignment.substr(eq + 1).c_str());
        }
        const bool as_it_stands = i < argc && std::wstring(wargv[i]) == L"--line";
        if (++i >= argc) return 125;
        std::wstring line;
        if (as_it_stands) {
            line = wargv[i];
        } else {
            for (int k = i; k < argc; ++k) {
                if (k > i) line += L' ';
                line += L'"';
                line += wargv[k];  // the test passes no quotes and no trailing backslashes
                line += L'"';
            }
        }
        STARTUPINFOW info{};
        info.cb = sizeof info;
        info.dwFlags = STARTF_USESTDHANDLES;
        for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            ::SetHandleInformation(::GetStdHandle(which), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
        info.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        info.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
        info.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(as_it_stands ? nullptr : wargv[i], line.data(), nullptr, nullptr,
                              TRUE, 0, nullptr, nullptr, &info, &pi)) {
            return 126;
        }
        ::CloseHandle(pi.hThread);
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(pi.hProcess, &code);
        return static_cast<int>(code);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    int wargc = 0;
    wchar_t** wargv = ::CommandLineToArgvW(::GetCommandLineW(), &wargc);
    if (wargv && wargc >= 2 && wargv[1][0] == L'-' && wargv[1][1] == L'-' &&
        std::wstring(wargv[1]).rfind(L"--gtest", 0) != 0) {
        const int rc = helper_mode(wargc, wargv);
        if (rc != -1) return rc;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
