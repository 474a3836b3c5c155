// Downloads a signed 256 MiB release from a local fake tool server through the
// real update path (download, size check, signature check, script) and prints
// the process's peak resident memory before and after, and the throughput.
// The process does not end at the hand-over: a test hook stops it there.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <openssl/evp.h>

#include "platform/platform.h"
#include "platform/process_exit.h"
#include "support/fake_https.h"
#include "support/sandbox.h"
#include "update/auto_update.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 256u << 20 is 268,435,456 bytes. The file writer, the length announced by the server and the MiB
// figures of the report are all built on this one value, so the size can be changed here alone, as
// long as it stays a multiple of the 1 MiB block that write_release puts out.
constexpr std::size_t kReleaseSize = 256u << 20;

// Thrown by the end-of-process hook to get out of the updater. It does not derive from
// std::exception, so a handler for ordinary errors does not catch it, and main can tell a
// hand-over from a failed update.
struct HandedOver {};

// Reads one numeric field of the kernel's status text for this process, in KiB. The colon belongs
// to the prefix, so a longer field name that merely starts the same way does not match. std::stol
// skips the blanks before the number and stops at the unit after it. The result is -1 when no line
// matches.
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// Makes the kernel's peak figure start again from the current resident size.
bool reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // The write sits in the stream's buffer until the flush; without it a refusal by the kernel
    // would come after the state has been returned.
    out.flush();
    return static_cast<bool>(out);
}

