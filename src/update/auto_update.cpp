/*
 * Asks the tool server whether a newer release exists, and separately downloads and installs one.
 * The check builds an UpdateInfo from the JSON reply and reports trouble only through the log and
 * an empty result, whereas the installation reports it by throwing. Nothing links the two but the
 * download URL, which the caller passes on. An installation runs in a fixed order: work out the
 * paths, download to a temporary file, check its size, check its authenticity, then install. Each
 * public entry point has a form taking the system explicitly, and the short form passes the
 * running one.
 */
#include "update/auto_update.h"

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
#include "update/update_steps.h"

namespace fs = std::filesystem;

namespace vexaro {

VEXARO_SEAM(Seam<std::optional<std::filesystem::path>>, update_executable_seam);
// When set, this function replaces the platform's own test in is_writable_directory below; when
// empty, the platform is asked.
VEXARO_SEAM(Seam<std::function<bool(const std::filesystem::path&)>>, update_writable_check_seam);

using namespace update_detail;

namespace {

// In bytes. A file of exactly 100000 passes, one of 99999 is refused.
constexpr long long kMinimumReleaseSize = 100000;
constexpr std::string_view kDefaultChangelog = "Bản phát hành cập nhật tính năng mới.";

std::string platform_word(platform::Os os) {
    return os == platform::Os::macos ? "macos" : "windows";
}

// Used when the reply's `download_url` is missing, null or empty.
std::string default_download_url(platform::Os os) {
    const auto base = deployment().TOOL_SERVER_BASE;
    return os == platform::Os::macos ? base + "/download/Vexaro_mac.zip"
                                     : base + "/download/Vexaro.exe";
}

// A reply member in text form: texts as they are, null as "", anything else
// as its JSON text (so the number 2.5 reads "2.5").
std::string member_text(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `replace` keeps invalid UTF-8 in a value from throwing while a log line is being built.
std::string dump_reply(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The start of a body for the log, when it is text at all.
std::string body_excerpt(const std::string& body) {
    if (body.empty()) return "(rỗng)";
    if (!is_valid_utf8(body))
        return "(" + std::to_string(body.size()) + " bytes, không phải UTF-8)";
    // The prefix is cut between characters, and the ellipsis is added only if something was left
    // out.
    std::string out = utf8_prefix(body, 200);
    if (out.size() < body.size()) out += "…";
    return out;
}

void log_check_failure(const std::string& error, const std::string& description) {
    log_error("AutoUpdate: Lỗi khi kiểm tra cập nhật: " + error + "\n" + description);
}

}  // namespace

namespace update_detail {

bool is_writable_directory(const fs::path& dir) {
    const auto check = update_writable_check_seam.get();
    return check ? check(dir) : platform::is_writable_directory(dir);
}

std::string user_agent() { return "Vexaro/" + std::string(CLIENT_VERSION); }

// errno values belong to the generic category; on Windows the system category would read the same
// number as a Win32 error code.
std::string errno_text(int err) { return std::generic_category().message(err); }

// Raised for every refusal: the message is what the user reads.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace update_detail

// Splits on dots and keeps only digits. "v2.10.1-beta3" gives {2, 10, 13}: the "v" is dropped, and
// the 1 and 3 join because no dot parts them. Absent or empty text gives {0, 0, 0}.
std::vector<long long> AutoUpdateManager::parse_version(std::optional<std::string_view> text) {
    std::vector<long long> parts;
    if (text && !text->empty()) {
        long long current = 0;
        bool in_piece = false;
        auto finish = [&] {
            // A piece without digits adds nothing, not a zero, so "2..1" becomes {2, 1, 0}.
            if (in_piece) parts.push_back(current);
            current = 0;
            in_piece = false;
        };
        for (char c : *text) {
            if (c >= '0' && c <= '9') {
                const long long digit = c - '0';
                // The bound is tested before multiplying, since signed overflow is undefined. A
                // piece too large for long long sticks at LLONG_MAX, whatever digits follow.
                current = current > (LLONG_MAX - digit) / 10 ? LLONG_MAX : current * 10 + digit;
                in_piece = true;
            } else if (c == '.') {
                finish();
            }
            // Every other character is dropped, so the digits on either side join up.
        }
        finish();
    }
    while (parts.size() < 3) parts.push_back(0);
    if (parts.size() > 4) parts.resize(4);
    return parts;
}

bool AutoUpdateManager::version_greater(const std::vector<long long>& a,
                                        const std::vector<long long>& b) {
    // Lexicographic order already ranks a proper prefix below the longer one.
    return a > b;
}

std::optional<UpdateInfo> AutoUpdateManager::check_update() { return check_update(platform::os()); }

// Gives nullopt when the check itself failed, with the reason in the log. A value doesn't mean
// there is an update: the caller has to look at `has_update`.
std::optional<UpdateInfo> AutoUpdateManager::check_update(platform::Os os) {
    // Declared outside the try so that the handlers at the end can name the address; it is still
    // empty there if building it threw.
    std::string url;
    try {
        const std::string word = platform_word(os);
        url = deployment().TOOL_SERVER_BASE + "/api/sync/check-update?platform=" + word;
        log_info("AutoUpdate: Kiểm tra bản cập nhật từ " + url + " (Client v" +
                 std::string(CLIENT_VERSION) + ", Platform " + word + ")...");

        HttpRequest req;
        req.url = url;
        req.headers = {{"User-Agent", user_agent()}};
        const auto limits = network_timeouts();
        req.connect_timeout = limits.update_check_silence;
        req.idle_timeout = limits.update_check_silence;
        // The document is a few hundred bytes; a server that keeps each read
        // alive must still not hold the console's start-up for ever.
        req.timeout = limits.update_check_ceiling;
        const HttpResponse resp = http_send(req);
        // No complete answer arrived, so there is no status to report, only the time spent. An
        // answer with a failing status is dealt with next, where its body can be quoted.
        if (!resp.completed) {
            log_check_failure(resp.failure(), "GET " + url + " không nhận được câu trả lời sau " +
                                                  std::to_string(round_half_even(resp.total_ms)) +
                                                  " ms (kết nối, TLS hoặc hết thời gian chờ).");
            return std::nullopt;
        }
        if (!resp.ok()) {
            log_check_failure(resp.failure(), "GET " + url + " trả về HTTP " +
                                                  std::to_string(resp.status) +
                                                  ", nội dung: " + body_excerpt(resp.body));
            return std::nullopt;
        }
        const auto reply = parse_json(resp.body);
        if (!reply) {
            log_check_failure("Câu trả lời không phải JSON UTF-8 hợp lệ",
                              "GET " + url + " trả về: " + body_excerpt(resp.body));
            return std::nullopt;
        }
        if (!reply->is_object()) {
            log_check_failure(
                std::string("Câu trả lời không phải đối tượng JSON mà là ") + reply->type_name(),
                "GET " + url + " trả về: " + body_excerpt(resp.body));
            return std::nullopt;
        }
        if (!truthy_member(*reply, "success")) {
            log_warning("AutoUpdate: Server trả về success=False: " + dump_reply(*reply));
            return std::nullopt;
        }

        UpdateInfo info;
        info.current_version = std::string(CLIENT_VERSION);
        // Without this member the client's own version stands in, so the comparison below finds no
        // update. A number is accepted too: 2.5 is read as "2.5" and compares as {2, 5, 0}.
        info.latest_version = has_member(*reply, "latest_version")
                                  ? member_text(*reply, "latest_version")
                                  : std::string(CLIENT_VERSION);
        info.has_update =
            version_greater(parse_version(info.latest_version), parse_version(CLIENT_VERSION));
        // Copied from the reply whatever the version comparison said, so it can be true while
        // `has_update` is false.
        info.force_update = truthy_member(*reply, "force_update");
        info.download_url = member_text(*reply, "download_url");
        if (info.download_url.empty()) info.download_url = default_download_url(os);
        info.changelog = has_member(*reply, "changelog") ? member_text(*reply, "changelog")
                                                         : std::string(kDefaultChangelog);
        log_info("AutoUpdate: Kết quả check: latest=" + info.latest_version +
                 ", current=" + std::string(CLIENT_VERSION) +
                 ", has_update=" + (info.has_update ? "True" : "False"));
        return info;
    } catch (const std::exception& e) {
        log_check_failure(e.what(), "Ngoại lệ khi hỏi bản cập nhật từ " + url + ".");
    } catch (...) {
        // Together with the handler above, this turns anything thrown during the check into a log
        // entry and nullopt.
        log_check_failure("lỗi không xác định", "Ngoại lệ khi hỏi bản cập nhật từ " + url + ".");
    }
    return std::nullopt;
}

void AutoUpdateManager::perform_download_and_update(const std::string& download_url,
                                                    const ProgressCallback& on_progress) {
    perform_download_and_update(platform::os(), download_url, on_progress);
}

// Returns normally only if every step went through; a refusal or failure leaves as an exception,
// and install_release is reached only after all the checks before it.
void AutoUpdateManager::perform_download_and_update(platform::Os os,
                                                    const std::string& download_url,
                                                    const ProgressCallback& on_progress) {
    const UpdatePaths p = current_update_paths(os);
    // Done before the download, so a program that can't be replaced is refused without fetching
    // anything. On Windows this step is skipped here.
    if (os != platform::Os::windows) require_replaceable_program(p);
    log_info("AutoUpdate: Bắt đầu tải file cập nhật từ " + download_url + " về " +
             path_text(p.temp_exe) + " (work_dir=" + path_text(p.work_dir) + ")...");

    long long downloaded = 0;
    try {
        downloaded = download_release(download_url, p.temp_exe, on_progress);
    } catch (const std::exception& e) {
        log_error("AutoUpdate: Lỗi tải file cập nhật: " + std::string(e.what()));
        // A bare `throw` passes on the original exception with its type intact; the catch is there
        // only to log it.
        throw;
    }
    log_info("AutoUpdate: Đã tải xong " + std::to_string(downloaded) + " bytes. Kiểm tra file...");

    std::error_code ec;
    // Measures the file on disk instead of relying on the count the download returned. `ec` must
    // be tested as well: on failure file_size returns the largest uintmax_t, which would pass the
    // minimum.
    const auto size = fs::file_size(p.temp_exe, ec);
    if (ec || size < static_cast<std::uintmax_t>(kMinimumReleaseSize)) {
        const std::string message = "File tải về không hoàn chỉnh (kích thước " +
                                    std::to_string(downloaded) + " bytes) hoặc bị lỗi kết nối.";
        log_error("AutoUpdate: " + message);
        fail(message);
    }

    // Has to stay between the download and the installation. Its result isn't looked at, so only
    // an exception from it stops the file from being installed.
    check_authenticity(download_url, p.temp_exe);

    install_release(os, p, download_url);
}

}  // namespace vexaro
