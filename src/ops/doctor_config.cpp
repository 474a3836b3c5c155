// The health check of config.toml: encoding, syntax, types, tables, the active profile.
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

// Provider ids the agent keeps for itself: it uses them without a table and
// refuses a table that tries to redefine one.
const std::set<std::string> kReservedProviders = {"openai", "ollama", "lmstudio"};

// The UTF-8 byte-order mark. check_config_content removes exactly this many bytes, so the constant
// must hold the mark and nothing else.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Gives the word for a value's kind, as the messages about wrongly typed keys print it. The
// default branch takes toml++'s date, time and date-time nodes, which share one word.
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
    // Mismatches are gathered first and reported together, so a file with several wrong keys still
    // gives a single config.types item.
    std::vector<std::string> wrong;
    // A null node passes, because an absent key is fine here; what counts is a present key of the
    // wrong kind. The flag picks the wanted kind: string when true, table when false. For model =
    // 5 the entry reads "model (số nguyên, cần chuỗi)".
    const auto expect = [&wrong](const toml::node* node, const std::string& key, bool string) {
        if (!node || (string ? node->is_string() : node->is_table())) return;
        wrong.push_back(key + " (" + kind_of(*node) + ", cần " + (string ? "chuỗi" : "bảng") + ")");
    };
    for (const char* key : {"model", "service_tier"}) expect(table.get(key), key, true);
    for (const char* key : {"model_providers", "profiles"}) expect(table.get(key), key, false);
    // as_table gives null both for an absent key and for one of another kind. The second case was
    // already recorded by the loop above, so skipping it here loses nothing.
    if (const auto* providers = table["model_providers"].as_table()) {
        for (const auto& [key, node] : *providers) {
            const std::string id = "model_providers." + std::string(key.str());
            expect(&node, id, false);
            // An entry that is not a table was recorded by the line before and has no fields to
            // look into.
            if (const auto* entry = node.as_table()) {
                for (const char* field : {"name", "base_url"})
                    expect(entry->get(field), id + "." + field, true);
            }
        }
    }
    // The profiles are checked one level deep: each must be a table, and the keys inside are not
    // examined.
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
    // A type fault does not stop the checks below. They read through as_table and
    // value<std::string>, which give null or empty on a wrong kind, so they can still run and add
    // their own items.
    check_config_types(r, table);
    // Null when model_providers is absent or is not a table. A provider id that is not reserved
    // then ends in the last branch below, as one without a table.
    const toml::table* providers = table["model_providers"].as_table();

    // Both the node and its string value are needed: the value is empty for an absent key and for
    // a wrongly typed one, and the node tells the two apart.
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
        // Tested before the table lookup, since a reserved id works without a [model_providers]
        // entry and would otherwise be reported as missing.
        r.add("config.model_provider", CheckLevel::ok,
              "model_provider = " + in_quotes(*provider) + " là nhà cung cấp có sẵn của Codex.");
    } else if (providers && providers->contains(*provider)) {
        r.add("config.model_provider", CheckLevel::ok,
              "model_provider = " + in_quotes(*provider) + " có bảng [model_providers." +
                  *provider + "].");
    } else {
        // Reached for a string id that is neither reserved nor defined in the file. For
        // model_provider = "abc" the message names the missing table [model_providers.abc].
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
        // Every path through this block adds a fault; the three branches differ in the explanation
        // and the remedy. Deleting the line is enough in the first two, while a profile that does
        // exist can still be chosen on the command line.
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

    // Both lists are filled in one pass over the providers and reported as two separate items
    // after it, so one provider can appear in both.
    std::vector<std::string> wrong_wire;
    std::vector<std::string> reserved;
    if (providers) {
        for (const auto& [key, node] : *providers) {
            const std::string id(key.str());
            // Recorded before the table test below, so a reserved id counts as redefined whatever
            // kind of value it carries.
            if (kReservedProviders.count(id)) reserved.push_back(id);
            const auto* entry = node.as_table();
            // A provider that is not a table has no wire_api to read, and config.types has already
            // reported it.
            if (!entry) continue;
            const auto* wire = entry->get("wire_api");
            // No wire_api means the agent's default, which is accepted.
            if (!wire) continue;
            const auto value = wire->value<std::string>();
            // An empty value means wire_api is present but not a string; it is listed with that
            // remark instead of the quoted value. Anything other than "responses" is wrong,
            // including a different letter case.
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
        // The message lists every redefined id, but the advice builds its example from the first
        // one: for ollama it suggests [model_providers.ollama-custom]. front() is valid because
        // this branch runs when the list is not empty.
        r.add("config.reserved_provider", CheckLevel::fault,
              "config.toml tự định nghĩa nhà cung cấp trùng tên có sẵn của Codex (" +
                  joined(reserved) + "): Codex không cho ghi đè và sẽ không khởi động.",
              "Đổi tên bảng, ví dụ [model_providers." + reserved.front() +
                  "-custom], và sửa model_provider theo tên mới.");
    }
}

}  // namespace

