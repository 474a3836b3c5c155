// The hand-over: the script that puts a checked release in place, started as this process ends.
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

using std::chrono::milliseconds;
using std::chrono::seconds;

fs::path executable_path() {
    if (auto path = update_executable_seam.get()) return *path;
    return platform::executable_path();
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

// Step one of an update: every path, from one look at the clock.
UpdatePaths current_update_paths(platform::Os os) {
    const fs::path exe = executable_path();
    if (exe.empty()) fail("Không xác định được đường dẫn của chương trình đang chạy.");
    const long long now =
        std::chrono::duration_cast<seconds>(platform::now().time_since_epoch()).count();
    return make_update_paths(exe, os == platform::Os::windows,
                             is_writable_directory(exe.parent_path()), platform::temp_directory(),
                             now);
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

[[noreturn]] void install_release(platform::Os os, const UpdatePaths& p,
                                  const std::string& download_url) {
    std::error_code ec;
    if (os == platform::Os::windows) install_on_windows(p);

    if (os == platform::Os::macos && (starts_as_zip(p.temp_exe) || url_names_zip(download_url))) {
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

}  // namespace vexaro::update_detail
