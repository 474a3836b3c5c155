/*
 * Reads, writes and queries JSON documents. Reading runs in two stages: the bytes are fetched,
 * then checked and parsed, so a missing file and malformed content both end as nullopt while an
 * unreadable file throws. Writing turns the value into text first and hands it to the platform
 * layer to replace the file. The member helpers share one presence check, which treats a value
 * that is not an object as having no members. No state is kept between calls.
 */
#include "common/json_file.h"

#include <system_error>

#include "common/text.h"
#include "platform/platform.h"

namespace vexaro {

std::optional<Json> parse_json(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    // With exceptions off, a syntax error comes back as a discarded value, which must be turned
    // into nullopt before a caller can use it.
    auto value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const auto u8 = path.u8string();
    const std::string shown(u8.begin(), u8.end());
    std::error_code ec;
    const auto st = fs::status(path, ec);
    // Tested before ec, because a missing file may set ec as well and would then be reported as a
    // read error.
    if (st.type() == fs::file_type::not_found) return std::nullopt;
    if (ec) throw FileReadError("Không đọc được file " + shown + ": " + ec.message());
    if (fs::is_directory(st))
        throw FileReadError("Không đọc được file " + shown + ": đây là thư mục");

    // Through the platform layer: on Windows a stream would open the file
    // without delete sharing, and the agent's own save of it would fail
    // while it is read here.
    try {
        return platform::read_file_bytes(path);
    } catch (const std::system_error& e) {
        throw FileReadError("Không đọc được file " + shown + ": " + e.code().message());
    }
}

std::optional<Json> read_json_file(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (!text) return std::nullopt;
    return parse_json(*text);
}

std::string dump_pretty(const Json& value) {
    // The replace handler puts U+FFFD in place of invalid UTF-8 in a string; the library's
    // default, strict, would throw.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

void write_json_file(const std::filesystem::path& path, const Json& value, bool owner_only) {
    platform::write_file_atomic(path, dump_pretty(value), owner_only);
}

std::string dump_ascii_spaced(const Json& value) {
    auto leaf = [](const Json& v) { return v.dump(-1, ' ', true, Json::error_handler_t::replace); };
    if (value.is_object()) {
        std::string out = "{";
        bool first = true;
        for (const auto& [k, v] : value.items()) {
            if (!first) out += ", ";
            first = false;
            // Wrapping the name in a Json value gives it the same quoting and escaping as a text
            // value.
            out += leaf(Json(k));
            out += ": ";
            out += dump_ascii_spaced(v);
        }
        return out + "}";
    }
    if (value.is_array()) {
        std::string out = "[";
        bool first = true;
        for (const auto& v : value) {
            if (!first) out += ", ";
            first = false;
            out += dump_ascii_spaced(v);
        }
        return out + "]";
    }
    return leaf(value);
}

bool truthy(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return v.get<bool>();
        case Json::value_t::number_integer:
            return v.get<long long>() != 0;
        case Json::value_t::number_unsigned:
            return v.get<unsigned long long>() != 0;
        case Json::value_t::number_float:
            // -0.0 counts as false, NaN as true.
            return v.get<double>() != 0.0;
        case Json::value_t::string:
            return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !v.empty();
        default:
            return true;
    }
}

bool has_member(const Json& object, std::string_view key) {
    return object.is_object() && object.contains(std::string(key));
}

bool truthy_member(const Json& object, std::string_view key) {
    if (!has_member(object, key)) return false;
    return truthy(object.at(std::string(key)));
}

bool truthy_member_default_true(const Json& object, std::string_view key) {
    // Only absence gives the default: {} yields true, but a member present as null yields false.
    if (!has_member(object, key)) return true;
    return truthy(object.at(std::string(key)));
}

std::string text_member(const Json& object, std::string_view key) {
    if (!has_member(object, key)) return "";
    const auto& v = object.at(std::string(key));
    return v.is_string() ? v.get<std::string>() : "";
}

long long int_member(const Json& object, std::string_view key, long long fallback) {
    if (!has_member(object, key)) return fallback;
    const auto& v = object.at(std::string(key));
    // Numbers stored as floating point are not converted: 3.0 gives fallback, as does the text
    // "3".
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_unsigned()) return static_cast<long long>(v.get<unsigned long long>());
    return fallback;
}

}  // namespace vexaro
