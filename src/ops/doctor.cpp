#include "ops/doctor.h"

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

namespace vexaro {

namespace fs = std::filesystem;

namespace {

// Provider ids the agent keeps for itself: it uses them without a table and
// refuses a table that tries to redefine one.
const std::set<std::string> kReservedProviders = {"openai", "ollama", "lmstudio"};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

class Report {
  public:
    void add(std::string id, CheckLevel level, std::string message, std::string advice = "") {
        report_.checks.push_back({std::move(id), level, std::move(message), std::move(advice)});
    }
    DoctorReport take() { return std::move(report_); }

  private:
    DoctorReport report_;
};

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string joined(const std::vector<std::string>& items, std::string_view sep = ", ") {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += sep;
        out += item;
    }
    return out;
}

// Local "DD/MM/YYYY HH:MM" of a file time, and how long ago that was.
std::string when_text(fs::file_time_type t) {
    const auto sys =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t));
    const std::time_t tt = std::chrono::system_clock::to_time_t(sys);
    std::string text;
    try {
        text = fmt::format("{:%d/%m/%Y %H:%M}", fmt::localtime(tt));
    } catch (const std::exception&) {
        text = "?";
    }
    const auto age =
        std::chrono::duration_cast<std::chrono::minutes>(std::chrono::system_clock::now() - sys);
    const auto minutes = age.count();
    if (minutes < 1) return text + " (vừa xong)";
    if (minutes < 60) return text + " (" + std::to_string(minutes) + " phút trước)";
    if (minutes < 48 * 60) return text + " (" + std::to_string(minutes / 60) + " giờ trước)";
    return text + " (" + std::to_string(minutes / (24 * 60)) + " ngày trước)";
}

// ---- config.toml ----------------------------------------------------------

struct ConfigState {
    std::optional<std::string> text;   // LF line ends, no byte-order mark; nullopt: unusable
    std::optional<toml::table> table;  // when the text is valid TOML
};

// The content's checks: encoding, syntax, and what the agent refuses in a
// file that is valid TOML.
ConfigState check_config_content(Report& r, const std::string& bytes);

ConfigState check_config_file(Report& r) {
    const auto path = locations().CONFIG_PATH;
    std::optional<std::string> bytes;
    try {
        bytes = read_existing_file(path);
    } catch (const std::exception& e) {
        r.add("config.file", CheckLevel::fault,
              "Không đọc được config.toml (" + utf8_of(path) + "): " + e.what(),
              "Kiểm tra quyền đọc của file, hoặc mở thư mục .codex và sửa lại file.");
        return {};
    }
    if (!bytes) {
        r.add("config.file", CheckLevel::ok,
              "Chưa có config.toml: Codex dùng cấu hình mặc định (đăng nhập ChatGPT).");
        return {std::string(), std::nullopt};
    }
    r.add("config.file", CheckLevel::ok, "Đọc được config.toml (" + utf8_of(path) + ").");
    return check_config_content(r, *bytes);
}

// A value's kind in words, for a message about a wrongly typed key.
std::string kind_of(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "chuỗi";
        case toml::node_type::integer:
            return "số nguyên";
        case toml::node_type::floating_point:
            return "số thực";
        case toml::node_type::boolean:
            return "true/false";
        case toml::node_type::table:
            return "bảng";
        case toml::node_type::array:
            return "mảng";
        default:
            return "ngày giờ";
    }
}

