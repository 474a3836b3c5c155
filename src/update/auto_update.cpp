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
#include "common/test_hooks.h"
#include "common/text.h"
#include "common/timeouts.h"
#include "platform/platform.h"
#include "platform/process_exit.h"
#include "update/release_signature.h"
#include "update/update_scripts.h"

namespace fs = std::filesystem;

namespace vexaro {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr long long kMinimumReleaseSize = 100000;
constexpr std::size_t kMaxSignatureBody = 4096;
constexpr std::string_view kDefaultChangelog = "Bản phát hành cập nhật tính năng mới.";

fs::path executable_path() {
    if (auto path = test_hook(&TestHooks::update_executable)) return *path;
    return platform::executable_path();
}

bool is_writable_directory(const fs::path& dir) {
    const auto check = test_hook(&TestHooks::update_writable_check);
    return check ? check(dir) : platform::is_writable_directory(dir);
}

std::string user_agent() { return "Vexaro/" + std::string(CLIENT_VERSION); }

std::string platform_word() { return platform::os() == platform::Os::macos ? "macos" : "windows"; }

std::string default_download_url() {
    const auto base = deployment().TOOL_SERVER_BASE;
    return platform::os() == platform::Os::macos ? base + "/download/Vexaro_mac.zip"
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

std::string dump_reply(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The start of a body for the log, when it is text at all.
std::string body_excerpt(const std::string& body) {
    if (body.empty()) return "(rỗng)";
    if (!is_valid_utf8(body))
        return "(" + std::to_string(body.size()) + " bytes, không phải UTF-8)";
    std::string out = utf8_prefix(body, 200);
    if (out.size() < body.size()) out += "…";
    return out;
}

void log_check_failure(const std::string& error, const std::string& description) {
    log_error("AutoUpdate: Lỗi khi kiểm tra cập nhật: " + error + "\n" + description);
}

std::optional<long long> parse_whole_number(std::string_view text) {
    const auto t = trim_view(text);
    if (t.empty()) return std::nullopt;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

std::string errno_text(int err) { return std::generic_category().message(err); }

// Raised for every refusal: the message is what the user reads.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Step one of an update: every path, from one look at the clock.
UpdatePaths current_update_paths() {
    const fs::path exe = executable_path();
    if (exe.empty()) fail("Không xác định được đường dẫn của chương trình đang chạy.");
    const long long now =
        std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return make_update_paths(exe, platform::os() == platform::Os::windows,
                             is_writable_directory(exe.parent_path()), platform::temp_directory(),
                             now);
}

// Streams the release into temp_exe; returns the number of bytes written.
long long download_release(const std::string& url, const fs::path& temp_exe,
                           const AutoUpdateManager::ProgressCallback& on_progress) {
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
        out.close();
        if (!out && failure.empty()) {
            failure = "Không ghi được file " + path_text(temp_exe) + ": " + errno_text(errno);
        }
    }
    if (callback_error) std::rethrow_exception(callback_error);
    if (!failure.empty()) fail(failure);
    if (!resp.ok()) fail(resp.failure());
    return downloaded;
}

// Where a release's signature is published: ".sig" after the path of the
// download URL, its query kept (a fragment is never sent, so it goes).
std::string signature_url(std::string_view download_url) {
    const auto end = std::min(download_url.find_first_of("?#"), download_url.size());
    std::string out(download_url.substr(0, end));
    out += ".sig";
    const auto query = download_url.substr(end);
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
        if (body.size() + block.size() > kMaxSignatureBody) {
            too_large = true;
            return false;
        }
        body.append(block);
        return true;
    };
    const HttpResponse resp = http_send(req);
    if (too_large) {
        reason = "Chữ ký " + sig_url + " dài bất thường (hơn " + std::to_string(kMaxSignatureBody) +
                 " bytes)";
    } else if (!resp.ok()) {
        reason = "Không tải được chữ ký " + sig_url + ": " + resp.failure();
    }
    return body;
}

// Deletes a release that failed its check, logs why and raises the message.
[[noreturn]] void reject_release(const fs::path& temp_exe, const std::string& reason,
                                 const std::string& message) {
    std::error_code ec;
    fs::remove(temp_exe, ec);
    log_error("AutoUpdate: " + reason);
    fail(message);
}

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
    try {
        genuine = verify_file_signature(temp_exe, *signature, *key);
    } catch (const std::exception& e) {
        reject_release(temp_exe,
                       "Không đọc được file tải về để xác thực: " + std::string(e.what()) +
                           "; đã xoá " + path_text(temp_exe),
                       kNoSignatureMessage);
    }
    if (!genuine) {
        reject_release(temp_exe,
                       "Chữ ký số của " + path_text(temp_exe) + " không khớp với khoá phát hành (" +
                           sig_url + "); đã xoá file",
                       kForgedMessage);
    }
}

// Whether the user's account can put a new file where the program is: in its
// folder, or over the file itself (the script copies over it then).
bool program_replaceable(const UpdatePaths& p) {
    // On a program file, write and execute access is exactly "can be replaced
    // by another program".
    return is_writable_directory(p.exe_dir) || is_writable_directory(p.current_exe);
}

// A program under /usr (but not /usr/local) was put there by the system's
// package manager, as the .deb package does.
bool installed_by_package(const fs::path& exe) {
    const std::string text = path_text(exe.lexically_normal());
    return starts_with(text, "/usr/") && !starts_with(text, "/usr/local/");
}

// Checked before anything is downloaded: a script that cannot replace the
// program would report nothing and leave the download behind.
void require_replaceable_program(const UpdatePaths& p) {
    if (program_replaceable(p)) return;
    std::string message;
    if (installed_by_package(p.current_exe)) {
        message = "Không thể tự cập nhật: Vexaro được cài từ gói Debian (.deb) tại " +
                  path_text(p.current_exe) +
                  ", nơi tài khoản này không có quyền ghi. Hãy cập nhật bằng cách cài gói .deb "
                  "mới, ví dụ: sudo apt-get install ./vexaro_<phiên bản mới>_amd64.deb";
    } else {
        message = "Không thể tự cập nhật: Vexaro được cài tại " + path_text(p.current_exe) +
                  ", nhưng tài khoản này không có quyền ghi vào thư mục " + path_text(p.exe_dir) +
                  " hay vào chính file đó. Hãy tải bản mới về rồi chép đè lên file này bằng một "
                  "tài khoản có quyền ghi (ví dụ với sudo), hoặc đặt Vexaro vào một thư mục bạn "
                  "có quyền ghi.";
    }
    log_error("AutoUpdate: " + message);
    fail(message);
}

bool starts_as_zip(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    in.read(magic, sizeof magic);
    return in.gcount() == 4 && std::string_view(magic, 4) == std::string_view("PK\x03\x04", 4);
}

bool url_names_zip(const std::string& url) {
    const auto end = url.find_first_of("?#");
    return ends_with(to_lower_ascii(std::string_view(url).substr(0, end)), ".zip");
}

// Writes a script over whatever is there, never through a planted link.
void write_script(const fs::path& script, const std::string& text) {
    std::error_code ec;
    fs::remove(script, ec);
    platform::write_file_atomic(script, text, false);
}

void start_script(const std::vector<std::string>& argv, bool new_group, const fs::path& script,
                  const std::vector<std::pair<std::string, std::string>>& extra_env = {}) {
    try {
        if (extra_env.empty()) {
            platform::start_detached(argv, new_group);
        } else {
            platform::start_detached(argv, new_group, extra_env);
        }
    } catch (...) {
        std::error_code ec;
        fs::remove(script, ec);
        throw;
    }
}

[[noreturn]] void hand_over_and_exit() {
    platform::sleep_for(milliseconds(300));
    end_process_now(0);
}

[[noreturn]] void install_on_windows(const UpdatePaths& p) {
    log_info("AutoUpdate: Tạo batch cập nhật " + path_text(p.batch_script) + " (current_exe=" +
             path_text(p.current_exe) + ", backup_exe=" + path_text(p.backup_exe) + ")");
    write_script(p.batch_script, make_batch_script(p));
    log_info("AutoUpdate: Khởi chạy batch script ở tiến trình nền và thoát app hiện tại...");
    // /d: the user's AutoRun command is not run first (it may print, or wait
    // for input nobody gives once this program has ended); /v:off: a '!' in
    // the script's path stays a '!' where the registry turns delayed
    // expansion on.
    start_script({"cmd.exe", "/d", "/v:off", "/c", path_text(p.batch_script)}, true, p.batch_script,
                 batch_script_environment(p));
    hand_over_and_exit();
}

[[noreturn]] void install_with_shell(const UpdatePaths& p, const std::string& script_text) {
    write_script(p.sh_script, script_text);
    fs::permissions(p.sh_script,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    // Its own session with the null device for input and output: the script
    // and the program it starts again must not write over the user's shell
    // prompt, nor keep the terminal or a pipeline of the old process open.
    start_script({"/bin/bash", path_text(p.sh_script)}, true, p.sh_script);
    hand_over_and_exit();
}

}  // namespace

std::vector<long long> AutoUpdateManager::parse_version(std::optional<std::string_view> text) {
    std::vector<long long> parts;
    if (text && !text->empty()) {
        long long current = 0;
        bool in_piece = false;
        auto finish = [&] {
            if (in_piece) parts.push_back(current);
            current = 0;
            in_piece = false;
        };
        for (char c : *text) {
            if (c >= '0' && c <= '9') {
                const long long digit = c - '0';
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

std::optional<UpdateInfo> AutoUpdateManager::check_update() {
    std::string url;
    try {
        const std::string word = platform_word();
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
        info.latest_version = has_member(*reply, "latest_version")
                                  ? member_text(*reply, "latest_version")
                                  : std::string(CLIENT_VERSION);
        info.has_update =
            version_greater(parse_version(info.latest_version), parse_version(CLIENT_VERSION));
        info.force_update = truthy_member(*reply, "force_update");
        info.download_url = member_text(*reply, "download_url");
        if (info.download_url.empty()) info.download_url = default_download_url();
        info.changelog = has_member(*reply, "changelog") ? member_text(*reply, "changelog")
                                                         : std::string(kDefaultChangelog);
        log_info("AutoUpdate: Kết quả check: latest=" + info.latest_version +
                 ", current=" + std::string(CLIENT_VERSION) +
                 ", has_update=" + (info.has_update ? "True" : "False"));
        return info;
    } catch (const std::exception& e) {
        log_check_failure(e.what(), "Ngoại lệ khi hỏi bản cập nhật từ " + url + ".");
    } catch (...) {
        log_check_failure("lỗi không xác định", "Ngoại lệ khi hỏi bản cập nhật từ " + url + ".");
    }
    return std::nullopt;
}

void AutoUpdateManager::perform_download_and_update(const std::string& download_url,
                                                    const ProgressCallback& on_progress) {
    const UpdatePaths p = current_update_paths();
    if (platform::os() != platform::Os::windows) require_replaceable_program(p);
    log_info("AutoUpdate: Bắt đầu tải file cập nhật từ " + download_url + " về " +
             path_text(p.temp_exe) + " (work_dir=" + path_text(p.work_dir) + ")...");

    long long downloaded = 0;
    try {
        downloaded = download_release(download_url, p.temp_exe, on_progress);
    } catch (const std::exception& e) {
        log_error("AutoUpdate: Lỗi tải file cập nhật: " + std::string(e.what()));
        throw;
    }
    log_info("AutoUpdate: Đã tải xong " + std::to_string(downloaded) + " bytes. Kiểm tra file...");

    std::error_code ec;
    const auto size = fs::file_size(p.temp_exe, ec);
    if (ec || size < static_cast<std::uintmax_t>(kMinimumReleaseSize)) {
        const std::string message = "File tải về không hoàn chỉnh (kích thước " +
                                    std::to_string(downloaded) + " bytes) hoặc bị lỗi kết nối.";
        log_error("AutoUpdate: " + message);
        fail(message);
    }

    check_authenticity(download_url, p.temp_exe);

    if (platform::os() == platform::Os::windows) install_on_windows(p);

    if (platform::os() == platform::Os::macos &&
        (starts_as_zip(p.temp_exe) || url_names_zip(download_url))) {
        const auto bundle = find_app_bundle(p);
        if (!bundle) {
            fs::remove(p.temp_exe, ec);
            const std::string message =
                "Bản cập nhật dạng ZIP chỉ cài được khi Vexaro chạy từ một gói ứng dụng .app (đang "
                "chạy: " +
                path_text(p.current_exe) + ").";
            log_error("AutoUpdate: " + message);
            fail(message);
        }
        if (!is_writable_directory(bundle->bundle.parent_path())) {
            fs::remove(p.temp_exe, ec);
            const std::string message = "Không có quyền ghi vào thư mục " +
                                        path_text(bundle->bundle.parent_path()) +
                                        " để thay ứng dụng bằng bản mới.";
            log_error("AutoUpdate: " + message);
            fail(message);
        }
        install_with_shell(p, make_bundle_shell_script(p, *bundle));
    }
    install_with_shell(p, make_shell_script(p));
}

}  // namespace vexaro
