// The health check of the files: the sign-in, permissions, the tool server's answer, Vexaro's own
// files and the backups.
#include "ops/doctor_checks.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "codex/backup_history.h"
#include "codex/config_parser.h"
#include "codex/credentials_store.h"
#include "codex/detect.h"
#include "codex/toml_document.h"
#include "common/guarded_write.h"
#include "common/settings.h"
#include "common/text.h"
#include "official/official_auth.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"
#include "profiles/remote_config.h"

namespace vexaro::doctor_detail {

namespace fs = std::filesystem;

namespace {

// Tells a ChatGPT sign-in from other contents by shape: one of the two tokens must be a non-empty
// string with a dot in it, as a JWT's parts are joined by dots. Nothing is decoded or verified, so
// true means "looks like a JWT".
bool has_jwt_tokens(const Json& doc) {
    // The order matters: the member is looked up after it is known to exist, and read as an object
    // after its kind is known.
    if (!doc.is_object() || !doc.contains("tokens") || !doc["tokens"].is_object()) return false;
    for (const char* key : {"id_token", "access_token"}) {
        const auto token = text_member(doc["tokens"], key);
        // Either token is enough, so a file that has lost one of them still counts as a sign-in.
        if (!token.empty() && contains(token, ".")) return true;
    }
    return false;
}

}  // namespace

// Formats a file time as local date and time followed by its age in brackets. check_tool_server
// uses it for the cached list and check_backups for the newest copy.
std::string when_text(fs::file_time_type t) {
    const auto sys =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t));
    const std::time_t tt = std::chrono::system_clock::to_time_t(sys);
    std::string text;
    try {
        text = fmt::format("{:%d/%m/%Y %H:%M}", fmt::localtime(tt));
    } catch (const std::exception&) {
        // A time that cannot be turned into a local date must not end the health check; the age is
        // still added after the question mark.
        text = "?";
    }
    // The cast drops the seconds: 119 seconds count as 1 minute.
    const auto age = std::chrono::duration_cast<std::chrono::minutes>(platform::now() - sys);
    const auto minutes = age.count();
    // Also takes negative ages, so a file stamped in the future reads as just written.
    if (minutes < 1) return text + " (vừa xong)";
    if (minutes < 60) return text + " (" + std::to_string(minutes) + " phút trước)";
    // Hours are used up to two full days, and division rounds down: 150 minutes give 2 hours, 2879
    // give 47 hours, and 2880 is the first value shown in days, as 2.
    if (minutes < 48 * 60) return text + " (" + std::to_string(minutes / 60) + " giờ trước)";
    return text + " (" + std::to_string(minutes / (24 * 60)) + " ngày trước)";
}

bool on_windows() { return platform::os() == platform::Os::windows; }

// Builds the icacls command as text for the advice; nothing is run here. It drops inherited
// entries and grants full control to the user, SYSTEM and Administrators. The last two are given
// as SIDs because their names vary with the Windows language. For a folder, (OI)(CI) passes the
// grant on to files and subfolders. %USERNAME% is expanded by cmd, which is why the callers'
// advice says to run it there.
std::string icacls_private(const fs::path& path, bool folder) {
    const std::string full = folder ? ":(OI)(CI)F" : ":F";
    return "icacls \"" + utf8_of(path) + "\" /inheritance:r /grant:r \"%USERNAME%" + full +
           "\" *S-1-5-18" + full + " *S-1-5-32-544" + full;
}

