// The health check of the agent: its command line and the environment it runs in.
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

// Gives the first line that is not blank, trimmed and cut by utf8_prefix with a limit of 120, or
// "" when there is none: "\n  abc \nxyz" gives "abc". A line that is not valid UTF-8 is replaced
// by a fixed phrase, so raw bytes from another program do not reach the report.
std::string first_line(std::string_view output) {
    // Must stay a named variable: the views below point into it.
    const auto text = normalize_newlines(output);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = trim(rest.substr(0, end));
        if (!line.empty()) return is_valid_utf8(line) ? utf8_prefix(line, 120) : "(không đọc được)";
        // With no line feed left, end is npos, and end + 1 would wrap to 0. Nothing would be
        // removed and the loop would never finish, so it stops here.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return "";
}

// A variable set to an empty value counts as not set.
std::optional<std::string> set_env(const char* name) {
    auto value = platform::env(name);
    if (value && !value->empty()) return value;
    return std::nullopt;
}

// Whether Vexaro itself may have left this name in the agent's folder: its
// own files, the configuration that `--status` and a switch write, the
// lock, and the temporaries of its writes.
bool written_by_vexaro(const std::string& name) {
    const auto loc = locations();
    for (const auto& own : {loc.CONFIG_PATH, loc.CONFIG_BACKUP, loc.ACCOUNTS_PATH, loc.SESSION_FILE,
                            loc.REMOTE_CONFIG_CACHE, loc.SETTINGS_PATH, backup_directory()}) {
        // Only the file name is compared, as the caller passes bare names from one folder.
        if (name == utf8_of(own.filename())) return true;
    }
    // A temporary needs both the leading dot and the ".tmp-" part: ".a.tmp-1" counts as Vexaro's,
    // "a.tmp-1" does not.
    return name == ".vexaro_config.lock" || name == "vexaro_settings.json.damaged" ||
           (name.starts_with(".") && name.find(".tmp-") != std::string::npos);
}

// Whether the agent has used the folder: it holds the agent's sign-in, its
// sessions and history, or anything else Vexaro never writes. A folder
// that merely exists proves nothing: Vexaro makes it for its own files.
bool agent_has_used(const fs::path& dir) {
    std::error_code ec;
    // One foreign entry is enough to answer yes. The error code keeps the walk from throwing: a
    // folder that is missing or cannot be listed ends the loop and answers no.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!written_by_vexaro(utf8_of(it->path().filename()))) return true;
    }
    return false;
}

}  // namespace

// Adds exactly one agent.cli finding whichever way the command ends: an exception means it could
// not be started, an empty result that it ran past the limit, and otherwise the exit code decides.
// None of these is a fault, because the Codex app works without the command.
void check_agent_cli(Report& r, std::chrono::milliseconds limit) {
    std::optional<platform::ProcessResult> result;
    try {
        result = platform::run_process_limited({"codex", "--version"}, limit);
    } catch (const std::exception&) {
        r.add("agent.cli", CheckLevel::warning,
              "Không tìm thấy lệnh codex trên PATH. Ứng dụng Codex vẫn dùng được; chỉ codex trong "
              "terminal là không có.",
              "Nếu cần dùng Codex trong terminal, cài bằng: npm install -g @openai/codex");
        return;
    }
    // Rounded up to whole seconds: 5000 ms gives 5, 1500 ms gives 2, and 200 ms gives 1 rather
    // than 0.
    const auto seconds = std::to_string((limit.count() + 999) / 1000);
    if (!result) {
        r.add("agent.cli", CheckLevel::warning,
              "Lệnh codex --version không trả lời sau " + seconds + " giây và đã bị dừng.",
              "Chạy thử codex --version trong terminal; cài lại Codex CLI nếu lệnh bị treo.");
        return;
    }
    // Taken before the exit code is looked at, because a failed run may explain itself there. It
    // can be empty, and both messages below allow for that.
    const auto line = first_line(result->output);
    if (result->exit_code != 0) {
        r.add("agent.cli", CheckLevel::warning,
              "Lệnh codex --version lỗi (mã thoát " + std::to_string(result->exit_code) + ")" +
                  (line.empty() ? "." : ": " + line),
              "Cài lại Codex CLI: npm install -g @openai/codex");
        return;
    }
    r.add("agent.cli", CheckLevel::ok,
          "Codex CLI: " + (line.empty() ? std::string("(không rõ phiên bản)") : line) + ".");
}

