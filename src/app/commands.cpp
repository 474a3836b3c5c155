#include "app/commands.h"

#include "app/command_support.h"

#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <set>

#include "account/session.h"
#include "app/cli_menu.h"
#include "app/commands_backups.h"
#include "app/completion.h"
#include "app/doctor_command.h"
#include "codex/config_parser.h"
#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "common/text.h"
#include "official/official_auth.h"
#include "ops/account_actions.h"
#include "ops/active_profile.h"
#include "platform/platform.h"
#include "profiles/probe.h"
#include "profiles/remote_config.h"

namespace vexaro {

namespace commands {

Parsed parse(const std::vector<std::string>& args, std::size_t from,
             const std::set<std::string>& allowed, std::size_t min_words, std::size_t max_words) {
    Parsed p;
    for (std::size_t i = from; i < args.size(); ++i) {
        const auto& a = args[i];
        // A lone "-" is a word: it names standard input.
        if (a.size() > 1 && a[0] == '-') {
            if (!allowed.count(a)) throw UsageError{"Tùy chọn không hợp lệ: " + a};
            p.options.insert(a);
        } else {
            p.words.push_back(a);
        }
    }
    if (p.words.size() < min_words) throw UsageError{"Thiếu tham số."};
    if (p.words.size() > max_words) throw UsageError{"Thừa tham số: " + p.words[max_words]};
    return p;
}

std::string or_default(const std::string& s) { return s.empty() ? "default" : s; }

void print_json(std::ostream& out, const Json& doc) { out << dump_pretty(doc) << std::endl; }

std::optional<std::string> read_secret(LineInput& in, std::ostream& err,
                                       const std::string& prompt) {
    if (platform::stdin_is_terminal()) err << prompt << std::flush;
    return in.read_line(/*echo=*/false);
}

}  // namespace commands

using namespace commands;

namespace {

// --- completion and its hidden helper ----------------------------------------------

int cmd_completion(const Parsed& p, std::ostream& out) {
    const auto script = completion_script(p.words[0]);
    if (!script)
        throw UsageError{"Shell không được hỗ trợ: " + p.words[0] +
                         " (bash, zsh, fish, powershell)"};
    out << *script << std::flush;
    return kCommandDone;
}

int cmd_complete(const Parsed& p, std::ostream& out) {
    for (const auto& w : completion_words(p.words[0])) out << w << "\n";
    out << std::flush;
    return kCommandDone;
}

// Sends the core's own console notes (written to standard output) to
// standard error for the length of a command: standard output carries the
// result alone, so a --json document stays one document.
class StdoutToStderr {
  public:
    StdoutToStderr() : saved_(std::cout.rdbuf(std::cerr.rdbuf())) {}
    ~StdoutToStderr() { std::cout.rdbuf(saved_); }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;
    std::streambuf* saved() const { return saved_; }

  private:
    std::streambuf* saved_;
};

}  // namespace

std::string command_usage() {
    return "Cách dùng: vexaro LỆNH [THAM SỐ]   (không tham số: mở giao diện Desktop;\n"
           "          --gui/-g, --web/-w, --cli/-c, --status/-s như trước)\n"
           "Lệnh:\n"
           "  status [--json]                      Profile đang dùng và tài khoản\n"
           "  list [--json]                        Danh sách profile\n"
           "  switch ID                            Chuyển sang profile ID\n"
           "  probe [ID…] [--json]                 Kiểm tra ping server\n"
           "  key set [KEY|-]                      Lưu API Key (không có KEY hoặc \"-\": đọc từ "
           "đầu vào chuẩn)\n"
           "  key test [--json]                    Kiểm tra API Key đang dùng\n"
           "  login USER [--password-stdin]        Đăng nhập tài khoản Zentavo\n"
           "  logout                               Đăng xuất và reset cấu hình Codex\n"
           "  accounts list [--json]               Các tài khoản ChatGPT đã lưu\n"
           "  accounts save [NAME]                 Lưu tài khoản ChatGPT đang đăng nhập\n"
           "  accounts swap ID                     Chuyển sang tài khoản ChatGPT đã lưu\n"
           "  backups list [--json]                Lịch sử sao lưu config.toml và auth.json\n"
           "  backups restore N                    Khôi phục bản sao lưu số N (1 = mới nhất)\n"
           "  doctor [--json]                      Kiểm tra cấu hình, đăng nhập và kết nối\n"
           "  completion bash|zsh|fish|powershell  In script tự hoàn thành lệnh\n"
           "  help, --help                         In hướng dẫn này\n"
           "  --version                            In phiên bản\n"
           "Mã thoát: 0 thành công, 1 thất bại hoặc bị từ chối, 2 sai cú pháp.\n";
}

bool is_command_argument(const std::string& first) {
    return first == "--help" || first == "--version" || (!first.empty() && first[0] != '-');
}

int run_command(const std::vector<std::string>& args, LineInput& in, std::ostream& out,
                std::ostream& err) {
    const std::string name = args.empty() ? "" : to_lower_unicode(args[0]);
    try {
        if (name == "help" || name == "--help") {
            parse(args, 1, {}, 0, 0);
            out << command_usage() << std::flush;
            return kCommandDone;
        }
        if (name == "--version") {
            parse(args, 1, {}, 0, 0);
            out << "Vexaro " << CLIENT_VERSION << std::endl;
            return kCommandDone;
        }
        if (name == "status") return cmd_status(parse(args, 1, {"--json"}, 0, 0), out);
        if (name == "list") return cmd_list(parse(args, 1, {"--json"}, 0, 0), out);
        if (name == "switch") return cmd_switch(parse(args, 1, {}, 1, 1), out);
        if (name == "probe") return cmd_probe(parse(args, 1, {"--json"}, 0, 1000), out);
        if (name == "key") return cmd_key(args, in, out, err);
        if (name == "login")
            return cmd_login(parse(args, 1, {"--password-stdin"}, 1, 1), in, out, err);
        if (name == "logout") return (parse(args, 1, {}, 0, 0), cmd_logout(out));
        if (name == "accounts") return cmd_accounts(args, out);
        if (name == "doctor")
            return run_doctor_command(parse(args, 1, {"--json"}, 0, 0).has("--json"), out);
        if (name == "backups") return run_backups_command(args, out, err);
        if (name == "completion") return cmd_completion(parse(args, 1, {}, 1, 1), out);
        if (name == "__complete") return cmd_complete(parse(args, 1, {}, 1, 1), out);
        err << "Lệnh không hợp lệ: " << (args.empty() ? "" : args[0]) << "\n"
            << command_usage() << std::flush;
        return kCommandUsage;
    } catch (const UsageError& e) {
        err << e.message << "\nXem: vexaro help" << std::endl;
        return kCommandUsage;
    } catch (const Refused& e) {
        err << e.message << std::endl;
        return kCommandFailed;
    } catch (const std::exception& e) {
        err << e.what() << std::endl;
        return kCommandFailed;
    } catch (...) {
        err << "Lỗi không xác định." << std::endl;
        return kCommandFailed;
    }
}

int run_command_on_console(const std::vector<std::string>& args) {
    StdoutToStderr redirect;
    std::ostream out(redirect.saved());
    ConsoleInput input;
    const int status = run_command(args, input, out, std::cerr);
    out.flush();
    return status;
}

}  // namespace vexaro