// Adds one item on who can read a file that holds secrets. The id names the item, shown is the
// file's name in the messages, and holds says what would be exposed.
void check_owner_only(Report& r, const std::string& id, const fs::path& path,
                      const std::string& shown, const std::string& holds) {
    // Three answers are possible: no value when the platform cannot tell, which is reported as ok
    // with a remark, then true, and false, which leads to one of the warnings.
    const auto owner_only = platform::is_owner_only(path);
    const auto quoted = "\"" + utf8_of(path) + "\"";
    if (!owner_only) {
        r.add(id, CheckLevel::ok,
              "Quyền truy cập " + shown + " do hệ thống quản lý (ACL), không kiểm tra ở đây.");
    } else if (*owner_only) {
        r.add(id, CheckLevel::ok, shown + " chỉ chủ tài khoản đọc được.");
    } else if (platform::is_owned_by_current_user(path) == false) {
        // Left by a run under sudo (or as Administrator), most likely: its
        // owner reads it whatever the permissions say.
        if (on_windows()) {
            // takeown is placed before icacls, because the user has to own the file before its
            // permissions can be changed reliably.
            r.add(id, CheckLevel::warning,
                  shown +
                      " thuộc về một người dùng khác trên máy (có thể do chạy với quyền "
                      "Administrator), mà file giữ " +
                      holds + ".",
                  "Chạy trong cmd: takeown /f " + quoted + " rồi " + icacls_private(path, false) +
                      ".");
            return;
        }
        // chown comes first for the same reason: chmod is refused to anyone but the owner or root.
        r.add(id, CheckLevel::warning,
              shown +
                  " thuộc về một người dùng khác trên máy (có thể do chạy bằng sudo), mà file "
                  "giữ " +
                  holds + ".",
              "Chạy sudo chown \"$USER\" " + quoted + " rồi chmod 600 " + quoted + ".");
    } else {
        // Reached when the ownership test did not answer false, so the advice changes permissions
        // alone and leaves out the ownership step.
        r.add(id, CheckLevel::warning,
              shown + " đang cho người dùng khác trên máy đọc được, mà file giữ " + holds + ".",
              on_windows() ? "Chạy trong cmd: " + icacls_private(path, false) + "."
                           : "Chạy chmod 600 " + quoted + ".");
    }
}