// The keys this check and Vexaro's rewrite rely on, with the kind the agent
// insists on: any other kind and it refuses the whole file.
void check_config_types(Report& r, const toml::table& table) {
    std::vector<std::string> wrong;
    const auto expect = [&wrong](const toml::node* node, const std::string& key, bool string) {
        if (!node || (string ? node->is_string() : node->is_table())) return;
        wrong.push_back(key + " (" + kind_of(*node) + ", cần " + (string ? "chuỗi" : "bảng") + ")");
    };
    for (const char* key : {"model", "service_tier"}) expect(table.get(key), key, true);
    for (const char* key : {"model_providers", "profiles"}) expect(table.get(key), key, false);
    if (const auto* providers = table["model_providers"].as_table()) {
        for (const auto& [key, node] : *providers) {
            const std::string id = "model_providers." + std::string(key.str());
            expect(&node, id, false);
            if (const auto* entry = node.as_table()) {
                for (const char* field : {"name", "base_url"})
                    expect(entry->get(field), id + "." + field, true);
            }
        }
    }
    if (const auto* profiles = table["profiles"].as_table()) {
        for (const auto& [key, node] : *profiles)
            expect(&node, "profiles." + std::string(key.str()), false);
    }
    if (wrong.empty()) {
        r.add("config.types", CheckLevel::ok, "Các khóa Codex cần đều có đúng kiểu giá trị.");
    } else {
        r.add("config.types", CheckLevel::fault,
              "config.toml có khóa mang sai kiểu giá trị: " + joined(wrong) +
                  ". Codex không đọc được file và sẽ không khởi động.",
              "Sửa các giá trị đó (chuỗi đặt trong dấu ngoặc kép), hoặc chọn lại một profile "
              "trong Vexaro để ghi lại cấu hình.");
    }
}

// What the agent itself would refuse in a file that is valid TOML.
void check_config_tables(Report& r, const toml::table& table) {
    check_config_types(r, table);
    const toml::table* providers = table["model_providers"].as_table();

    const auto* provider_node = table.get("model_provider");
    const auto provider = table["model_provider"].value<std::string>();
    if (provider_node && !provider) {
        r.add("config.model_provider", CheckLevel::fault,
              "model_provider trong config.toml là " + kind_of(*provider_node) +
                  ", không phải chuỗi: Codex không đọc được file và sẽ không khởi động.",
              "Sửa thành model_provider = \"tên nhà cung cấp\", hoặc chọn lại một profile trong "
              "Vexaro.");
    } else if (!provider) {
        r.add("config.model_provider", CheckLevel::ok,
              "Không có model_provider: Codex dùng đăng nhập ChatGPT của máy.");
    } else if (kReservedProviders.count(*provider)) {
        r.add("config.model_provider", CheckLevel::ok,
              "model_provider = " + in_quotes(*provider) + " là nhà cung cấp có sẵn của Codex.");
    } else if (providers && providers->contains(*provider)) {
        r.add("config.model_provider", CheckLevel::ok,
              "model_provider = " + in_quotes(*provider) + " có bảng [model_providers." +
                  *provider + "].");
    } else {
        r.add("config.model_provider", CheckLevel::fault,
              "model_provider = " + in_quotes(*provider) +
                  " nhưng file không có bảng [model_providers." + *provider +
                  "]: Codex sẽ báo không tìm thấy nhà cung cấp và không khởi động.",
              "Chọn lại một profile trong Vexaro để ghi lại khối nhà cung cấp, hoặc xóa dòng "
              "model_provider.");
    }

    // The agent no longer reads a profile chosen in config.toml: whatever the
    // line says, it refuses the file.
    if (const auto* node = table.get("profile")) {
        const auto profile = node->value<std::string>();
        const toml::table* profiles = table["profiles"].as_table();
        if (!profile) {
            r.add("config.profile", CheckLevel::fault,
                  "Dòng profile trong config.toml là " + kind_of(*node) +
                      ", không phải tên một profile: Codex sẽ không khởi động.",
                  "Xóa dòng profile.");
        } else if (!profiles || !profiles->contains(*profile)) {
            r.add("config.profile", CheckLevel::fault,
                  "Dòng profile = " + in_quotes(*profile) +
                      " chọn một profile mà file không định nghĩa "
                      "(không có bảng [profiles." +
                      *profile + "]): Codex sẽ không khởi động.",
                  "Xóa dòng profile.");
        } else {
            r.add("config.profile", CheckLevel::fault,
                  "config.toml chọn profile = " + in_quotes(*profile) +
                      ". Các bản Codex mới không còn nhận dòng này trong config.toml và sẽ không "
                      "khởi động.",
                  "Xóa dòng profile và chạy codex --profile " + *profile + " khi cần.");
        }
    } else {
        r.add("config.profile", CheckLevel::ok, "Không có dòng profile chọn sẵn.");
    }

    std::vector<std::string> wrong_wire;
    std::vector<std::string> reserved;
    if (providers) {
        for (const auto& [key, node] : *providers) {
            const std::string id(key.str());
            if (kReservedProviders.count(id)) reserved.push_back(id);
            const auto* entry = node.as_table();
            if (!entry) continue;
            const auto* wire = entry->get("wire_api");
            if (!wire) continue;
            const auto value = wire->value<std::string>();
            if (!value || *value != "responses") {
                wrong_wire.push_back(id + " (" +
                                     (value ? in_quotes(*value) : std::string("không phải chuỗi")) +
                                     ")");
            }
        }
    }
    if (wrong_wire.empty()) {
        r.add("config.wire_api", CheckLevel::ok,
              "Mọi nhà cung cấp dùng wire_api = \"responses\" hoặc mặc định.");
    } else {
        r.add("config.wire_api", CheckLevel::fault,
              "Codex chỉ nhận wire_api = \"responses\"; các nhà cung cấp sau dùng giá trị khác: " +
                  joined(wrong_wire) + ".",
              "Sửa thành wire_api = \"responses\" trong các bảng đó.");
    }
    if (reserved.empty()) {
        r.add("config.reserved_provider", CheckLevel::ok,
              "Không có bảng nào ghi đè nhà cung cấp có sẵn của Codex.");
    } else {
        r.add("config.reserved_provider", CheckLevel::fault,
              "config.toml tự định nghĩa nhà cung cấp trùng tên có sẵn của Codex (" +
                  joined(reserved) + "): Codex không cho ghi đè và sẽ không khởi động.",
              "Đổi tên bảng, ví dụ [model_providers." + reserved.front() +
                  "-custom], và sửa model_provider theo tên mới.");
    }
}