std::string base64(const unsigned char* raw, std::size_t n) {
    // Every 3 input bytes, or part of them, become 4 characters, and EVP_EncodeBlock adds a
    // terminating zero, hence the extra byte. For the 32-byte key: 4 * 11 + 1 = 45 bytes reserved,
    // 44 returned as the length, and the resize drops the zero.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int len =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), raw, static_cast<int>(n));
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// Builds the file from a single 1 MiB block that is refilled and written 256 times, so the
// preparation never holds the release in memory. The fixed seed gives the same bytes on every run.
void write_release(const fs::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 rng(42);
    std::string block(1 << 20, '\0');
    for (std::size_t done = 0; done < kReleaseSize; done += block.size()) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            const auto v = rng();
            std::memcpy(block.data() + i, &v, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// Signs in a child process: the one-shot signer reads the whole file, and that
// must not count against the figures of this process.
bool sign_release(EVP_PKEY* key, const fs::path& release, const fs::path& sig_path) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int rc = 1;
        {
            // The inner block ends the mapping before _exit, which runs no destructors of its own.
            const vexaro::platform::MappedFile file(release);
            const auto bytes = file.bytes();
            unsigned char sig[64];
            std::size_t len = sizeof sig;
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            // Ed25519 takes no separate digest, so the digest argument is null, and it signs the
            // message in one call, which is why the whole file has to be mapped.
            if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size()) == 1) {
                // The temporary stream is destroyed at the end of this statement, and that writes
                // the 64 bytes out. A stream still open at _exit would lose what it had buffered.
                std::ofstream(sig_path, std::ios::binary).write(reinterpret_cast<char*>(sig), 64);
                rc = 0;
            }
            EVP_MD_CTX_free(ctx);
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status is all that comes back from the child; one killed by a signal counts as a
    // failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    using namespace vexaro;
    test::Sandbox sandbox;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    unsigned char pub[32];
    std::size_t pub_len = sizeof pub;
    EVP_PKEY_get_raw_public_key(key.get(), pub, &pub_len);
    // The key pair is new on each run, so its public half has to reach the updater through the
    // environment before the update starts.
    sandbox.set_env("VEXARO_UPDATE_PUBLIC_KEY", base64(pub, pub_len));

    const fs::path release = sandbox.root() / "release.bin";
    const fs::path sig_path = sandbox.root() / "release.sig";
    write_release(release);
    if (!sign_release(key.get(), release, sig_path)) {
        std::fprintf(stderr, "could not sign the release\n");
        return 1;
    }
    const std::string signature = test::read_bytes(sig_path);

    test::FakeHttpsServer server(test::test_pki(), true);
    server.server().Get(
        "/download/Vexaro.exe", [&](const httplib::Request&, httplib::Response& res) {
            // The descriptor is shared by the two callbacks below, which run after this handler
            // has returned; the second closes it once the response is finished.
            auto fd = std::make_shared<int>(::open(release.c_str(), O_RDONLY | O_CLOEXEC));
            res.set_content_provider(
                kReleaseSize, "application/octet-stream",
                [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    char buf[65536];
                    // Reads at the offset asked for, at most 64 KiB at a time. The server runs
                    // inside the measured process, so loading the release whole here would show up
                    // in the peak. End of file or a read error returns false and breaks off the
                    // transfer.
                    const auto n =
                        ::pread(*fd, buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
                    return n > 0 && sink.write(buf, static_cast<std::size_t>(n));
                },
                [fd](bool) { ::close(*fd); });
        });
    server.server().Get("/download/Vexaro.exe.sig",
                        [&](const httplib::Request&, httplib::Response& res) {
                            res.set_content(signature, "application/octet-stream");
                        });
    server.start();

    const fs::path app_dir = sandbox.root() / "app";
    fs::create_directories(app_dir);
    test::write_bytes(app_dir / "Vexaro.exe", "old program");
    update_executable_seam.set(app_dir / "Vexaro.exe");
    platform::os_seam.set(platform::Os::windows);  // the script start is a stub
    end_process_seam.set([](int) { throw HandedOver{}; });

    // Comes after the release is written and signed, so that work stays out of the peak. The reset
    // must precede the two readings, which form the baseline for the growth.
    const bool reset = reset_peak();
    const long before_hwm = status_kib("VmHWM");
    const long before_rss = status_kib("VmRSS");
    Clock::time_point downloaded_at{};
    long long downloaded = 0;
    const auto start = Clock::now();
    bool handed_over = false;
    try {
        AutoUpdateManager::perform_download_and_update(server.base_url() + "/download/Vexaro.exe",
                                                       [&](int percent, long long done, long long) {
                                                           downloaded = done;
                                                           // A later report at 100 percent overwrites the time,
                                                           // so the last one divides the download from the
                                                           // checks.
                                                           if (percent == 100)
                                                               downloaded_at = Clock::now();
                                                       });
    } catch (const HandedOver&) {
        handed_over = true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "update failed: %s\n", e.what());
    }
    const auto end = Clock::now();
    // Read before the report is printed, so only the update lies between the two peaks.
    const long after_hwm = status_kib("VmHWM");
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);

    const double download_s = std::chrono::duration<double>(downloaded_at - start).count();
    const double check_s = std::chrono::duration<double>(end - downloaded_at).count();
    const double mib = static_cast<double>(kReleaseSize) / (1 << 20);
    std::printf("release: %.0f MiB, handed over to the script: %s\n", mib,
                handed_over ? "yes" : "NO");
    std::printf("peak RSS before: %.1f MiB (current %.1f MiB%s)\n", before_hwm / 1024.0,
                before_rss / 1024.0, reset ? ", peak reset just before" : ", peak NOT reset");
    std::printf("peak RSS after:  %.1f MiB\n", after_hwm / 1024.0);
    // Both readings are in KiB: a rise from 20480 to 28672 prints as 8.0 MiB.
    std::printf("peak growth:     %.1f MiB (target: at most 16 MiB)\n",
                (after_hwm - before_hwm) / 1024.0);
    std::printf("download: %.2f s, %.0f MiB/s (%lld bytes)\n", download_s, mib / download_s,
                downloaded);
    std::printf("size + signature check + script: %.2f s\n", check_s);
    std::printf("getrusage ru_maxrss (whole run, not reset): %.1f MiB\n", usage.ru_maxrss / 1024.0);

    end_process_seam.set(nullptr);
    update_executable_seam.set(std::nullopt);
    server.stop();
    // A failed update still prints its figures, but the exit status tells a calling script.
    return handed_over ? 0 : 1;
}