// Adds auth.file, then auth.permissions and auth.identity when there is something to examine. An
// unreadable or absent file gives the first item alone, invalid JSON the first two.
// official_active matters when the file is missing: its absence is a warning just for the ChatGPT
// sign-in.
void check_auth(Report& r, AuthStoreMode mode, bool official_active) {
    const auto path = locations().AUTH_PATH;
    std::optional<std::string> bytes;
    try {
        bytes = read_existing_file(path);
    } catch (const std::exception& e) {
        r.add("auth.file", CheckLevel::fault, std::string("Không đọc được auth.json: ") + e.what(),
              "Kiểm tra quyền đọc của file trong thư mục .codex.");
        return;
    }
    // The agent reads its sign-in from elsewhere: auth.json is not it.
    const bool elsewhere = auth_file_refusal(mode).has_value();
    // Whether a missing file is a problem depends on where the agent keeps its sign-in, so the
    // store mode is looked at before the active profile.
    if (!bytes) {
        // Tested before the general case below, whose message names the encrypted file and would
        // be wrong for the keyring.
        if (mode == AuthStoreMode::keyring) {
            r.add("auth.file", CheckLevel::ok,
                  "Không có auth.json: Codex giữ đăng nhập trong kho khóa của hệ thống.");
        } else if (elsewhere) {
            r.add("auth.file", CheckLevel::ok,
                  "Không có auth.json: Codex giữ đăng nhập đã mã hóa trong " +
                      utf8_of(secret_auth_store_path()) + ".");
        } else if (official_active) {
            r.add("auth.file", CheckLevel::warning,
                  "Chưa có auth.json: Codex chưa đăng nhập ChatGPT trên máy này.",
                  "Mở Codex và đăng nhập tài khoản ChatGPT, hoặc đổi sang một tài khoản đã lưu "
                  "trong Vexaro.");
        } else {
            r.add("auth.file", CheckLevel::ok,
                  "Chưa có auth.json (không cần khi dùng server của danh sách).");
        }
        return;
    }
    // A valid JSON value that is not an object, such as a bare number or an array, is treated like
    // a syntax error, since the lookups below need members.
    const auto doc = parse_json(*bytes);
    if (!doc || !doc->is_object()) {
        r.add("auth.file", CheckLevel::fault,
              "auth.json không phải JSON hợp lệ: Codex không đọc được đăng nhập.",
              "Đăng nhập lại trong Codex, hoặc đổi sang một tài khoản đã lưu trong Vexaro để ghi "
              "lại file.");
        // Damaged contents can still include readable tokens, so the permissions are checked here
        // too before leaving.
        check_owner_only(r, "auth.permissions", path, "auth.json", "thông tin đăng nhập");
        return;
    }
    // Not a fault, as the agent works from its other store. The checks go on, because the unused
    // file may still hold a sign-in that others could read.
    if (elsewhere) {
        r.add("auth.file", CheckLevel::warning,
              "Có auth.json nhưng Codex không đọc nó: Codex lấy đăng nhập từ " +
                  std::string(mode == AuthStoreMode::keyring ? "kho khóa của hệ thống"
                                                             : utf8_of(secret_auth_store_path())) +
                  ", nên tài khoản trong auth.json có thể không phải tài khoản Codex đang dùng.",
              "Đặt cli_auth_credentials_store = \"file\" trong config.toml, khởi động lại Codex "
              "và đăng nhập lại, hoặc xóa auth.json.");
    } else {
        r.add("auth.file", CheckLevel::ok, "Đọc được auth.json (JSON hợp lệ).");
    }
    check_owner_only(r, "auth.permissions", path, "auth.json", "thông tin đăng nhập");

    // Tokens win over a key: a file with both is reported as a ChatGPT sign-in.
    if (has_jwt_tokens(*doc)) {
        // The pair comes as email then name, while the message prints the name first. The function
        // takes the raw bytes, not the document parsed above.
        const auto [email, name] = OfficialAuthManager::extract_jwt_info(*bytes);
        r.add("auth.identity", CheckLevel::ok,
              "auth.json đang giữ đăng nhập ChatGPT của " + name + " (" + email + ").");
    } else if (!text_member(*doc, "OPENAI_API_KEY").empty()) {
        r.add("auth.identity", CheckLevel::ok,
              "auth.json giữ một API key (đăng nhập bằng key), không phải tài khoản ChatGPT.");
    } else {
        r.add("auth.identity", CheckLevel::warning,
              "auth.json không có token đăng nhập ChatGPT nào.",
              "Mở Codex và đăng nhập lại tài khoản ChatGPT.");
    }
}

// Adds one auth.store item for the mode given. An unset mode is reported like "file"; the modes
// that may bypass auth.json warn, and an unrecognized value is a fault because the agent would not
// start.
void check_store_mode(Report& r, AuthStoreMode mode) {
    switch (mode) {
        case AuthStoreMode::unset:
        case AuthStoreMode::file:
            r.add("auth.store", CheckLevel::ok,
                  "Codex lưu đăng nhập trong " + auth_store_label(mode) + ".");
            return;
        case AuthStoreMode::keyring:
        case AuthStoreMode::automatic:
            // Automatic mode splits in two. With a refusal the encrypted store is known to be in
            // use, so the message says so definitely; without one it falls through to the wording
            // shared with the keyring, which says "may".
            if (mode == AuthStoreMode::automatic && auth_file_refusal(mode)) {
                r.add("auth.store", CheckLevel::warning,
                      "Codex lưu đăng nhập đã mã hóa trong " + utf8_of(secret_auth_store_path()) +
                          " (cli_auth_credentials_store = \"auto\", khóa trong kho khóa của hệ "
                          "thống) và không đọc auth.json, nên Vexaro từ chối lưu, đổi và khôi "
                          "phục tài khoản ChatGPT.",
                      "Đặt cli_auth_credentials_store = \"file\" trong config.toml, khởi động "
                      "lại Codex và đăng nhập lại.");
                return;
            }
            r.add("auth.store", CheckLevel::warning,
                  "Codex có thể lưu đăng nhập trong " + auth_store_label(mode) +
                      ": khi đó Codex không đọc auth.json, nên lưu và đổi tài khoản ChatGPT trong "
                      "Vexaro không có tác dụng.",
                  "Đặt cli_auth_credentials_store = \"file\" trong config.toml, khởi động lại "
                  "Codex và đăng nhập lại.");
            return;
        case AuthStoreMode::other:
            r.add("auth.store", CheckLevel::fault,
                  "cli_auth_credentials_store trong config.toml không phải \"file\", \"keyring\" "
                  "hay \"auto\": Codex không đọc được file và sẽ không khởi động.",
                  "Đặt cli_auth_credentials_store = \"file\" (hoặc xóa dòng đó).");
            return;
    }
}