ConfigState check_config_content(Report& r, const std::string& bytes) {
    ConfigState state;
    if (!is_valid_utf8(bytes)) {
        r.add("config.encoding", CheckLevel::fault,
              "config.toml không phải văn bản UTF-8: Codex và Vexaro đều không đọc được.",
              "Mở file bằng trình soạn thảo và lưu lại với bảng mã UTF-8.");
        return state;
    }
    std::string_view body = bytes;
    if (body.starts_with(kBom)) {
        body.remove_prefix(kBom.size());
        r.add("config.encoding", CheckLevel::warning,
              "config.toml bắt đầu bằng dấu BOM (byte-order mark). Codex và Vexaro vẫn đọc được, "
              "nhưng nhiều công cụ khác thì không.",
              "Lưu lại file dạng UTF-8 không BOM (\"UTF-8\", không phải \"UTF-8 with BOM\").");
    } else {
        r.add("config.encoding", CheckLevel::ok, "config.toml là văn bản UTF-8.");
    }
    state.text = normalize_newlines(body);

    // One parse, through the nesting guard: a refused text is never handed
    // to the parser again, not even for its line number.
    TomlError error;
    state.table = parse_toml(*state.text, &error);
    if (!state.table) {
        const auto where =
            error.line > 0 ? " (dòng " + std::to_string(error.line) + ")" : std::string();
        const bool duplicate = contains(error.description, "redefine");
        r.add("config.syntax", CheckLevel::fault,
              duplicate ? "config.toml có một khóa hoặc bảng bị khai báo hai lần" + where +
                              ": Codex sẽ không khởi động."
                        : "config.toml không phải TOML hợp lệ" + where + ": " + error.description +
                              ". Codex sẽ không khởi động.",
              duplicate ? "Xóa dòng hoặc bảng bị lặp, chỉ giữ một."
                        : "Sửa dòng được chỉ ra, hoặc chọn lại một profile trong Vexaro để ghi lại "
                          "cấu hình.");
        return state;
    }
    r.add("config.syntax", CheckLevel::ok, "config.toml là TOML hợp lệ, không có khóa trùng.");
    check_config_tables(r, *state.table);
    return state;
}