// Three separate questions, each adding one finding whether the answer is good or bad, so a script
// finds all three ids in every report.
void check_environment(Report& r) {
    if (const auto home = set_env("CODEX_HOME")) {
        std::error_code ec;
        // The test uses the folder Vexaro itself resolved, while the messages show the variable as
        // the user typed it.
        const auto dir = locations().CONFIG_DIR;
        // Must come before agent_has_used, which also answers no for a missing folder and would
        // lead to the wrong advice. For this test to work, nothing earlier in the run may create
        // the folder.
        if (!fs::is_directory(dir, ec)) {
            r.add("agent.codex_home", CheckLevel::warning,
                  "CODEX_HOME = " + *home +
                      " nhưng thư mục này không tồn tại: Codex sẽ không tìm thấy cấu hình.",
                  "Tạo thư mục đó, hoặc bỏ biến CODEX_HOME để dùng ~/.codex.");
        } else if (!agent_has_used(dir)) {
            r.add("agent.codex_home", CheckLevel::warning,
                  "CODEX_HOME = " + *home +
                      " nhưng Codex chưa từng dùng thư mục này: không có đăng nhập, phiên làm "
                      "việc hay lịch sử nào của Codex, chỉ có file do Vexaro tạo. Có thể đường "
                      "dẫn bị gõ sai.",
                  "Kiểm tra lại CODEX_HOME (Codex và Vexaro phải cùng dùng một thư mục), hoặc bỏ "
                  "biến này để dùng ~/.codex.");
        } else {
            r.add("agent.codex_home", CheckLevel::ok,
                  "CODEX_HOME = " + *home +
                      ": Codex và Vexaro cùng dùng thư mục này thay cho ~/.codex.");
        }
    } else {
        r.add("agent.codex_home", CheckLevel::ok, "CODEX_HOME không đặt: Codex dùng ~/.codex.");
    }

    // The key's value is a secret: only whether it is set is ever shown.
    if (set_env("OPENAI_API_KEY")) {
        r.add("agent.api_key", CheckLevel::warning,
              "Biến môi trường OPENAI_API_KEY đang được đặt (giá trị được ẩn): Codex có thể dùng "
              "key này thay cho "
              "đăng nhập ChatGPT hay key của profile.",
              "Nếu không cố ý, hãy bỏ biến OPENAI_API_KEY rồi khởi động lại Codex.");
    } else {
        r.add("agent.api_key", CheckLevel::ok, "Biến môi trường OPENAI_API_KEY không đặt.");
    }

    // Proxy addresses may carry a user and password, so only names are shown.
    std::vector<std::string> proxies;
    for (const auto& [upper, lower] :
         {std::pair{"HTTPS_PROXY", "https_proxy"}, std::pair{"HTTP_PROXY", "http_proxy"},
          std::pair{"ALL_PROXY", "all_proxy"}, std::pair{"NO_PROXY", "no_proxy"}}) {
        const auto upper_value = set_env(upper);
        const auto lower_value = set_env(lower);
        // With one value under both names only the upper-case name is listed; with two different
        // values both are. If only the lower-case one is set, it differs from the empty upper
        // value and is listed alone.
        if (upper_value) proxies.push_back(upper);
        // Where names ignore case both lookups find the one variable.
        if (lower_value && lower_value != upper_value) proxies.push_back(lower);
    }
    if (proxies.empty()) {
        r.add("agent.proxy", CheckLevel::ok,
              "Không có biến proxy nào (HTTP(S)_PROXY, ALL_PROXY, NO_PROXY).");
    } else {
        // Any one of the names is enough for the warning, NO_PROXY included. It is not a fault,
        // since a proxy may well be intended and nothing here tries whether it works.
        r.add(
            "agent.proxy", CheckLevel::warning,
            "Đang đặt biến proxy: " + joined(proxies) +
                ". Codex (và Vexaro) sẽ đi qua proxy này; proxy sai làm Codex không kết nối được.",
            "Nếu Codex báo lỗi mạng, thử bỏ các biến này rồi khởi động lại Codex.");
    }
}

}  // namespace vexaro::doctor_detail
