/*
 * Checks the self-updater from version text to the swapped program. Version, path and script-text
 * tests call pure functions; the update-check tests mostly read canned replies from a fake
 * transport, while the download tests run the real client against a local HTTPS server. That
 * server's handlers read the fixture's fields when a request arrives, so a test first sets those
 * fields and then starts the update. Seams replace the process exit, the program's path and the
 * writability check, and the sandbox supplies environment, log, temporary folder and recorded stub
 * commands. Generated scripts are compared as text in some tests and run by bash in others; since
 * they run in the background, tests poll for their effects.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "common/text.h"
#include "platform/platform.h"
#include "platform/process_exit.h"
#include "support/encoding.h"
#include "support/fake_https.h"
#include "support/fake_transport.h"
#include "support/sandbox.h"
#include "support/version.h"
#include "update/auto_update.h"
#include "update/update_scripts.h"

namespace fs = std::filesystem;

namespace vexaro {
namespace {

using platform::Os;
using test::FakeHttpsServer;
using test::read_bytes;
using test::SandboxTest;
using test::write_bytes;

// Three separate outcomes of signature checking: no usable key, no usable signature, and a
// well-formed signature that does not match. RefusedReleases compares the whole text, so a wording
// change in the updater has to be repeated here.
constexpr const char* kNoKeyMessage =
    "Không thể xác thực bản cập nhật vì ứng dụng chưa được cấu hình khoá xác thực bản phát hành. "
    "Bản tải về đã bị xoá, không có gì được cài đặt.";
constexpr const char* kNoSignatureMessage =
    "Không thể xác thực bản cập nhật: máy chủ không cung cấp chữ ký số hợp lệ. Bản tải về đã bị "
    "xoá, không có gì được cài đặt.";
constexpr const char* kForgedMessage =
    "Bản cập nhật tải về không phải bản phát hành chính thức của Vexaro (sai chữ ký số). Bản tải "
    "về đã bị xoá, không có gì được cài đặt.";

// A throwaway release key, made fresh for each test.
class ReleaseKey {
  public:
    // Key generation reports failure with a null pointer, which the unique_ptr never passes to its
    // deleter, so throwing on the next line is enough and leaves nothing to free.
    ReleaseKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
        if (!key_) throw std::runtime_error("cannot make an Ed25519 key");
    }
    std::string public_key_base64() const {
        // An Ed25519 public key is 32 raw bytes. len goes in as the buffer's capacity and comes
        // back as the number of bytes written, which is why the base64 text is built from len.
        unsigned char raw[32];
        std::size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &len);
        return test::base64(std::string_view(reinterpret_cast<char*>(raw), len));
    }
    // Returns the raw signature bytes, not text. They may contain zero bytes, so callers have to
    // treat the string as a sized buffer.
    std::string sign(std::string_view bytes) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
        // An Ed25519 signature is 64 bytes long, and EVP_DigestSign reads len as the room
        // available, so the buffer has its full size before the call.
        std::string sig(64, '\0');
        std::size_t len = sig.size();
        // The digest argument stays null because Ed25519 does its own hashing and OpenSSL rejects
        // a named digest for it. It also has no incremental form, hence one call over the whole
        // input instead of update and final steps.
        if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                           reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size()) != 1) {
            throw std::runtime_error("cannot sign");
        }
        return sig;
    }

  private:
    // The deleter's type is part of the pointer's type, so the key is freed with its owner. It
    // also makes ReleaseKey impossible to copy, and one key object stands for one key pair.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// A release of the given size; its first bytes say what it is.
std::string make_release(std::size_t size, std::string_view head = "#!/bin/sh\necho new\n") {
    // Pads with whole 50-byte comment lines, then cuts to size. With the 19-byte default head and
    // size 100000, 1999 lines give 99969 bytes, so one more is added to reach 100019 and the last
    // 19 bytes are cut off. Padding with comments keeps the default release a valid shell script.
    std::string out(head);
    while (out.size() < size) out += "# padding padding padding padding padding padding\n";
    // After the loop the text is at least size bytes long, so this only shortens it and the fill
    // character goes unused. A size below the head's length would cut the head itself.
    out.resize(size, '\n');
    return out;
}

// Looks at direct entries only, in no particular order. Hidden names are included, so the prefix
// "." finds the updater's working files whatever follows the dot.
std::vector<fs::path> files_named(const fs::path& dir, std::string_view prefix) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error_code form, a folder that cannot be opened gives an empty range instead of an
    // exception. An empty result therefore also fits a folder that does not exist.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (starts_with(entry.path().filename().string(), prefix)) out.push_back(entry.path());
    }
    return out;
}

// The replacement scripts outlive the call that launches them, so their effects have to be polled
// for. False means the condition still did not hold once the time was up.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds at_most = std::chrono::seconds(10)) {
    // The steady clock keeps the limit right even if the system time is changed during a run.
    const auto until = std::chrono::steady_clock::now() + at_most;
    // The condition is tried before the clock is read. It thus runs at least once, returns without
    // sleeping when already true, and still counts if it became true during the last sleep.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// ---- parse_version ---------------------------------------------------------

TEST(ParseVersionTest, TextsBecomeThreeOrFourNumbers) {
    using V = std::vector<long long>;
    // The rows fit one rule: split at dots, join the digits of each piece, skip pieces without
    // digits, keep at most four numbers and fill up to three with zeros. So "2.4.0-rc1" gives 2, 4
    // and "01", which is 1, and "1..2" gives 1, 2 and a filling 0. Leading zeros do not mean octal
    // ("010" is 10), and a number too large for long long stops at LLONG_MAX instead of wrapping.
    const struct {
        std::optional<std::string_view> text;
        V expected;
    } cases[] = {
        {std::nullopt, {0, 0, 0}},
        {"", {0, 0, 0}},
        {"2.4.0", {2, 4, 0}},
        {"v2.5", {2, 5, 0}},
        {"2.4.0-rc1", {2, 4, 1}},
        {"1..2", {1, 2, 0}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"beta", {0, 0, 0}},
        {"007.010", {7, 10, 0}},
        {".3.", {3, 0, 0}},
        {"99999999999999999999999.1", {LLONG_MAX, 1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AutoUpdateManager::parse_version(c.text), c.expected)
            << (c.text ? std::string(*c.text) : "(absent)");
    }
}

TEST(ParseVersionTest, ComparisonGoesByElementAndLongerWinsOnPrefix) {
    const auto v = [](const char* t) { return AutoUpdateManager::parse_version(t); };
    EXPECT_TRUE(AutoUpdateManager::version_greater(v("2.4.0.0"), v("2.4.0")));
    EXPECT_FALSE(AutoUpdateManager::version_greater(v("2.4"), v("2.4.0")));
    EXPECT_FALSE(AutoUpdateManager::version_greater(v("2.4.0"), v("2.4")));
    EXPECT_TRUE(AutoUpdateManager::version_greater(v("2.10.0"), v("2.9.9")));
    EXPECT_FALSE(AutoUpdateManager::version_greater(v("2.3.99"), v("2.4.0")));
}

// ---- check_update ----------------------------------------------------------

constexpr const char* kToolBase = "https://tools.example";
// Has no query, although the requests carry "?platform=...". The fake transport matches on the
// part before the question mark, both when it picks an answer and when it lists requests.
constexpr const char* kCheckUrl = "https://tools.example/api/sync/check-update";

// The tool server's answers come from a table: reading them needs no TLS server.
class CheckUpdateTest : public SandboxTest {
  protected:
    // The sandbox belongs to the base class and so exists before this reference binds to its
    // transport. The base address is set here, before a test body can ask for an update.
    CheckUpdateTest() : net(sandbox.fake_transport()) {
        sandbox.set_env("VEXARO_TOOL_SERVER_BASE", kToolBase);
    }
    // Tests call this repeatedly for the same address and rely on the latest answer taking the
    // place of the earlier one.
    void answer(int code, const std::string& text) {
        net.answer_json("GET", kCheckUrl, text, code);
    }

    // A reference to the sandbox's transport; the fixture does not own it.
    test::FakeTransport& net;
};

TEST_F(CheckUpdateTest, ReplyMembersFillTheRecord) {
    // Expected when the reply has no download_url, and also when it is empty or null.
    const std::string default_url = std::string(kToolBase) + "/download/Vexaro.exe";
    // Expected only when the reply has no changelog member at all. An empty or null one gives an
    // empty text instead.
    const std::string default_log = "Bản phát hành cập nhật tính năng mới.";
    // Versions around this one, whatever it is: longer on the same prefix,
    // shorter, prefixed with "v", and a minor ten higher (a lexical
    // comparison would rank "x.14" below "x.4").
    const auto own = test::kVersion;
    // parse_version gives at least three numbers, so indexes 0 and 1 exist whatever the version
    // looks like.
    const auto parts = AutoUpdateManager::parse_version(own);
    const auto major = std::to_string(parts[0]);
    const auto next_major = std::to_string(parts[0] + 1);
    const auto major_minor = major + "." + std::to_string(parts[1]);
    const auto minor_ten_up = major + "." + std::to_string(parts[1] + 10) + ".0";
    // The value goes in unquoted, so the caller chooses its JSON type: quoted text, a bare number
    // or null. With major 2, next_major + ".5" becomes the JSON number 3.5, and the record is
    // expected to hold the text "3.5".
    const auto latest = [](const std::string& v) {
        return R"({"success": true, "latest_version": )" + v + "}";
    };
    // success and force_update go by truthiness, not by JSON type: 1 and "yes" count as true, and
    // so does "false", being a non-empty text, while 0 and null do not. A missing latest_version
    // means the running version, but null or "" gives an empty text and no update. The row that
    // appends ".0" counts on the running version having three numbers, so that the fourth makes it
    // greater.
    const struct {
        std::string reply;
        bool has_update;
        std::string latest;
        bool force;
        std::string url;
        std::string changelog;
    } cases[] = {
        {R"({"success": true})", false, own, false, default_url, default_log},
        {R"({"success": 1, "latest_version": ")" + own + R"(.0"})", true, own + ".0", false,
         default_url, default_log},
        {latest("\"" + major_minor + "\""), false, major_minor, false, default_url, default_log},
        {latest("\"v" + own + "\""), false, "v" + own, false, default_url, default_log},
        {latest("\"" + minor_ten_up + "\""), true, minor_ten_up, false, default_url, default_log},
        {latest(next_major + ".5"), true, next_major + ".5", false, default_url, default_log},
        {latest(next_major), true, next_major, false, default_url, default_log},
        {latest("null"), false, "", false, default_url, default_log},
        {latest(R"("")"), false, "", false, default_url, default_log},
        {R"({"success": true, "force_update": 1})", false, own, true, default_url, default_log},
        {R"({"success": true, "force_update": "yes"})", false, own, true, default_url, default_log},
        {R"({"success": true, "force_update": "false"})", false, own, true, default_url,
         default_log},
        {R"({"success": true, "force_update": 0})", false, own, false, default_url, default_log},
        {R"({"success": true, "force_update": null})", false, own, false, default_url, default_log},
        {R"({"success": true, "download_url": "", "changelog": ""})", false, own, false,
         default_url, ""},
        {R"({"success": true, "download_url": null, "changelog": null})", false, own, false,
         default_url, ""},
        {R"({"success": true, "download_url": "https://cdn.example/V.exe", "changelog": "Sửa lỗi"})",
         false, own, false, "https://cdn.example/V.exe", "Sửa lỗi"},
    };
    for (const auto& c : cases) {
        answer(200, c.reply);
        const auto info = AutoUpdateManager::check_update();
        // Must be an ASSERT: the lines below dereference the optional, which is empty when the
        // check fails.
        ASSERT_TRUE(info) << c.reply;
        EXPECT_EQ(info->has_update, c.has_update) << c.reply;
        EXPECT_EQ(info->current_version, own);
        EXPECT_EQ(info->latest_version, c.latest) << c.reply;
        EXPECT_EQ(info->force_update, c.force) << c.reply;
        EXPECT_EQ(info->download_url, c.url) << c.reply;
        EXPECT_EQ(info->changelog, c.changelog) << c.reply;
    }
}

TEST_F(CheckUpdateTest, AsksAsWindowsExceptOnMacAndLogsTheOutcome) {
    answer(200, R"({"success": true, "latest_version": "99.0.0"})");
    // Without an argument the check uses the running system; the next call names macOS, which
    // makes its branch testable on another host.
    ASSERT_TRUE(AutoUpdateManager::check_update());
    const auto mac = AutoUpdateManager::check_update(Os::macos);
    ASSERT_TRUE(mac);
    // The reply names no address, so this is the fallback, and on macOS that is a ZIP archive
    // rather than the .exe.
    EXPECT_EQ(mac->download_url, std::string(kToolBase) + "/download/Vexaro_mac.zip");

    const auto reqs = net.requests_to(kCheckUrl);
    // Stops the test before the indexing below if a request is missing. Index 0 is the call
    // without an argument, index 1 the macOS one.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].url, std::string(kCheckUrl) + "?platform=windows");  // Linux asks as Windows
    EXPECT_EQ(reqs[1].url, std::string(kCheckUrl) + "?platform=macos");
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].header("User-Agent"), "Vexaro/" + test::kVersion);

    // Only pieces of the log are matched, so whatever stands before the level in a record is not
    // pinned here.
    const auto log = sandbox.log_text();
    const auto url = std::string(kCheckUrl) + "?platform=";
    EXPECT_TRUE(contains(log, "[INFO] AutoUpdate: Kiểm tra bản cập nhật từ " + url +
                                  "windows (Client v" + test::kVersion +
                                  ", Platform windows)...\n"));
    EXPECT_TRUE(contains(log, "(Client v" + test::kVersion + ", Platform macos)...\n"));
    EXPECT_TRUE(contains(log, "[INFO] AutoUpdate: Kết quả check: latest=99.0.0, current=" +
                                  test::kVersion + ", has_update=True\n"));
}

TEST_F(CheckUpdateTest, UnusableAnswersGiveNothingAndAnErrorLine) {
    // Each row fails at a different point. Status 500 wins over a body that would be fine by
    // itself, an array is refused even with a good object inside, "<html>" is not JSON, and the
    // byte 0xFF can never occur in UTF-8, so the last body fails although its JSON structure is
    // sound.
    const struct {
        int status;
        const char* body;
        const char* error;
    } cases[] = {
        {500, R"({"success": true})", "HTTP 500 for url: "},
        {200, R"([{"success": true}])", "Câu trả lời không phải đối tượng JSON"},
        {200, "<html>", "Câu trả lời không phải JSON UTF-8 hợp lệ"},
        {200, "{\"success\": true, \"x\": \"\xff\"}", "Câu trả lời không phải JSON UTF-8 hợp lệ"},
    };
    for (const auto& c : cases) {
        answer(c.status, c.body);
        EXPECT_FALSE(AutoUpdateManager::check_update()) << c.body;
        EXPECT_TRUE(
            contains(sandbox.log_text(),
                     std::string("[ERROR] AutoUpdate: Lỗi khi kiểm tra cập nhật: ") + c.error))
            << c.body;
    }
}

// A refusal by the server is an expected answer, so it is logged as a warning and no error line
// may appear. The reply is written out again from the parsed JSON: the spaces after the colons and
// the comma are gone, while "bảo trì" stays readable instead of being escaped.
TEST_F(CheckUpdateTest, FalseSuccessIsAWarningWithTheWholeReply) {
    answer(200, R"({"success": false, "message": "bảo trì"})");
    EXPECT_FALSE(AutoUpdateManager::check_update());
    EXPECT_TRUE(contains(sandbox.log_text(),
                         "[WARNING] AutoUpdate: Server trả về success=False: "
                         "{\"success\":false,\"message\":\"bảo trì\"}\n"));
    EXPECT_FALSE(contains(sandbox.log_text(), "[ERROR]"));
}

// The time limits are the client's own: they need a real server that never answers.
TEST_F(SandboxTest, SilentOrMissingUpdateServerGivesNothingWithinTheTimeout) {
    FakeHttpsServer server;
    // The handler accepts the request and then hangs, so the connection succeeds and only the
    // client's read limit can end the wait.
    server.server().Get("/api/sync/check-update",
                        [&](const httplib::Request&, httplib::Response&) { server.hang(); });
    server.start();
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", server.base_url());
    EXPECT_FALSE(AutoUpdateManager::check_update());
    // Port 1 on the loopback address normally has no listener, so this attempt fails while
    // connecting. It covers the other kind of failure, without a read timeout.
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", "https://127.0.0.1:1");
    EXPECT_FALSE(AutoUpdateManager::check_update());
    const auto log = sandbox.log_text();
    // One error record per failure, each with its description on the next line.
    std::size_t records = 0;
    // Each search starts one character past the previous hit, so a record is counted once and the
    // loop ends when nothing more is found.
    for (std::size_t at = log.find("[ERROR] AutoUpdate: Lỗi khi kiểm tra cập nhật: ");
         at != std::string::npos;
         at = log.find("[ERROR] AutoUpdate: Lỗi khi kiểm tra cập nhật: ", at + 1)) {
        ++records;
    }
    EXPECT_EQ(records, 2u);
    // The limit is pinned at 5000 ms. The line break shows that the request's description follows
    // within the same record.
    EXPECT_TRUE(contains(log, "Read timed out after 5000 ms\nGET "));
}

// ---- download and replacement ----------------------------------------------

struct TestExit {
    // Thrown by the exit seam in place of ending the test process. It does not derive from
    // std::exception, so a handler for that type cannot mistake a normal hand-over for a failure.
    int code;
};

// Serves a release and its signature and runs the updater against a program in the sandbox. The
// handlers look at the fields on every request, so a test can change them between runs without
// restarting the server.
class DownloadTest : public SandboxTest {
  protected:
    void SetUp() override {
        // The updater takes the trusted key from this variable. Tests that remove or spoil it have
        // to set it again before their next run.
        sandbox.set_env("VEXARO_UPDATE_PUBLIC_KEY", key.public_key_base64());
        // Ending the process must not return to the updater. Throwing keeps that promise and
        // carries the exit code up to run_update.
        end_process_seam.set([](int code) { throw TestExit{code}; });
        // The name holds what breaks careless quoting: an apostrophe ends a shell string, % starts
        // a batch variable, $(...) runs a command, and there are spaces and non-ASCII letters. If
        // a shell ever expanded it, a file called "pwned" would appear, which the end-to-end test
        // looks for.
        app_dir = sandbox.root() / "Ứng dụng's 100% $(touch pwned)";
        fs::create_directories(app_dir);
        exe = app_dir / "Vexaro.exe";
        write_bytes(exe, "old program");
        // Makes the updater take this file for the running program; otherwise it would be working
        // on the test binary.
        update_executable_seam.set(exe);

        server.server().Get("/download/Vexaro.exe", [this](const httplib::Request&,
                                                           httplib::Response& res) {
            // An error status is sent without a body, even when a release has been prepared.
            if (release_status != 200) {
                res.status = release_status;
                return;
            }
            if (!chunked) {
                // httplib adds its own length after this one.
                if (content_length) {
                    // Sent in addition to the length httplib computes, so a test can put a
                    // malformed value in front of the client.
                    res.set_header("Content-Length", *content_length);
                }
                res.set_content(release, "application/octet-stream");
                return;
            }
            // A chunked answer announces no length, so the client cannot know the total in
            // advance.
            res.set_chunked_content_provider(
                "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                    // Sends pieces of up to 40000 bytes. A release of 200000 bytes takes five: at
                    // offset 160000 the last 40000 are written, the sum equals the size, and
                    // done() ends the body. At the very end n is 0, and the write is skipped while
                    // done() is still reached.
                    const auto n = std::min<std::size_t>(40000, release.size() - offset);
                    if (n > 0) sink.write(release.data() + offset, n);
                    if (offset + n == release.size()) sink.done();
                    return true;
                });
        });
        server.server().Get("/download/Vexaro.exe.sig",
                            [this](const httplib::Request&, httplib::Response& res) {
                                // An unset signature becomes a 404, which is how an unsigned
                                // release looks to the client.
                                if (!signature) {
                                    res.status = 404;
                                    return;
                                }
                                res.set_content(*signature, "application/octet-stream");
                            });
    }
    // Stops the server while the fields its handlers use are still alive.
    void TearDown() override { server.stop(); }

    // Serves a release of size bytes, signed by the configured key.
    void serve_signed(std::size_t size) {
        // The signature covers the bytes as they are now. A test that changes release afterwards
        // has to sign it again, or the download counts as forged.
        release = make_release(size);
        signature = key.sign(release);
    }
    // Builds on the server's base address, so it is used once the server has been started.
    std::string url() const { return server.base_url() + "/download/Vexaro.exe" + query; }

    // Runs the update. "" when it handed over to the script and ended with
    // exit code 0; otherwise the error's message.
    std::string run_update() {
        // The server is started on the first run only, which lets a table test call this once for
        // each row.
        if (!started) {
            server.start();
            started = true;
        }
        try {
            // Reports are appended and never cleared here, so a test with several runs empties
            // progress itself when it wants to look at a single one.
            AutoUpdateManager::perform_download_and_update(
                os, url(), [this](int percent, long long downloaded, long long total) {
                    progress.push_back({percent, downloaded, total});
                });
        } catch (const TestExit& e) {
            // Code 0 means the script was launched and the updater asked for a normal end. Another
            // code becomes a text, so that comparing with "" fails.
            return e.code == 0 ? "" : "exit code " + std::to_string(e.code);
        } catch (const std::exception& e) {
            return e.what();
        }
        // Reached only if the updater returns normally. A text of its own keeps that case from
        // passing as a successful hand-over.
        return "returned without ending the process";
    }

    // One call of the progress callback. total is the announced length, so nothing is recorded for
    // a download that announces none.
    struct Report {
        int percent;
        long long downloaded;
        long long total;
    };

    ReleaseKey key;
    fs::path app_dir;
    fs::path exe;
    std::string release;
    // Raw signature bytes by default, though a test may put in base64 text or nonsense. Empty
    // means the server has no signature file.
    std::optional<std::string> signature;
    int release_status = 200;
    bool chunked = false;
    // Header text sent as it is, so it need not be a number. When unset, only httplib's own length
    // goes out.
    std::optional<std::string> content_length;
    std::string query;       // after the download path, as a tool server may hand out
    Os os = platform::os();  // the system whose way the program is replaced
    bool started = false;
    std::vector<Report> progress;
    FakeHttpsServer server;  // last: stops before the data its handlers read
};

TEST_F(DownloadTest, SignedReleaseIsHandedToTheBatchScriptOnWindows) {
    // Selects the batch script whatever the host is. cmd.exe is a stub here, and its calls are
    // recorded by the sandbox.
    os = Os::windows;
    serve_signed(300000);
    ASSERT_EQ(run_update(), "");

    // The progress runs up to exactly 100 with the announced total.
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].total, 300000);
        // The division rounds down, so 150000 of 300000 gives 50 and 299999 would still give 99.
        // Only the complete file can report 100.
        EXPECT_EQ(progress[i].percent, progress[i].downloaded * 100 / 300000);
        if (i > 0) {
            // Strictly greater, so neither a repeated report nor one without new bytes is
            // accepted.
            EXPECT_GT(progress[i].downloaded, progress[i - 1].downloaded);
        }
    }
    EXPECT_EQ(progress.back().downloaded, 300000);
    EXPECT_EQ(progress.back().percent, 100);

    const auto temp = files_named(app_dir, ".Vexaro_new_");
    const auto scripts = files_named(app_dir, ".apply_update_");
    // Both counts are asserted before index 0 is used below.
    ASSERT_EQ(temp.size(), 1u);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(read_bytes(temp[0]), release);
    // Cuts the timestamp out of the file name: ".Vexaro_new_" is 12 characters and ".exe" is 4, so
    // 16 are not part of it. A name with a ten-digit timestamp has 26 characters, which leaves 10
    // from position 12 on.
    const std::string ts =
        temp[0].filename().string().substr(12, temp[0].filename().string().size() - 16);
    // Putting the name together again proves that the cut was right. The script has to carry the
    // same timestamp, which pairs it with its download.
    EXPECT_EQ(temp[0].filename(), ".Vexaro_new_" + ts + ".exe");
    EXPECT_EQ(scripts[0].filename(), ".apply_update_" + ts + ".bat");

    // The two flags are "Windows" and "folder is writable". Computing the paths from the recovered
    // timestamp allows the whole script to be compared with what the generator gives for them.
    const auto paths = make_update_paths(exe, true, true, sandbox.temp_dir(), std::stoll(ts));
    const auto text = read_bytes(scripts[0]);
    EXPECT_EQ(text, make_batch_script(paths));
    EXPECT_TRUE(starts_with(text, "@echo off\r\nchcp 65001 >nul\r\n"));  // no byte-order mark

    // The script starts as a background process, so its call may be recorded a little after
    // run_update returns.
    ASSERT_TRUE(wait_until([&] { return !sandbox.calls("cmd.exe").empty(); }));
    // /d skips AutoRun commands from the registry and /c ends cmd after the script. /v:off keeps
    // an exclamation mark in the script's own path from being expanded; the script switches
    // delayed expansion on for itself.
    EXPECT_EQ(sandbox.calls("cmd.exe")[0],
              (std::vector<std::string>{"/d", "/v:off", "/c", scripts[0].string()}));

    const auto log = sandbox.log_text();
    EXPECT_TRUE(contains(log, "[INFO] AutoUpdate: Bắt đầu tải file cập nhật từ " + url() + " về " +
                                  temp[0].string() + " (work_dir=" + app_dir.string() + ")...\n"));
    EXPECT_TRUE(contains(log, "[INFO] AutoUpdate: Đã tải xong 300000 bytes. Kiểm tra file...\n"));
    EXPECT_TRUE(contains(
        log, "[INFO] AutoUpdate: Tạo batch cập nhật " + scripts[0].string() +
                 " (current_exe=" + exe.string() + ", backup_exe=" +
                 (app_dir / ("Vexaro_backup_v" + test::kVersion + ".exe")).string() + ")\n"));
    EXPECT_TRUE(contains(log,
                         "[INFO] AutoUpdate: Khởi chạy batch script ở tiến trình nền và "
                         "thoát app hiện tại...\n"));
    for (const auto& req : server.requests())
        EXPECT_EQ(req.header("User-Agent"), "Vexaro/" + test::kVersion);
    EXPECT_EQ(server.requests_to("/download/Vexaro.exe.sig").size(), 1u);
}

TEST_F(DownloadTest, AcceptedReleases) {
    os = Os::windows;
    // 100000 bytes is the smallest size that passes; RefusedReleases shows 99999 failing. The
    // base64 row adds spaces and a line break around the text, which have to be ignored. In the
    // query row ".sig" must go before the "?", and the "#part" fragment is not sent to a server at
    // all.
    const struct {
        const char* name;
        std::size_t size;
        bool chunked;
        bool base64_signature;
        std::string query;
    } cases[] = {
        {"exactly 100000 bytes", 100000, false, false, ""},
        {"no Content-Length", 200000, true, false, ""},
        {"base64 signature text", 150000, false, true, ""},
        // The signature is looked up beside the file, with the same query.
        {"query in the URL", 150000, false, false, "?token=abc#part"},
    };
    for (const auto& c : cases) {
        serve_signed(c.size);
        chunked = c.chunked;
        query = c.query;
        // Follows serve_signed because it encodes the raw signature just made for this row.
        if (c.base64_signature) signature = "  " + test::base64(*signature) + "\r\n";
        progress.clear();
        // The recorded calls pile up over the rows, so a new one can only be told by comparing
        // with the count from before.
        const auto calls_before = sandbox.calls("cmd.exe").size();
        EXPECT_EQ(run_update(), "") << c.name;
        // Without an announced length there is no total to compute a percentage from, so the
        // chunked row must report nothing and the others must report something.
        EXPECT_EQ(progress.empty(), c.chunked) << c.name;
        // Waiting here also keeps a late call from this row from being counted as the next row's.
        EXPECT_TRUE(wait_until([&] { return sandbox.calls("cmd.exe").size() > calls_before; }));
        EXPECT_TRUE(contains(sandbox.log_text(), "Đã tải xong " + std::to_string(c.size) +
                                                     " bytes. Kiểm tra file...\n"))
            << c.name;
        const auto sig_requests = server.requests_to("/download/Vexaro.exe.sig");
        ASSERT_FALSE(sig_requests.empty()) << c.name;
        // The last request belongs to this row, as earlier rows have left theirs in the list.
        EXPECT_EQ(sig_requests.back().params.count("token"), c.query.empty() ? 0u : 1u) << c.name;
        if (!c.query.empty()) {
            EXPECT_EQ(sig_requests.back().params.at("token"), "abc") << c.name;
        }
    }
}

TEST_F(DownloadTest, RefusedReleases) {
    const ReleaseKey stranger;
    // arrange spoils one thing in an otherwise good release. An incomplete download stays on disk,
    // while a complete one that cannot be verified is deleted, which is what file_stays tells
    // apart. "AAAA" is valid base64 but decodes to only 3 bytes instead of the 32 of an Ed25519
    // key, so it is treated like having no key.
    const struct {
        const char* name;
        std::size_t size;
        std::function<void()> arrange;
        std::string message;
        bool file_stays;
    } cases[] = {
        {"one byte short", 99999, [] {},
         "File tải về không hoàn chỉnh (kích thước 99999 bytes) hoặc bị lỗi kết nối.", true},
        {"unsigned", 150000, [this] { signature.reset(); }, kNoSignatureMessage, false},
        {"garbled signature", 150000, [this] { signature = "not a signature"; },
         kNoSignatureMessage, false},
        {"signed by someone else", 150000, [&] { signature = stranger.sign(release); },
         kForgedMessage, false},
        {"signature of other bytes", 150000, [this] { signature = key.sign(release + "x"); },
         kForgedMessage, false},
        {"no key configured", 150000,
         [this] { sandbox.set_env("VEXARO_UPDATE_PUBLIC_KEY", std::nullopt); }, kNoKeyMessage,
         false},
        {"malformed key", 150000, [this] { sandbox.set_env("VEXARO_UPDATE_PUBLIC_KEY", "AAAA"); },
         kNoKeyMessage, false},
    };
    for (const auto& c : cases) {
        // Puts the key back, since an earlier row may have removed or replaced it.
        sandbox.set_env("VEXARO_UPDATE_PUBLIC_KEY", key.public_key_base64());
        serve_signed(c.size);
        // Has to come after serve_signed: several rows sign this row's release or replace its
        // signature, and serve_signed would overwrite their work.
        c.arrange();
        // The log keeps growing, so its length is noted and only the text added by this row is
        // examined.
        const auto log_before = sandbox.log_text().size();
        EXPECT_EQ(run_update(), c.message) << c.name;
        const auto temp = files_named(app_dir, ".Vexaro_new_");
        EXPECT_EQ(temp.size(), c.file_stays ? 1u : 0u) << c.name;
        // Removes what the short download left, so the next row's count starts from zero.
        for (const auto& f : temp) fs::remove(f);
        EXPECT_TRUE(files_named(app_dir, ".apply_update_").empty()) << c.name;
        const auto log = sandbox.log_text().substr(log_before);
        EXPECT_TRUE(contains(log, "[ERROR] AutoUpdate: ")) << c.name << "\n" << log;
        if (c.file_stays) {
            EXPECT_TRUE(contains(log, "[ERROR] AutoUpdate: " + c.message + "\n")) << c.name;
        }
    }
    // No refusal in the table may have touched the installed program or started a script.
    EXPECT_EQ(read_bytes(exe), "old program");
    EXPECT_TRUE(sandbox.calls("cmd.exe").empty());
}

TEST_F(DownloadTest, BadAnswersFailBeforeAnyFileIsMade) {
    serve_signed(150000);
    // The release and its signature are in place, so the status alone causes the failure.
    release_status = 404;
    auto message = run_update();
    EXPECT_EQ(message, "HTTP 404 for url: " + url());

    release_status = 200;
    // The number must be the entire header value: "150000x" starts with the true size and is still
    // refused.
    content_length = "150000x";
    message = run_update();
    EXPECT_TRUE(starts_with(message, "Content-Length không hợp lệ: '150000x'")) << message;

    // Both failures show up in the headers, before a temporary file is created or progress is
    // reported.
    EXPECT_TRUE(files_named(app_dir, ".Vexaro_new_").empty());
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(
        contains(sandbox.log_text(), "[ERROR] AutoUpdate: Lỗi tải file cập nhật: HTTP 404"));
}

TEST_F(DownloadTest, UnwritableProgramFolderWorksInTheTemporaryDirectory) {
    os = Os::windows;
    // Read and execute still allow listing and entering the folder, but no new file can be made in
    // it.
    fs::permissions(app_dir, fs::perms::owner_read | fs::perms::owner_exec);
    // The root user passes every permission check, so there the folder is
    // declared unwritable instead.
    if (platform::is_writable_directory(app_dir)) {
        // The seam denies this folder alone, so the temporary directory still counts as writable.
        update_writable_check_seam.set([this](const fs::path& dir) { return dir != app_dir; });
    }
    // The script's paths arrive in its environment; the stub writes them down.
    const auto seen_env = sandbox.root() / "cmd-env";
    // The stub writes to a ".part" file and renames it when finished. The file's existence then
    // means its contents are complete, and the wait below cannot catch it half written.
    sandbox.add_stub("cmd.exe",
                     "printf '%s\\n%s\\n%s\\n%s\\n' \"$VEXARO_UPDATE_CURRENT_EXE\" "
                     "\"$VEXARO_UPDATE_NEW_EXE\" \"$VEXARO_UPDATE_BACKUP_EXE\" "
                     "\"$VEXARO_UPDATE_LOG\" > '" +
                         seen_env.string() + ".part' && mv '" + seen_env.string() + ".part' '" +
                         seen_env.string() + "'");
    serve_signed(120000);
    EXPECT_EQ(run_update(), "");
    // Gives back the write permission, without which the folder's contents could not be removed
    // later.
    fs::permissions(app_dir, fs::perms::owner_all);
    ASSERT_TRUE(wait_until([&] { return fs::exists(seen_env); }));

    // Nothing new beside the program.
    EXPECT_EQ(std::distance(fs::directory_iterator(app_dir), fs::directory_iterator()), 1);
    const auto temp = files_named(sandbox.temp_dir(), ".Vexaro_new_");
    const auto scripts = files_named(sandbox.temp_dir(), ".apply_update_");
    ASSERT_EQ(temp.size(), 1u);
    ASSERT_EQ(scripts.size(), 1u);
    // The script still replaces the program where it is.
    EXPECT_EQ(read_bytes(seen_env),
              exe.string() + "\n" + temp[0].string() + "\n" +
                  (sandbox.temp_dir() / ("Vexaro_backup_v" + test::kVersion + ".exe")).string() +
                  "\n" + (sandbox.temp_dir() / "codex_update.log").string() + "\n");
}

TEST_F(DownloadTest, UnreplaceableProgramIsRefusedBeforeDownloading) {
    serve_signed(150000);
    const fs::path deb_exe = "/usr/bin/vexaro";
    // Both rows deny every write, to the folder as well as to the file, so only the program's
    // location differs. A program under /usr/bin gets the advice to install a new package;
    // elsewhere the advice is to copy the new file over the old one.
    const struct {
        const char* name;
        fs::path program;
        std::function<bool(const fs::path&)> writable;
        std::string message;
    } cases[] = {
        {"folder and file closed", exe, [](const fs::path&) { return false; },
         "Không thể tự cập nhật: Vexaro được cài tại " + exe.string() +
             ", nhưng tài khoản này không có quyền ghi vào thư mục " + app_dir.string() +
             " hay vào chính file đó. Hãy tải bản mới về rồi chép đè lên file này bằng một tài "
             "khoản có quyền ghi (ví dụ với sudo), hoặc đặt Vexaro vào một thư mục bạn có quyền "
             "ghi."},
        {"installed by the .deb package", deb_exe, [](const fs::path&) { return false; },
         "Không thể tự cập nhật: Vexaro được cài từ gói Debian (.deb) tại /usr/bin/vexaro, nơi "
         "tài khoản này không có quyền ghi. Hãy cập nhật bằng cách cài gói .deb mới, ví dụ: sudo "
         "apt-get install ./vexaro_<phiên bản mới>_amd64.deb"},
    };
    for (const auto& c : cases) {
        // Replaces the path set in SetUp, so the second row can name a program that is neither in
        // the sandbox nor needed on the host.
        update_executable_seam.set(c.program);
        update_writable_check_seam.set(c.writable);
        const auto log_before = sandbox.log_text().size();
        EXPECT_EQ(run_update(), c.message) << c.name;
        EXPECT_TRUE(contains(sandbox.log_text().substr(log_before),
                             "[ERROR] AutoUpdate: " + c.message + "\n"))
            << c.name;
    }
    // Nothing was fetched and nothing left behind, here or in the temporary folder.
    EXPECT_TRUE(server.requests_to("/download/Vexaro.exe").empty());
    // The updater's temporary names begin with a dot, so this prefix would find a download or a
    // script alike.
    EXPECT_TRUE(files_named(sandbox.temp_dir(), ".").empty());
    EXPECT_TRUE(files_named(app_dir, ".").empty());
    EXPECT_EQ(read_bytes(exe), "old program");
}

// ---- scripts ----------------------------------------------------------------

TEST(UpdatePathsTest, NamesFollowTheProgramAndOneTimestamp) {
    // The download and both scripts carry the timestamp. The backup carries the running version
    // instead, so a repeated update from the same version uses the same backup name.
    const auto p = make_update_paths("/opt/v/Vexaro.exe", true, true, "/tmp", 1700000000);
    EXPECT_EQ(p.exe_dir, "/opt/v");
    EXPECT_EQ(p.work_dir, "/opt/v");
    EXPECT_EQ(p.temp_exe, "/opt/v/.Vexaro_new_1700000000.exe");
    EXPECT_EQ(p.backup_exe, "/opt/v/Vexaro_backup_v" + test::kVersion + ".exe");
    EXPECT_EQ(p.batch_script, "/opt/v/.apply_update_1700000000.bat");
    EXPECT_EQ(p.sh_script, "/opt/v/.apply_update_1700000000.sh");
    EXPECT_EQ(p.update_log_file, "/opt/v/codex_update.log");

    // No extension: ".exe" on Windows, none elsewhere; unwritable: the temp folder.
    EXPECT_EQ(make_update_paths("/opt/v/vexaro", true, true, "/tmp", 1).temp_exe,
              "/opt/v/.vexaro_new_1.exe");
    // Neither Windows nor writable: the working files move to the temporary folder and get no
    // extension, while current_exe still names the program where it is installed.
    const auto q = make_update_paths("/opt/v/vexaro", false, false, "/tmp", 1);
    EXPECT_EQ(q.temp_exe, "/tmp/.vexaro_new_1");
    EXPECT_EQ(q.backup_exe, "/tmp/vexaro_backup_v" + test::kVersion);
    EXPECT_EQ(q.current_exe, "/opt/v/vexaro");
}

TEST(UpdateScriptTest, BatchScriptIsAsciiTakesItsPathsFromTheEnvironmentAndGivesUp) {
    // The path is full of characters with a meaning in batch files, plus non-ASCII letters.
    // Expected values below are read from p, so the test does not depend on how the host splits
    // backslashes.
    const auto p =
        make_update_paths(u8"C:\\Apps\\Nguyễn 50% & (x) it's\\Vexaro.exe", true, true, "", 7);
    const auto text = make_batch_script(p);
    EXPECT_FALSE(contains(text, "\xEF\xBB\xBF"));
    EXPECT_TRUE(ends_with(text, "exit\r\n"));
    EXPECT_FALSE(contains(normalize_newlines(text), "\r"));  // every line ends in CR LF
    // The first line feed must be the second half of the first CR LF, which a script with bare
    // line feeds would fail.
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
    // The loop variable is unsigned on purpose: as a signed char, a byte from 0x80 up would be
    // negative and pass the comparison.
    for (unsigned char c : text) EXPECT_LT(c, 0x80) << text;  // no path, no code page question
    EXPECT_FALSE(contains(text, "Apps"));
    EXPECT_FALSE(contains(text, "timeout"));  // absent without a console, and from Wine

    // The list is compared in order, so the sequence of the variables is pinned along with their
    // values.
    const auto env = batch_script_environment(p);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"VEXARO_UPDATE_CURRENT_EXE", path_text(p.current_exe)},
        {"VEXARO_UPDATE_NEW_EXE", path_text(p.temp_exe)},
        {"VEXARO_UPDATE_BACKUP_EXE", path_text(p.backup_exe)},
        {"VEXARO_UPDATE_LOG", path_text(p.update_log_file)},
        {"VEXARO_UPDATE_SCRIPT", path_text(p.batch_script)},
    };
    EXPECT_EQ(env, expected);

    // With !NAME! the value is put in after cmd has parsed the line, so an & or % or bracket in a
    // path is not taken for syntax. The quotes keep a path with spaces together.
    const std::string cur = "\"!VEXARO_UPDATE_CURRENT_EXE!\"";
    const std::string log = "\"!VEXARO_UPDATE_LOG!\"";
    // Pinned as fragments, so lines between them may change. Two pings are about a second apart,
    // which makes "ping -n 2" a one-second pause. tries is raised before the check, so counting
    // from zero the move is tried 60 times and the 61st pass gives up, as the final message says.
    // Under delayed expansion "^^!" prints a plain exclamation mark.
    for (const std::string& line : std::vector<std::string>{
             "@echo off\r\nchcp 65001 >nul\r\nsetlocal EnableDelayedExpansion\r\n",
             "echo Current EXE: " + cur + " >> " + log + "\r\n",
             "ping -n 2 127.0.0.1 >nul\r\nrem 1. Sao luu ban cu\r\ncopy /y " + cur +
                 " \"!VEXARO_UPDATE_BACKUP_EXE!\" >> " + log + " 2>&1\r\n",
             ":retry\r\nset /a tries+=1\r\nif !tries! gtr 60 goto giveup\r\n",
             "move /y \"!VEXARO_UPDATE_NEW_EXE!\" " + cur + " >> " + log + " 2>&1\r\n",
             "    if errorlevel 1 (\r\n        echo [%date% %time%] Thay the chua thanh cong, doi "
             "1 "
             "giay thu lai... >> " +
                 log + "\r\n        ping -n 2 127.0.0.1 >nul\r\n        goto retry\r\n",
             "echo [%date% %time%] Thay the file thanh cong^^! >> " + log + "\r\n",
             "start \"\" " + cur + "\r\necho [%date% %time%] Update hoan tat.",
             ":giveup\r\necho [%date% %time%] Thay the that bai sau 60 lan thu",
         }) {
        EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
    }
    // Giving up starts the old program again, then the script removes itself.
    const auto giveup = text.substr(text.find(":giveup"));
    // The order is pinned: the old program is started before the script deletes itself, so a
    // failed update still leaves the user with a running program.
    EXPECT_TRUE(contains(
        giveup, "start \"\" " + cur + "\r\ndel \"!VEXARO_UPDATE_SCRIPT!\" >nul 2>&1\r\nexit\r\n"));
}

TEST(UpdateScriptTest, ShellScriptQuotesEveryPath) {
    // Inside single quotes a shell expands neither $(x) nor backticks, and only the apostrophe
    // needs care. It is written '\'' (close, escaped quote, reopen), which turns it's into
    // it'\''s. The expected text also fixes the fallbacks: a failed backup is ignored, a failed
    // move becomes copy then delete, and a failed open starts the program directly.
    const auto p = make_update_paths("/home/u/it's $(x) `y`/vexaro", false, true, "/tmp", 5);
    EXPECT_EQ(
        make_shell_script(p),
        "#!/bin/bash\n"
        "sleep 1\n"
        "cp -f '/home/u/it'\\''s $(x) `y`/vexaro' '/home/u/it'\\''s $(x) "
        "`y`/vexaro_backup_v" +
            test::kVersion +
            "' 2>/dev/null || true\n"
            "mv -f '/home/u/it'\\''s $(x) `y`/.vexaro_new_5' '/home/u/it'\\''s $(x) `y`/vexaro' "
            "2>/dev/null || { cp -f '/home/u/it'\\''s $(x) `y`/.vexaro_new_5' '/home/u/it'\\''s "
            "$(x) `y`/vexaro' && rm -f '/home/u/it'\\''s $(x) `y`/.vexaro_new_5'; }\n"
            "chmod +x '/home/u/it'\\''s $(x) `y`/vexaro'\n"
            "open '/home/u/it'\\''s $(x) `y`/vexaro' 2>/dev/null || '/home/u/it'\\''s $(x) "
            "`y`/vexaro' &\n"
            "rm -f \"$0\"\n");
}

TEST(UpdateScriptTest, BundleIsFoundOnlyInsideContentsMacOs) {
    const auto p =
        make_update_paths("/Applications/Vexaro.app/Contents/MacOS/Vexaro", false, true, "/tmp", 9);
    // The backup and the staging folder are expected beside the bundle, not inside it, so they are
    // not carried along when the bundle is moved.
    const auto b = find_app_bundle(p);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->bundle, "/Applications/Vexaro.app");
    EXPECT_EQ(b->backup_bundle, "/Applications/Vexaro_backup_v" + test::kVersion + ".app");
    EXPECT_EQ(b->staging_dir, "/Applications/.Vexaro_update_9");
    // Each path lacks part of the pattern: no bundle at all, an .app without Contents/MacOS, and
    // Contents/MacOS under a folder that does not end in .app.
    for (const char* bare : {"/usr/local/bin/vexaro", "/Apps/Vexaro.app/Vexaro",
                             "/Apps/Vexaro/Contents/MacOS/Vexaro"}) {
        EXPECT_FALSE(find_app_bundle(make_update_paths(bare, false, true, "/tmp", 9))) << bare;
    }
}

// Runs the generated bundle script for real, with a stand-in for ditto that
// unpacks the "archive" into a new bundle.
class BundleScriptTest : public SandboxTest {
  protected:
    // Builds an old bundle, a downloaded archive and the script in the sandbox. The script is
    // generated last because its text contains the paths worked out before it.
    void SetUp() override {
        // The apostrophe and the space put the script's quoting to the test while bash really runs
        // it.
        apps = sandbox.root() / "Apps 'x'";
        exe = apps / "Vexaro.app" / "Contents" / "MacOS" / "Vexaro";
        write_bytes(exe, "old");
        paths = make_update_paths(exe, false, true, sandbox.temp_dir(), 42);
        // "PK" and the bytes 3 and 4 open a ZIP file, but the rest is plain text, since the ditto
        // stub only copies it. The space after \x04 ends the hex escape.
        write_bytes(paths.temp_exe, "PK\x03\x04 new");
        // The optional may be dereferenced because exe was placed in Vexaro.app/Contents/MacOS
        // above.
        bundle = *find_app_bundle(paths);
        write_bytes(paths.sh_script, make_bundle_shell_script(paths, bundle));
    }
    // Runs the script to its end and gives its exit code, unlike the updater, which leaves it
    // running in the background.
    int run_script() {
        return platform::run_process({"/bin/bash", paths.sh_script.string()}, false).exit_code;
    }
    fs::path apps, exe;
    UpdatePaths paths;
    BundlePaths bundle;
};

TEST_F(BundleScriptTest, SwapsTheWholeBundleAndKeepsTheOldOne) {
    // In the stub $3 is the archive and $4 the staging folder, after the two options. Copying the
    // archive in as the program makes the new bundle recognisable by its bytes.
    sandbox.add_stub(
        "ditto",
        R"(mkdir -p "$4/Vexaro.app/Contents/MacOS" && cp "$3" "$4/Vexaro.app/Contents/MacOS/Vexaro")");
    EXPECT_EQ(run_script(), 0);
    ASSERT_TRUE(wait_until([&] { return !sandbox.calls("open").empty(); }));
    // The same path now leads into the new bundle, while the old bytes are found under the
    // backup's name, so whole folders were swapped rather than one file.
    EXPECT_EQ(read_bytes(exe), "PK\x03\x04 new");
    EXPECT_EQ(read_bytes(bundle.backup_bundle / "Contents" / "MacOS" / "Vexaro"), "old");
    EXPECT_EQ(sandbox.calls("ditto")[0],
              (std::vector<std::string>{"-x", "-k", paths.temp_exe.string(),
                                        bundle.staging_dir.string()}));
    EXPECT_EQ(sandbox.calls("open")[0], std::vector<std::string>{bundle.bundle.string()});
    // The staging folder, the archive and the script must not remain at their places after a
    // successful swap.
    EXPECT_FALSE(fs::exists(bundle.staging_dir));
    EXPECT_FALSE(fs::exists(paths.temp_exe));
    EXPECT_FALSE(fs::exists(paths.sh_script));
}

TEST_F(BundleScriptTest, ArchiveWithoutAnAppLeavesTheOldBundleAndReopensIt) {
    // The unpacking succeeds but yields no .app, so the script has to notice this from the
    // contents and not from ditto's exit code.
    sandbox.add_stub("ditto", R"(mkdir -p "$4/stray")");
    EXPECT_EQ(run_script(), 0);
    ASSERT_TRUE(wait_until([&] { return !sandbox.calls("open").empty(); }));
    EXPECT_EQ(read_bytes(exe), "old");
    // No backup may be left behind, because the old bundle has to be in its usual place when it is
    // opened again.
    EXPECT_FALSE(fs::exists(bundle.backup_bundle));
    EXPECT_FALSE(fs::exists(bundle.staging_dir));
    EXPECT_FALSE(fs::exists(paths.temp_exe));
    EXPECT_EQ(sandbox.calls("open")[0], std::vector<std::string>{bundle.bundle.string()});
}

TEST_F(DownloadTest, ZipReleaseOnMacReplacesTheBundle) {
    os = Os::macos;
    sandbox.add_stub(
        "ditto",
        R"(mkdir -p "$4/Vexaro.app/Contents/MacOS" && cp "$3" "$4/Vexaro.app/Contents/MacOS/Vexaro")");
    const fs::path bundle = app_dir / "Vexaro.app";
    exe = bundle / "Contents" / "MacOS" / "Vexaro";
    write_bytes(exe, "old program");
    // SetUp pointed the updater at the bare Vexaro.exe, so it is directed to the program inside
    // the bundle before the run.
    update_executable_seam.set(exe);
    // The address still ends in .exe, so only the ZIP signature at the start of the data marks
    // this as an archive. It is signed by hand because serve_signed would build a release with the
    // default head.
    release = make_release(150000, "PK\x03\x04");
    signature = key.sign(release);

    ASSERT_EQ(run_update(), "");
    // The script runs for real (bash, with ditto and open as stubs).
    ASSERT_TRUE(wait_until([&] { return !sandbox.calls("open").empty(); }));
    EXPECT_EQ(read_bytes(exe), release);
    EXPECT_EQ(read_bytes(app_dir / ("Vexaro_backup_v" + test::kVersion + ".app") / "Contents" /
                         "MacOS" / "Vexaro"),
              "old program");
    EXPECT_TRUE(files_named(exe.parent_path(), ".").empty());  // archive and script are gone
    EXPECT_TRUE(files_named(app_dir, ".").empty());            // and so is the unpacked copy
}

TEST_F(DownloadTest, ZipReleaseOnMacNeedsABundle) {
    os = Os::macos;
    // The release is complete and properly signed, so the missing bundle around the program is the
    // sole reason for the refusal.
    release = make_release(150000, "PK\x03\x04");
    signature = key.sign(release);
    EXPECT_EQ(run_update(),
              "Bản cập nhật dạng ZIP chỉ cài được khi Vexaro chạy từ một gói ứng "
              "dụng .app (đang chạy: " +
                  exe.string() + ").");
    // The verified archive must be deleted again, and no script may have been written.
    EXPECT_TRUE(files_named(app_dir, ".").empty());
}

// ---- the whole flow on Linux -------------------------------------------------

TEST_F(DownloadTest, ProgramReplacesItselfEndToEnd) {
    if (platform::os() != Os::linux_other) GTEST_SKIP() << "the shell flow is exercised on Linux";
    // The update replaces this copy, so the built runner survives for later runs. It is a separate
    // process: seams set in SetUp do not reach it, and it uses its real path and a real exit, with
    // its settings coming from the environment.
    const fs::path copy = app_dir / "update_runner";
    fs::copy_file(VEXARO_UPDATE_RUNNER, copy);
    // The program started again notes where its input and output lead and
    // which session it is in.
    const fs::path started_as = sandbox.root() / "started-as";
    // $$ is the stub's own shell, so the links under fd show its input and output, and field 6 of
    // its stat entry is the session ID. As before, the rename makes the notes appear complete.
    sandbox.add_stub("open",
                     "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
                     "printf '%s\\n' \"$in\" \"$out\" \"$(cut -d' ' -f6 /proc/$$/stat)\" > '" +
                         started_as.string() + ".part' && mv '" + started_as.string() + ".part' '" +
                         started_as.string() + "'");
    // Read before the update, as the copy's contents will be replaced.
    const std::string old_program = read_bytes(copy);
    serve_signed(180000);
    // run_update is not used here, so the server is started by hand before url() is called, and
    // started records that.
    server.start();
    started = true;

    const auto result = platform::run_process({copy.string(), url()}, true);
    EXPECT_EQ(result.exit_code, 0) << result.output;

    // The script waits a second for its parent to end, then swaps and removes itself.
    ASSERT_TRUE(wait_until([&] {
        // The script deletes itself as its last step, after the backup, the swap and the opening,
        // so waiting for it to disappear covers the earlier steps too.
        return fs::exists(app_dir / ("update_runner_backup_v" + test::kVersion)) &&
               files_named(app_dir, ".apply_update_").empty() && !sandbox.calls("open").empty();
    })) << result.output;
    EXPECT_EQ(read_bytes(copy), release);
    EXPECT_EQ(read_bytes(app_dir / ("update_runner_backup_v" + test::kVersion)), old_program);
    EXPECT_TRUE(files_named(app_dir, ".update_runner_new_").empty());
    // The downloaded file is new data without the old program's mode, so the script has to make it
    // executable.
    EXPECT_NE(fs::status(copy).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(sandbox.calls("open")[0], std::vector<std::string>{copy.string()});
    // Detached: not on the old process's terminal or pipes, in a session of its own.
    ASSERT_TRUE(wait_until([&] { return fs::exists(started_as); }));
    // The stub wrote one value per line: input, output, session.
    std::istringstream notes(read_bytes(started_as));
    std::string input, output, session;
    std::getline(notes, input);
    std::getline(notes, output);
    std::getline(notes, session);
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(output, "/dev/null");
    EXPECT_FALSE(session.empty());
    // getsid(0) gives the session of this test process. A different number shows that the
    // restarted program would not be ended along with the old one's session.
    EXPECT_NE(session, std::to_string(::getsid(0)));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));  // the folder name ran nothing
    EXPECT_TRUE(contains(sandbox.log_text(), "Đã tải xong 180000 bytes. Kiểm tra file...\n"));
}

}  // namespace
}  // namespace vexaro