// Adds the check and gives the detected id.
std::string check_active_profile(Report& r, const std::string& text,
                                 const EffectiveProfiles& effective) {
    // Detection against the profiles this run already fetched: one request in all.
    const auto id = detect_current_profile(effective, text);
    if (id == "official") {
        r.add("config.active_profile", CheckLevel::ok,
              "Profile đang dùng: official (⭐ ChatGPT Gốc, OAuth).");
        return id;
    }
    if (id == "custom") {
        const auto cfg = parse_codex_config(text);
        r.add("config.active_profile", CheckLevel::ok,
              "Profile đang dùng: cấu hình riêng (custom), model_provider = " +
                  in_quotes(cfg.model_provider) + ", không khớp profile nào của danh sách server.");
        return id;
    }
    const Profile* p = effective.find(id);
    const auto name = p ? profile_text(*p, "name") : std::string();
    const auto label = "Profile đang dùng: " + id + (name.empty() ? "" : " (" + name + ")");
    if (p && !profile_enabled(*p)) {
        r.add("config.active_profile", CheckLevel::warning,
              label + ", nhưng server này đang bảo trì.",
              "Chọn một profile khác; Vexaro sẽ tự đưa Codex về ChatGPT Gốc khi khởi động.");
    } else if (p && !profile_allowed(*p)) {
        r.add("config.active_profile", CheckLevel::warning,
              label + ", nhưng tài khoản hiện tại không có quyền dùng profile này.",
              "Đăng nhập tài khoản có quyền, hoặc chọn profile khác; Vexaro sẽ tự đưa Codex về "
              "ChatGPT Gốc khi khởi động.");
    } else {
        r.add("config.active_profile", CheckLevel::ok, label + ".");
    }
    return id;
}

// ---- auth.json ------------------------------------------------------------

bool has_jwt_tokens(const Json& doc) {
    if (!doc.is_object() || !doc.contains("tokens") || !doc["tokens"].is_object()) return false;
    for (const char* key : {"id_token", "access_token"}) {
        const auto token = text_member(doc["tokens"], key);
        if (!token.empty() && contains(token, ".")) return true;
    }
    return false;
}

bool on_windows() { return platform::os() == platform::Os::windows; }

// The Windows command that leaves a file or folder to the user, SYSTEM and
// Administrators alone (by SID: the groups' names are translated), the
// inherited entries dropped.
std::string icacls_private(const fs::path& path, bool folder) {
    const std::string full = folder ? ":(OI)(CI)F" : ":F";
    return "icacls \"" + utf8_of(path) + "\" /inheritance:r /grant:r \"%USERNAME%" + full +
           "\" *S-1-5-18" + full + " *S-1-5-32-544" + full;
}

