#include "app/commands.h"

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

namespace {

// A command line that does not fit the command: reported with exit status 2.
struct UsageError {
    std::string message;
};

// A refusal whose text is already the one the other front ends show.
struct Refused {
    std::string message;
};

// The words and the options of one command, checked against what it accepts.
struct Parsed {
    std::vector<std::string> words;
    std::set<std::string> options;
    bool has(const std::string& option) const { return options.count(option) != 0; }
};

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

// A secret read from standard input: without echo on a terminal (after the
// prompt on err), as a plain line from a pipe.
std::optional<std::string> read_secret(LineInput& in, std::ostream& err,
                                       const std::string& prompt) {
    if (platform::stdin_is_terminal()) err << prompt << std::flush;
    return in.read_line(/*echo=*/false);
}

// --- status, list -----------------------------------------------------------

int cmd_status(const Parsed& p, std::ostream& out) {
    const auto cfg = parse_codex_config();
    const auto eff = RemoteConfigManager::fetch_effective_profiles();
    const auto active = summarize_active_profile(eff, cfg);
    const auto& id = active.id;
    const Profile* profile = active.profile ? &*active.profile : nullptr;
    const auto session = ZentavoSession::load();
    const std::optional<OfficialAccount>& account = active.account;

    const bool logged_in = truthy_member(session, "logged_in");
    if (p.has("--json")) {
        Json doc = Json::object();
        doc["id"] = id;
        doc["name"] = profile ? Json(profile_text(*profile, "name")) : Json(nullptr);
        doc["model"] = cfg.model;
        doc["model_provider"] = cfg.model_provider;
        doc["endpoint"] = cfg.base_url;
        doc["is_official"] = cfg.is_official;
        doc["notice"] = eff.notice;
        Json s = Json::object();
        s["logged_in"] = logged_in;
        s["username"] = text_member(session, "username");
        s["role_name"] = text_member(session, "role_name");
        s["quota"] = int_member(session, "quota", 0);
        doc["session"] = s;
        if (account) {
            doc["official_account"] = {{"id", text_member(*account, "id")},
                                       {"name", text_member(*account, "name")},
                                       {"email", text_member(*account, "email")}};
        } else {
            doc["official_account"] = nullptr;
        }
        print_json(out, doc);
        return kCommandDone;
    }
    std::string name;
    if (profile) {
        name = profile_text(*profile, "name");
    } else if (id == "custom") {
        name = "Cấu hình tùy chỉnh, không thuộc danh sách server";
    } else {
        name = "không có trong danh sách server";
    }
    out << "Profile hiện tại: " << id << " (" << name << ")\n";
    out << "Model: "
        // As the console menu: official shows the file's model only.
        << or_default(!cfg.model.empty() || !profile || id == "official"
                          ? cfg.model
                          : profile_text(*profile, "model"))
        << "\n";
    if (!cfg.base_url.empty()) out << "Endpoint: " << cfg.base_url << "\n";
    if (account) {
        out << "Tài khoản ChatGPT: " << text_member(*account, "name");
        const auto email = text_member(*account, "email");
        if (!email.empty()) out << " <" << email << ">";
        out << "\n";
    }
    if (logged_in) {
        out << "Zentavo: " << session_summary(session) << "\n";
    } else {
        out << "Zentavo: Chưa đăng nhập (dùng key mặc định)\n";
    }
    if (!eff.notice.empty()) out << "Thông báo: " << eff.notice << "\n";
    out << std::flush;
    return kCommandDone;
}

int cmd_list(const Parsed& p, std::ostream& out) {
    const auto eff = RemoteConfigManager::fetch_effective_profiles();
    const auto active = detect_current_profile(eff);
    if (p.has("--json")) {
        Json doc = Json::object();
        doc["active"] = active;
        doc["notice"] = eff.notice;
        Json list = Json::array();
        for (const auto& [id, prof] : eff.profiles.items()) {
            // Never the api_key: the document may well end up in a script's log.
            list.push_back({{"id", id},
                            {"name", profile_text(prof, "name")},
                            {"endpoint", profile_text(prof, "endpoint")},
                            {"model", profile_text(prof, "model")},
                            {"enabled", profile_enabled(prof)},
                            {"is_allowed", profile_allowed(prof)},
                            {"active", id == active}});
        }
        doc["profiles"] = list;
        print_json(out, doc);
        return kCommandDone;
    }
    std::size_t width = 0;
    for (const auto& [id, prof] : eff.profiles.items()) width = std::max(width, utf8_length(id));
    for (const auto& [id, prof] : eff.profiles.items()) {
        out << (id == active ? "* " : "  ") << pad_to_width(id, width) << "  "
            << profile_text(prof, "name");
        if (!profile_enabled(prof)) {
            out << " [BẢO TRÌ]";
        } else if (!profile_allowed(prof)) {
            out << " [CẦN VIP/ADMIN]";
        }
        out << "\n";
    }
    out << std::flush;
    return kCommandDone;
}

// --- switch, probe ------------------------------------------------------------

int cmd_switch(const Parsed& p, std::ostream& out) {
    const auto& id = p.words[0];
    const auto eff = RemoteConfigManager::fetch_effective_profiles();
    try {
        switch_profile(eff, id, /*auto_restart=*/true);
    } catch (const std::exception& e) {
        throw Refused{e.what()};
    }
    const Profile* prof = eff.find(id);
    out << "✅ ĐÃ CHUYỂN SANG: " << (prof ? profile_text(*prof, "name") : id) << std::endl;
    return kCommandDone;
}

int cmd_probe(const Parsed& p, std::ostream& out) {
    const auto eff = RemoteConfigManager::fetch_effective_profiles();
    std::vector<std::string> ids = p.words;
    if (ids.empty()) {
        for (const auto& [id, prof] : eff.profiles.items()) ids.push_back(id);
    }
    bool all_ok = true;
    Json results = Json::array();
    for (const auto& id : ids) {
        const Profile* prof = eff.find(id);
        const auto name = prof ? profile_text(*prof, "name") : id;
        const auto r = ping_endpoint(eff, id);
        all_ok = all_ok && r.ok;
        if (p.has("--json")) {
            results.push_back({{"id", id}, {"name", name}, {"ok", r.ok}, {"status", r.status}});
        } else {
            out << "  " << pad_to_width(name, 35) << " : " << r.status << std::endl;
        }
    }
    if (p.has("--json")) print_json(out, {{"results", results}});
    return all_ok ? kCommandDone : kCommandFailed;
}

// --- key ------------------------------------------------------------------------

int cmd_key(const std::vector<std::string>& args, LineInput& in, std::ostream& out,
            std::ostream& err) {
    const std::string sub = args.size() > 1 ? args[1] : "";
    if (sub == "set") {
        const auto p = parse(args, 2, {}, 0, 1);
        std::string key;
        if (p.words.empty() || p.words[0] == "-") {
            const auto line = read_secret(in, err, "Nhập API Key Zentavo (sk-...): ");
            if (!line) throw UsageError{"Không đọc được API Key từ đầu vào chuẩn."};
            key = trim(*line);
        } else {
            key = trim(p.words[0]);
        }
        // A script with an empty pipe must not wipe the saved key.
        if (key.empty()) throw Refused{"Key rỗng"};
        if (save_manual_key(key)) {
            out << "✅ Đã lưu Key và tự động đồng bộ ngay vào config.toml của Codex!" << std::endl;
        } else {
            out << "✅ Đã lưu Key thành công!" << std::endl;
        }
        return kCommandDone;
    }
    if (sub == "test") {
        const auto p = parse(args, 2, {"--json"}, 0, 0);
        auto key = trim(ZentavoSession::get_effective_key());
        if (key.empty()) key = trim(parse_codex_config().api_key);
        const auto r = ZentavoSession::test_api_key(key);
        if (p.has("--json")) {
            Json doc = {{"ok", r.ok}, {"status", r.status}};
            doc["count"] = r.count ? Json(*r.count) : Json(nullptr);
            doc["latency"] = r.latency ? Json(*r.latency) : Json(nullptr);
            print_json(out, doc);
            return r.ok ? kCommandDone : kCommandFailed;
        }
        if (!r.ok) throw Refused{r.status};
        out << r.status << std::endl;
        return kCommandDone;
    }
    throw UsageError{sub.empty() ? "Thiếu lệnh con: key set hoặc key test."
                                 : "Lệnh con không hợp lệ: key " + sub};
}

// --- login, logout ----------------------------------------------------------------

int cmd_login(const Parsed& p, LineInput& in, std::ostream& out, std::ostream& err) {
    const auto user = trim(p.words[0]);
    std::optional<std::string> password;
    if (p.has("--password-stdin")) {
        password = in.read_line(/*echo=*/false);
        if (!password) throw UsageError{"Không đọc được mật khẩu từ đầu vào chuẩn."};
    } else {
        // Waiting on a pipe that never brings a password would hang a script.
        if (!platform::stdin_is_terminal()) {
            throw UsageError{"Không có terminal để nhập mật khẩu; dùng --password-stdin."};
        }
        password = read_secret(in, err, "Mật khẩu: ");
        if (!password) throw UsageError{"Không đọc được mật khẩu."};
    }
    const auto secret = trim(*password);
    if (user.empty() || secret.empty())
        throw Refused{"Vui lòng nhập đầy đủ tài khoản và mật khẩu!"};
    const auto result = ZentavoSession::login(user, secret);
    if (!result.success) throw Refused{result.message};
    out << "✅ Đăng nhập thành công! Đã tự động nạp API Key của bạn." << std::endl;
    return kCommandDone;
}

int cmd_logout(std::ostream& out) {
    (void)sign_out(/*reset_codex=*/true);
    out << "✅ Đã đăng xuất và reset cấu hình Codex về mặc định (ChatGPT Gốc)!" << std::endl;
    return kCommandDone;
}

// --- accounts -----------------------------------------------------------------------

const Json& accounts_of(const AccountStore& store) {
    static const Json empty = Json::array();
    return store.contains("accounts") && store["accounts"].is_array() ? store["accounts"] : empty;
}

int cmd_accounts(const std::vector<std::string>& args, std::ostream& out) {
    const std::string sub = args.size() > 1 ? args[1] : "";
    if (sub == "list") {
        const auto p = parse(args, 2, {"--json"}, 0, 0);
        const auto store = OfficialAuthManager::load_store();
        const auto active = text_member(store, "active_id");
        if (p.has("--json")) {
            Json list = Json::array();
            for (const auto& acc : accounts_of(store)) {
                // auth_raw is the sign-in itself: it never leaves the store.
                list.push_back({{"id", text_member(acc, "id")},
                                {"name", text_member(acc, "name")},
                                {"email", text_member(acc, "email")},
                                {"created_at", text_member(acc, "created_at")},
                                {"active", text_member(acc, "id") == active}});
            }
            print_json(out, {{"active_id", active}, {"accounts", list}});
            return kCommandDone;
        }
        std::size_t width = 0;
        for (const auto& acc : accounts_of(store))
            width = std::max(width, utf8_length(text_member(acc, "id")));
        for (const auto& acc : accounts_of(store)) {
            const auto id = text_member(acc, "id");
            out << (id == active ? "* " : "  ") << pad_to_width(id, width) << "  "
                << text_member(acc, "name");
            const auto email = text_member(acc, "email");
            if (!email.empty()) out << " <" << email << ">";
            out << "\n";
        }
        if (accounts_of(store).empty()) out << "Chưa có tài khoản nào được lưu.\n";
        out << std::flush;
        return kCommandDone;
    }
    if (sub == "save") {
        const auto p = parse(args, 2, {}, 0, 1);
        OfficialAccount acc;
        try {
            acc = OfficialAuthManager::save_current_auth(p.words.empty() ? "" : p.words[0]);
        } catch (const std::exception& e) {
            throw Refused{e.what()};
        }
        out << "✅ Đã lưu snapshot tài khoản hiện tại từ máy:\n"
            << text_member(acc, "name") << std::endl;
        return kCommandDone;
    }
    if (sub == "swap") {
        const auto p = parse(args, 2, {}, 1, 1);
        const auto& id = p.words[0];
        std::string name = id;
        const auto store = OfficialAuthManager::_read_store_file();
        for (const auto& acc : accounts_of(store)) {
            if (text_member(acc, "id") == id) name = text_member(acc, "name");
        }
        try {
            (void)swap_account(id, /*auto_restart=*/true);
        } catch (const std::exception& e) {
            throw Refused{e.what()};
        }
        out << "✅ Đã Swap thành công sang tài khoản:\n" << name << std::endl;
        return kCommandDone;
    }
    throw UsageError{sub.empty() ? "Thiếu lệnh con: accounts list, save hoặc swap."
                                 : "Lệnh con không hợp lệ: accounts " + sub};
}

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
