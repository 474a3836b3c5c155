// The release's download and the check of its signature.
#include "update/update_steps.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "common/http.h"
#include "common/json_file.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "common/timeouts.h"
#include "platform/platform.h"
#include "platform/process_exit.h"
#include "update/release_signature.h"
#include "update/update_scripts.h"

namespace fs = std::filesystem;

namespace vexaro::update_detail {

namespace {

// A signature is 64 raw bytes or 88 base64 characters, so this leaves ample room for white space
// while keeping an error page or an endless answer from filling memory.
constexpr std::size_t kMaxSignatureBody = 4096;

// Stricter than from_chars alone, which would accept a minus sign or stop quietly at the first odd
// character: "1024" gives 1024, while "-1", "+5", "12a" and an empty text give nullopt.
std::optional<long long> parse_whole_number(std::string_view text) {
    const auto t = trim_view(text);
    if (t.empty()) return std::nullopt;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Digits alone can still exceed long long; from_chars then reports an error, and the number is
    // refused instead of wrapped or cut.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

// Where a release's signature is published: ".sig" after the path of the
// download URL, its query kept (a fragment is never sent, so it goes).
std::string signature_url(std::string_view download_url) {
    // Without a query or fragment the search gives npos; min turns that into the length, since
    // substr throws for a start beyond the end. "app.exe?v=2#top" becomes "app.exe.sig?v=2".
    const auto end = std::min(download_url.find_first_of("?#"), download_url.size());
    std::string out(download_url.substr(0, end));
    out += ".sig";
    const auto query = download_url.substr(end);
    // When the fragment comes first, as in "app.exe#top?v=2", the rest begins with '#' and nothing
    // is added: what follows belongs to the fragment.
    out += query.substr(0, query.find('#'));
    return out;
}

// The signature published beside the release, or why there is none.
std::string fetch_signature(const std::string& sig_url, std::string& reason) {
    std::string body;
    bool too_large = false;
    HttpRequest req;
    req.url = sig_url;
    req.headers = {{"User-Agent", user_agent()}};
    req.connect_timeout = network_timeouts().download_silence;
    req.idle_timeout = network_timeouts().download_silence;
    req.body_sink = [&](std::string_view block) {
        // Tested before appending, so body never grows past the limit; exactly 4096 bytes still
        // pass.
        if (body.size() + block.size() > kMaxSignatureBody) {
            too_large = true;
            return false;
        }
        body.append(block);
        return true;
    };
    const HttpResponse resp = http_send(req);
    // Looked at first, because a transfer stopped by the sink may also count as failed, and the
    // size is the more useful reason.
    if (too_large) {
        reason = "Chữ ký " + sig_url + " dài bất thường (hơn " + std::to_string(kMaxSignatureBody) +
                 " bytes)";
    } else if (!resp.ok()) {
        reason = "Không tải được chữ ký " + sig_url + ": " + resp.failure();
    }
    // After a failure this may hold part of an answer or an error page, so the caller must test
    // reason before using it.
    return body;
}

// Deletes a release that failed its check, logs why and raises the message.
[[noreturn]] void reject_release(const fs::path& temp_exe, const std::string& reason,
                                 const std::string& message) {
    // A failed delete is ignored so that the user still gets the message about the rejected
    // release.
    std::error_code ec;
    fs::remove(temp_exe, ec);
    log_error("AutoUpdate: " + reason);
    fail(message);
}

}  // namespace

// Streams the release into temp_exe; returns the number of bytes written.
long long download_release(const std::string& url, const fs::path& temp_exe,
                           const AutoUpdateManager::ProgressCallback& on_progress) {
    // The callbacks below capture these locals by reference and report through them, as they can
    // only answer true or false; they are read again once http_send has returned.
    long long downloaded = 0;
    long long total = 0;
    std::ofstream out;
    std::string failure;
    std::exception_ptr callback_error;

    HttpRequest req;
    req.url = url;
    req.headers = {{"User-Agent", user_agent()}};
    req.connect_timeout = network_timeouts().download_silence;
    req.idle_timeout = network_timeouts().download_silence;
    // The status and length are checked before the file is opened, so a refused answer neither
    // removes nor creates anything at temp_exe.
    req.on_headers = [&](const HttpResponse& answer) {
        if (answer.status < 200 || answer.status >= 300) {
            failure = "HTTP " + std::to_string(answer.status) + " for url: " + url;
            return false;
        }
        if (auto length = answer.header("content-length")) {
            const auto n = parse_whole_number(*length);
            if (!n) {
                failure = "Content-Length không hợp lệ: '" + *length + "' (" + url + ")";
                return false;
            }
            // Without a Content-Length total stays 0, which also keeps on_progress from being
            // called and the division below from being by zero.
            total = *n;
        }
        // A link left under this name must not lead the write elsewhere.
        std::error_code ec;
        fs::remove(temp_exe, ec);
        out.open(temp_exe, std::ios::binary | std::ios::trunc);
        if (!out) {
            failure = "Không tạo được file " + path_text(temp_exe) + ": " + errno_text(errno);
            return false;
        }
        return true;
    };
    req.body_sink = [&](std::string_view block) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        if (!out) {
            failure = "Không ghi được file " + path_text(temp_exe) + ": " + errno_text(errno);
            return false;
        }
        downloaded += static_cast<long long>(block.size());
        if (on_progress && total > 0) {
            // Truncated, not rounded, so 999 of 1000 bytes shows 99 and not 100. More bytes than
            // announced give over 100; the cap matters because converting a double outside the
            // range of int is undefined.
            const double percent =
                std::trunc(static_cast<double>(downloaded) / static_cast<double>(total) * 100.0);
            try {
                on_progress(percent >= INT_MAX ? INT_MAX : static_cast<int>(percent), downloaded,
                            total);
            } catch (...) {
                // Exceptions must not cross libcurl's C frames.
                callback_error = std::current_exception();
                return false;
            }
        }
        return true;
    };