void check_owner_only(Report& r, const std::string& id, const fs::path& path,
                      const std::string& shown, const std::string& holds) {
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
            r.add(id, CheckLevel::warning,
                  shown +
                      " thuộc về một người dùng khác trên máy (có thể do chạy với quyền "
                      "Administrator), mà file giữ " +
                      holds + ".",
                  "Chạy trong cmd: takeown /f " + quoted + " rồi " + icacls_private(path, false) +
                      ".");
            return;
        }
        r.add(id, CheckLevel::warning,
              shown +
                  " thuộc về một người dùng khác trên máy (có thể do chạy bằng sudo), mà file "
                  "giữ " +
                  holds + ".",
              "Chạy sudo chown \"$USER\" " + quoted + " rồi chmod 600 " + quoted + ".");
    } else {
        r.add(id, CheckLevel::warning,
              shown + " đang cho người dùng khác trên máy đọc được, mà file giữ " + holds + ".",
              on_windows() ? "Chạy trong cmd: " + icacls_private(path, false) + "."
                           : "Chạy chmod 600 " + quoted + ".");
    }
}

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
    if (!bytes) {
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
    const auto doc = parse_json(*bytes);
    if (!doc || !doc->is_object()) {
        r.add("auth.file", CheckLevel::fault,
              "auth.json không phải JSON hợp lệ: Codex không đọc được đăng nhập.",
              "Đăng nhập lại trong Codex, hoặc đổi sang một tài khoản đã lưu trong Vexaro để ghi "
              "lại file.");
        check_owner_only(r, "auth.permissions", path, "auth.json", "thông tin đăng nhập");
        return;
    }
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

    if (has_jwt_tokens(*doc)) {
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

void check_store_mode(Report& r, AuthStoreMode mode) {
    switch (mode) {
        case AuthStoreMode::unset:
        case AuthStoreMode::file:
            r.add("auth.store", CheckLevel::ok,
                  "Codex lưu đăng nhập trong " + auth_store_label(mode) + ".");
            return;
        case AuthStoreMode::keyring:
        case AuthStoreMode::automatic:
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

// ---- the agent --------------------------------------------------------------

std::string first_line(std::string_view output) {
    const auto text = normalize_newlines(output);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = trim(rest.substr(0, end));
        if (!line.empty()) return is_valid_utf8(line) ? utf8_prefix(line, 120) : "(không đọc được)";
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return "";
}

void check_agent_cli(Report& r, std::chrono::milliseconds limit) {
    std::optional<platform::CommandResult> result;
    try {
        result = platform::run_command_limited({"codex", "--version"}, limit);
    } catch (const std::exception&) {
        r.add("agent.cli", CheckLevel::warning,
              "Không tìm thấy lệnh codex trên PATH. Ứng dụng Codex vẫn dùng được; chỉ codex trong "
              "terminal là không có.",
              "Nếu cần dùng Codex trong terminal, cài bằng: npm install -g @openai/codex");
        return;
    }
    const auto seconds = std::to_string((limit.count() + 999) / 1000);
    if (!result) {
        r.add("agent.cli", CheckLevel::warning,
              "Lệnh codex --version không trả lời sau " + seconds + " giây và đã bị dừng.",
              "Chạy thử codex --version trong terminal; cài lại Codex CLI nếu lệnh bị treo.");
        return;
    }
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
                            loc.REMOTE_CONFIG_CACHE, backup_directory()}) {
        if (name == utf8_of(own.filename())) return true;
    }
    return name == ".vexaro_config.lock" ||
           (name.starts_with(".") && name.find(".tmp-") != std::string::npos);
}

// Whether the agent has used the folder: it holds the agent's sign-in, its
// sessions and history, or anything else Vexaro never writes. A folder
// that merely exists proves nothing: Vexaro makes it for its own files.
bool agent_has_used(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!written_by_vexaro(utf8_of(it->path().filename()))) return true;
    }
    return false;
}

void check_environment(Report& r) {
    if (const auto home = set_env("CODEX_HOME")) {
        std::error_code ec;
        const auto dir = locations().CONFIG_DIR;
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
        if (upper_value) proxies.push_back(upper);
        // Where names ignore case both lookups find the one variable.
        if (lower_value && lower_value != upper_value) proxies.push_back(lower);
    }
    if (proxies.empty()) {
        r.add("agent.proxy", CheckLevel::ok,
              "Không có biến proxy nào (HTTP(S)_PROXY, ALL_PROXY, NO_PROXY).");
    } else {
        r.add(
            "agent.proxy", CheckLevel::warning,
            "Đang đặt biến proxy: " + joined(proxies) +
                ". Codex (và Vexaro) sẽ đi qua proxy này; proxy sai làm Codex không kết nối được.",
            "Nếu Codex báo lỗi mạng, thử bỏ các biến này rồi khởi động lại Codex.");
    }
}