// Reports where the profile list came from. Only an answer from the server is ok; a cached list
// and no list at all are both warnings, never faults, because the program can go on with what
// remains.
void check_tool_server(Report& r, const CatalogueFetch& fetch) {
    if (fetch.source == CatalogueFetch::Source::server) {
        std::size_t count = 0;
        // The count stays 0 when the servers member is missing or is not an object, so an odd
        // answer is still reported without failing.
        if (fetch.catalogue.contains("servers") && fetch.catalogue["servers"].is_object()) {
            count = fetch.catalogue["servers"].size();
        }
        r.add("vexaro.tool_server", CheckLevel::ok,
              "Máy chủ công cụ trả lời qua HTTPS (chứng chỉ hợp lệ): danh sách có " +
                  std::to_string(count) + " profile.");
        return;
    }
    // An empty failure text means that no request failed, which is explained as having no server
    // address.
    const auto why = fetch.server_failure.empty() ? std::string("chưa có địa chỉ máy chủ")
                                                  : fetch.server_failure;
    std::string message = "Không lấy được danh sách server từ máy chủ công cụ (" + why + "). ";
    if (fetch.source == CatalogueFetch::Source::cache) {
        // The error code form does not throw. If the cache file cannot be examined, the message
        // ends without a time.
        std::error_code ec;
        const auto t = fs::last_write_time(locations().REMOTE_CONFIG_CACHE, ec);
        message += "Đang dùng bản lưu" + (ec ? std::string(".") : " lúc " + when_text(t) + ".");
    } else {
        message +=
            "Không có bản lưu dùng được: chỉ còn profile ChatGPT Gốc (chế độ Offline dự phòng).";
    }
    r.add("vexaro.tool_server", CheckLevel::warning, message,
          "Kiểm tra kết nối mạng, proxy và đồng hồ máy (chứng chỉ phụ thuộc giờ hệ thống), rồi bấm "
          "Đồng Bộ Server.");
}