// Reads config.toml and hands its bytes to check_config_content, adding config.file on the way.
// The returned state tells the caller how far things got: no text when the file could not be read,
// an empty text when there is no file, otherwise whatever the content check reached.
ConfigState check_config_file(Report& r) {
    const auto path = locations().CONFIG_PATH;
    std::optional<std::string> bytes;
    try {
        bytes = read_existing_file(path);
    } catch (const std::exception& e) {
        r.add("config.file", CheckLevel::fault,
              "Không đọc được config.toml (" + utf8_of(path) + "): " + e.what(),
              "Kiểm tra quyền đọc của file, hoặc mở thư mục .codex và sửa lại file.");
        // The text stays unset, so a caller cannot mistake an unreadable file for an empty
        // configuration.
        return {};
    }
    if (!bytes) {
        r.add("config.file", CheckLevel::ok,
              "Chưa có config.toml: Codex dùng cấu hình mặc định (đăng nhập ChatGPT).");
        // A missing file is a valid setup. The text is set but empty, so it can still be used like
        // a read one; there is no table because nothing was parsed.
        return {std::string(), std::nullopt};
    }
    r.add("config.file", CheckLevel::ok, "Đọc được config.toml (" + utf8_of(path) + ").");
    return check_config_content(r, *bytes);
}

// A value's kind in words, for a message about a wrongly typed key.
ConfigState check_config_content(Report& r, const std::string& bytes) {
    // Filled step by step, and an early return leaves the rest unset: bad encoding gives neither
    // text nor table, bad syntax gives the text without a table, and a valid file gives both.
    ConfigState state;
    // Comes first because the later steps treat the bytes as text, and the parser's description
    // ends up in a message.
    if (!is_valid_utf8(bytes)) {
        r.add("config.encoding", CheckLevel::fault,
              "config.toml không phải văn bản UTF-8: Codex và Vexaro đều không đọc được.",
              "Mở file bằng trình soạn thảo và lưu lại với bảng mã UTF-8.");
        return state;
    }
    // A view into the caller's bytes, so dropping the mark copies nothing.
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
    // The state owns this copy, without the mark and with its newlines normalized. The parser
    // reads the same text that the caller gets back.
    state.text = normalize_newlines(body);

    // One parse, through the nesting guard: a refused text is never handed
    // to the parser again, not even for its line number.
    TomlError error;
    state.table = parse_toml(*state.text, &error);
    if (!state.table) {
        const auto where =
            error.line > 0 ? " (dòng " + std::to_string(error.line) + ")" : std::string();
        // Recognizes a repeated key or table by a word in the parser's own description. If that
        // wording changes, the general message is used instead, which still shows the description.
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
    // The table checks need a parsed table, so they run after the syntax check has passed, and
    // their items are absent when it fails.
    check_config_tables(r, *state.table);
    return state;
}

// Adds the check and gives the detected id.
std::string check_active_profile(Report& r, const std::string& text,
                                 const EffectiveProfiles& effective) {
    // Detection against the profiles this run already fetched: one request in all.
    const auto id = detect_current_profile(effective, text);
    // "official" and "custom" are fixed ids that are handled before the lookup in the profile
    // list; any other id is looked up there.
    if (id == "official") {
        r.add("config.active_profile", CheckLevel::ok,
              "Profile đang dùng: official (⭐ ChatGPT Gốc, OAuth).");
        return id;
    }
    if (id == "custom") {
        // Parsed here and not earlier because only this message shows the model_provider.
        const auto cfg = parse_codex_config(text);
        r.add("config.active_profile", CheckLevel::ok,
              "Profile đang dùng: cấu hình riêng (custom), model_provider = " +
                  in_quotes(cfg.model_provider) + ", không khớp profile nào của danh sách server.");
        return id;
    }
    // The result may be null. The label then shows the bare id, and both warnings below are
    // skipped because they test the pointer first.
    const ProfileView* p = effective.find(id);
    const auto name = p ? p->name.text : std::string();
    const auto label = "Profile đang dùng: " + id + (name.empty() ? "" : " (" + name + ")");
    // Maintenance is tested before permission, so a profile that is both disabled and not allowed
    // gets the maintenance warning alone.
    if (p && !p->enabled) {
        r.add("config.active_profile", CheckLevel::warning,
              label + ", nhưng server này đang bảo trì.",
              "Chọn một profile khác; Vexaro sẽ tự đưa Codex về ChatGPT Gốc khi khởi động.");
    } else if (p && !p->allowed) {
        r.add("config.active_profile", CheckLevel::warning,
              label + ", nhưng tài khoản hiện tại không có quyền dùng profile này.",
              "Đăng nhập tài khoản có quyền, hoặc chọn profile khác; Vexaro sẽ tự đưa Codex về "
              "ChatGPT Gốc khi khởi động.");
    } else {
        r.add("config.active_profile", CheckLevel::ok, label + ".");
    }
    return id;
}

}  // namespace vexaro::doctor_detail