// ---- Vexaro's own -----------------------------------------------------------

void check_tool_server(Report& r, const CatalogueFetch& fetch) {
    if (fetch.source == CatalogueFetch::Source::server) {
        std::size_t count = 0;
        if (fetch.catalogue.contains("servers") && fetch.catalogue["servers"].is_object()) {
            count = fetch.catalogue["servers"].size();
        }
        r.add("vexaro.tool_server", CheckLevel::ok,
              "Máy chủ công cụ trả lời qua HTTPS (chứng chỉ hợp lệ): danh sách có " +
                  std::to_string(count) + " profile.");
        return;
    }
    const auto why = fetch.server_failure.empty() ? std::string("chưa có địa chỉ máy chủ")
                                                  : fetch.server_failure;
    std::string message = "Không lấy được danh sách server từ máy chủ công cụ (" + why + "). ";
    if (fetch.source == CatalogueFetch::Source::cache) {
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

void check_own_files(Report& r) {
    const auto loc = locations();
    std::vector<std::string> open_files;
    std::vector<std::string> paths;
    std::vector<std::string> folders;        // a folder needs its search bit: chmod 700
    std::vector<std::string> foreign;        // another user's (a run under sudo): chown first
    std::vector<std::string> windows_fixes;  // icacls (and takeown) per file and folder
    bool unknown = false;
    std::size_t present = 0;
    for (const auto& path :
         {loc.SESSION_FILE, loc.REMOTE_CONFIG_CACHE, loc.ACCOUNTS_PATH, backup_directory()}) {
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        ++present;
        const auto owner_only = platform::is_owner_only(path);
        if (!owner_only) {
            unknown = true;
        } else if (!*owner_only) {
            open_files.push_back(utf8_of(path.filename()));
            const auto quoted = "\"" + utf8_of(path) + "\"";
            const bool folder = fs::is_directory(path, ec);
            (folder ? folders : paths).push_back(quoted);
            const bool theirs = platform::is_owned_by_current_user(path) == false;
            if (theirs) foreign.push_back(quoted);
            if (theirs) windows_fixes.push_back("takeown /f " + quoted + (folder ? " /r" : ""));
            windows_fixes.push_back(icacls_private(path, folder));
        }
    }
    if (!open_files.empty()) {
        std::vector<std::string> fixes;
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

void check_backups(Report& r) {
    std::vector<BackupEntry> copies;
    try {
        copies = list_backups();
    } catch (const std::exception& e) {
        r.add("vexaro.backups", CheckLevel::warning, e.what(),
              "Kiểm tra quyền của thư mục " + utf8_of(backup_directory()) + ".");
        return;
    }
    if (copies.empty()) {
        r.add("vexaro.backups", CheckLevel::ok, "Chưa có bản sao lưu nào.");
        return;
    }
    const auto configs = std::count_if(copies.begin(), copies.end(), [](const BackupEntry& e) {
        return e.kind == BackupKind::config;
    });
    // The history lists newest first.
    const auto& newest = copies.front();
    r.add("vexaro.backups", CheckLevel::ok,
          std::to_string(copies.size()) + " bản sao lưu (config.toml: " + std::to_string(configs) +
              ", auth.json: " + std::to_string(copies.size() - configs) +
              "); mới nhất: " + utf8_of(newest.path.filename()) + ", " +
              when_text(std::chrono::file_clock::from_sys(newest.time)) + ".");
}

}  // namespace

int DoctorReport::faults() const {
    return static_cast<int>(std::count_if(checks.begin(), checks.end(), [](const DoctorCheck& c) {
        return c.level == CheckLevel::fault;
    }));
}

int DoctorReport::warnings() const {
    return static_cast<int>(std::count_if(checks.begin(), checks.end(), [](const DoctorCheck& c) {
        return c.level == CheckLevel::warning;
    }));
}

const DoctorCheck* DoctorReport::find(const std::string& id) const& {
    for (const auto& c : checks) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

std::optional<DoctorCheck> DoctorReport::find(const std::string& id) const&& {
    if (const auto* check = find(id)) return *check;
    return std::nullopt;
}

Json DoctorReport::to_json() const {
    Json doc = Json::object();
    doc["ok"] = faults() == 0;
    doc["faults"] = faults();
    doc["warnings"] = warnings();
    doc["checks"] = Json::array();
    for (const auto& c : checks) {
        Json item = Json::object();
        item["id"] = c.id;
        item["level"] = check_level_name(c.level);
        item["message"] = c.message;
        item["advice"] = c.advice.empty() ? Json(nullptr) : Json(c.advice);
        doc["checks"].push_back(std::move(item));
    }
    return doc;
}

const char* check_level_name(CheckLevel level) {
    switch (level) {
        case CheckLevel::ok:
            return "ok";
        case CheckLevel::warning:
            return "warning";
        case CheckLevel::fault:
            return "fault";
    }
    return "";
}

const char* check_level_icon(CheckLevel level) {
    switch (level) {
        case CheckLevel::ok:
            return "✅";
        case CheckLevel::warning:
            return "⚠️";
        case CheckLevel::fault:
            return "❌";
    }
    return "";
}

std::string doctor_summary(const DoctorReport& report) {
    const int faults = report.faults();
    const int warnings = report.warnings();
    if (faults == 0 && warnings == 0) return "Không phát hiện vấn đề nào.";
    return std::to_string(faults) + " lỗi, " + std::to_string(warnings) + " cảnh báo.";
}

std::string doctor_report_text(const DoctorReport& report) {
    std::string out;
    for (const auto& c : report.checks) {
        out += std::string(check_level_icon(c.level)) + " " + c.message + "\n";
        if (!c.advice.empty()) out += "   → " + c.advice + "\n";
    }
    out += "\n" + doctor_summary(report) + "\n";
    return out;
}

std::vector<DoctorCheck> config_content_checks(const std::string& bytes) {
    Report r;
    (void)check_config_content(r, bytes);
    return r.take().checks;
}

DoctorReport run_doctor(const DoctorOptions& options) {
    Report r;
    const auto config = check_config_file(r);
    // A relay's key sits in config.toml as a bearer header.
    if (config.text && contains(*config.text, "Bearer "))
        check_owner_only(r, "config.permissions", locations().CONFIG_PATH, "config.toml",
                         "API key");

    // The run's one catalogue request: it judges the tool server and feeds
    // the detection below.
    CatalogueFetch fetch;
    std::optional<EffectiveProfiles> effective;
    try {
        // Loading the session would make a missing folder, which the
        // environment check below must still see missing.
        std::error_code ec;
        const auto session = fs::is_directory(locations().CONFIG_DIR, ec)
                                 ? ZentavoSession::load()
                                 : ZentavoSession::default_record();
        fetch = RemoteConfigManager::fetch_server_config_traced(session);
        effective = effective_profiles(fetch.catalogue, session);
    } catch (const std::exception& e) {
        fetch.server_failure = std::string("không đọc được phiên đăng nhập: ") + e.what();
    }
    std::string active = "official";
    if (config.text && effective) active = check_active_profile(r, *config.text, *effective);

    const auto mode = read_auth_store_mode();
    check_auth(r, mode, active == "official");
    check_store_mode(r, mode);

    check_agent_cli(r, options.agent_time_limit);
    check_environment(r);

    check_tool_server(r, fetch);
    check_own_files(r);
    check_backups(r);
    return r.take();
}

}  // namespace vexaro