// Folds the permissions of Vexaro's files and its backup folder into one item. The loop sorts what
// it finds into lists, and the lists are then turned into a single line of commands to run.
void check_own_files(Report& r) {
    const auto loc = locations();
    std::vector<std::string> open_files;
    std::vector<std::string> paths;
    std::vector<std::string> folders;        // a folder needs its search bit: chmod 700
    std::vector<std::string> foreign;        // another user's (a run under sudo): chown first
    std::vector<std::string> windows_fixes;  // icacls (and takeown) per file and folder
    // Set when the platform could not answer for at least one path. It affects the result only
    // when no path was found open.
    bool unknown = false;
    std::size_t present = 0;
    for (const auto& path : {loc.SESSION_FILE, loc.REMOTE_CONFIG_CACHE, loc.ACCOUNTS_PATH,
                             loc.SETTINGS_PATH, backup_directory()}) {
        std::error_code ec;
        // Files that do not exist yet are passed over, and so is a path whose existence cannot be
        // determined.
        if (!fs::exists(path, ec)) continue;
        ++present;
        const auto owner_only = platform::is_owner_only(path);
        if (!owner_only) {
            unknown = true;
        } else if (!*owner_only) {
            // The message shows bare file names to stay short, while the commands need the full
            // quoted path.
            open_files.push_back(utf8_of(path.filename()));
            const auto quoted = "\"" + utf8_of(path) + "\"";
            const bool folder = fs::is_directory(path, ec);
            (folder ? folders : paths).push_back(quoted);
            const bool theirs = platform::is_owned_by_current_user(path) == false;
            if (theirs) foreign.push_back(quoted);
            // Added before the icacls command of the same path, so ownership is taken first; /r
            // makes it cover a folder's contents.
            if (theirs) windows_fixes.push_back("takeown /f " + quoted + (folder ? " /r" : ""));
            windows_fixes.push_back(icacls_private(path, folder));
        }
    }
    // One open file is enough for the warning, even if others are fine or could not be judged.
    if (!open_files.empty()) {
        std::vector<std::string> fixes;
        // Ownership goes first, since the chmod commands after it need it. With one foreign file
        // "/a/f" the advice becomes: sudo chown -R "$USER" "/a/f"; chmod 600 "/a/f".
        if (!foreign.empty()) fixes.push_back("sudo chown -R \"$USER\" " + joined(foreign, " "));
        if (!paths.empty()) fixes.push_back("chmod 600 " + joined(paths, " "));
        if (!folders.empty()) fixes.push_back("chmod 700 " + joined(folders, " "));
        // cmd runs one command after another with " & ".
        if (on_windows()) fixes = {"trong cmd: " + joined(windows_fixes, " & ")};
        r.add("vexaro.file_permissions", CheckLevel::warning,
              "Các file của Vexaro đang cho người dùng khác trên máy đọc được: " +
                  joined(open_files) +
                  " (chúng giữ phiên đăng nhập, key và bản sao đăng nhập ChatGPT).",
              "Chạy " + joined(fixes, "; ") + ".");
    } else if (present == 0) {
        r.add("vexaro.file_permissions", CheckLevel::ok, "Vexaro chưa lưu file riêng nào.");
    } else if (unknown) {
        r.add(
            "vexaro.file_permissions", CheckLevel::ok,
            "Quyền truy cập các file của Vexaro do hệ thống quản lý (ACL), không kiểm tra ở đây.");
    } else {
        r.add("vexaro.file_permissions", CheckLevel::ok,
              "Các file của Vexaro chỉ chủ tài khoản đọc được.");
    }
}

// Counts the backups and names the newest. Failing to list them is a warning, since the agent
// itself does not depend on them.
void check_backups(Report& r) {
    std::vector<BackupEntry> copies;
    try {
        copies = list_backups();
    } catch (const std::exception& e) {
        r.add("vexaro.backups", CheckLevel::warning, e.what(),
              "Kiểm tra quyền của thư mục " + utf8_of(backup_directory()) + ".");
        return;
    }
    // Must come before front() below, which needs at least one entry.
    if (copies.empty()) {
        r.add("vexaro.backups", CheckLevel::ok, "Chưa có bản sao lưu nào.");
        return;
    }
    // Config copies are counted and the rest are taken to be auth.json copies: 5 in all with 3 for
    // config.toml leaves 2.
    const auto configs = std::count_if(copies.begin(), copies.end(), [](const BackupEntry& e) {
        return e.kind == BackupKind::config;
    });
    // The history lists newest first.
    const auto& newest = copies.front();
    // The entry's time is on the system clock, so it is converted to the file clock that when_text
    // expects.
    r.add("vexaro.backups", CheckLevel::ok,
          std::to_string(copies.size()) + " bản sao lưu (config.toml: " + std::to_string(configs) +
              ", auth.json: " + std::to_string(copies.size() - configs) +
              "); mới nhất: " + utf8_of(newest.path.filename()) + ", " +
              when_text(std::chrono::file_clock::from_sys(newest.time)) + ".");
}

}  // namespace vexaro::doctor_detail