    const HttpResponse resp = http_send(req);
    if (out.is_open()) {
        // Closing flushes the last buffered bytes, so a full disk may show only here. An earlier
        // failure is kept, being closer to the cause.
        out.close();
        if (!out && failure.empty()) {
            failure = "Không ghi được file " + path_text(temp_exe) + ": " + errno_text(errno);
        }
    }
    // From most to least specific: a callback that stopped the transfer may make resp fail too, so
    // the caller's own exception goes first with its type intact, then the local reason, then the
    // transport's.
    if (callback_error) std::rethrow_exception(callback_error);
    if (!failure.empty()) fail(failure);
    if (!resp.ok()) fail(resp.failure());
    return downloaded;
}

// Returns only when the signature matches; each rejection deletes the download and throws. It must
// run after download_release has closed the file and before anything installs it. The key is
// checked first, so a missing or malformed one costs no request.
void check_authenticity(const std::string& download_url, const fs::path& temp_exe) {
    static const std::string kNoKeyMessage =
        "Không thể xác thực bản cập nhật vì ứng dụng chưa được cấu hình khoá xác thực bản phát "
        "hành. Bản tải về đã bị xoá, không có gì được cài đặt.";
    static const std::string kNoSignatureMessage =
        "Không thể xác thực bản cập nhật: máy chủ không cung cấp chữ ký số hợp lệ. Bản tải về đã "
        "bị xoá, không có gì được cài đặt.";
    static const std::string kForgedMessage =
        "Bản cập nhật tải về không phải bản phát hành chính thức của Vexaro (sai chữ ký số). Bản "
        "tải về đã bị xoá, không có gì được cài đặt.";

    const std::string key_text = deployment().UPDATE_PUBLIC_KEY;
    if (key_text.empty()) {
        reject_release(temp_exe,
                       "Chưa cấu hình khoá công khai phát hành (UPDATE_PUBLIC_KEY), không cài bản "
                       "cập nhật nào; đã xoá " +
                           path_text(temp_exe),
                       kNoKeyMessage);
    }
    const auto key = decode_base64(key_text);
    // An Ed25519 public key is 32 bytes, which is 44 base64 characters, or 43 with the padding
    // left off; decode_base64 takes both.
    if (!key || key->size() != 32) {
        reject_release(temp_exe,
                       "Khoá công khai phát hành không hợp lệ (cần base64 của 32 bytes); đã xoá " +
                           path_text(temp_exe),
                       kNoKeyMessage);
    }

    const std::string sig_url = signature_url(download_url);
    std::string reason;
    const std::string body = fetch_signature(sig_url, reason);
    if (!reason.empty())
        reject_release(temp_exe, reason + "; đã xoá " + path_text(temp_exe), kNoSignatureMessage);
    const auto signature = decode_release_signature(body);
    if (!signature) {
        reject_release(temp_exe,
                       "Chữ ký " + sig_url +
                           " không đúng dạng (cần 64 bytes hoặc base64 của 64 "
                           "bytes); đã xoá " +
                           path_text(temp_exe),
                       kNoSignatureMessage);
    }

    bool genuine = false;
    // An unreadable file makes the verifier throw; caught here, it becomes a rejection like the
    // others, so the download is deleted too.
    try {
        genuine = verify_file_signature(temp_exe, *signature, *key);
    } catch (const std::exception& e) {
        reject_release(temp_exe,
                       "Không đọc được file tải về để xác thực: " + std::string(e.what()) +
                           "; đã xoá " + path_text(temp_exe),
                       kNoSignatureMessage);
    }
    // Kept apart from the cases above: here a well-formed signature was found but does not fit
    // these bytes and this key, so the user is told the release is not genuine.
    if (!genuine) {
        reject_release(temp_exe,
                       "Chữ ký số của " + path_text(temp_exe) + " không khớp với khoá phát hành (" +
                           sig_url + "); đã xoá file",
                       kForgedMessage);
    }
}

}  // namespace vexaro::update_detail
