/*
 * Loads and changes user preferences kept as one JSON object on disk. Reading falls back to
 * defaults and hands back a warning when the file can't be used. Every change goes through one
 * locked read-modify-write step, where a callback edits the parsed object and reports whether
 * anything changed. Linked folders are compared by a normalized key but stored as the caller
 * spelled them, apart from trimming.
 */
#include "common/preferences.h"

#include <exception>

#include "common/guarded_write.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/path_utf8.h"

namespace fs = std::filesystem;

namespace vexaro {

namespace {

constexpr const char* kFileName = "vexaro_settings.json";
constexpr const char* kKeepInTray = "keep_in_tray";
constexpr const char* kLinkedHomes = "linked_homes";

std::string damaged_warning(const std::string& why) {
    return std::string("Tệp cài đặt ") + kFileName + " bị hỏng (" + why +
           "), Vexaro dùng cài đặt mặc định.";
}

// The stored object, or nullopt for a file that is there but not an object.
std::optional<Json> object_of(const std::optional<std::string>& bytes) {
    // A missing file counts as an empty object, so it raises no damage warning and edits can start
    // from nothing.
    if (!bytes) return Json::object();
    auto parsed = parse_json(*bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

// Two spellings of one folder are one entry: a trailing separator and "."
// parts do not make a second home.
std::string home_key(const std::string& folder) {
    // Normalizing is purely lexical: the disk is not consulted and links are not resolved. For
    // example, " /srv/a/./b/ " is trimmed, becomes "/srv/a/b/", then loses its last slash to give
    // "/srv/a/b". The size check keeps a bare "/" from shrinking to nothing.
    auto normal = path_from_utf8(trim(folder)).lexically_normal();
    auto text = utf8_of(normal);
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return text;
}

bool lists_home(const Json& list, const std::string& key) {
    for (const auto& item : list) {
        if (item.is_string() && home_key(item.get<std::string>()) == key) return true;
    }
    return false;
}

}  // namespace

fs::path preferences_path() { return locations().SETTINGS_PATH; }

PreferencesRead read_preferences() {
    PreferencesRead out;
    std::optional<Json> stored;
    try {
        stored = object_of(read_existing_file(preferences_path()));
        if (!stored) out.warning = damaged_warning("không phải JSON hợp lệ");
    } catch (const std::exception& e) {
        out.warning = damaged_warning(std::string("không đọc được: ") + e.what());
    }
    // Past this point stored must hold an object, because both failure paths set a warning. That
    // makes the dereferences below valid.
    if (out.warning) {
        log_warning(*out.warning);
        return out;
    }
    // A missing key or a value of the wrong type leaves just that setting at its default, without
    // a warning.
    if (auto it = stored->find(kKeepInTray); it != stored->end() && it->is_boolean()) {
        out.values.keep_in_tray = it->get<bool>();
    }
    if (auto it = stored->find(kLinkedHomes); it != stored->end() && it->is_array()) {
        for (const auto& item : *it) {
            if (item.is_string() && !trim(item.get<std::string>()).empty()) {
                out.values.linked_homes.push_back(item.get<std::string>());
            }
        }
    }
    return out;
}

// The callback must return true only if it changed settings; on false its modifications are
// dropped with the parsed copy.
bool edit_preferences(const std::function<bool(Json& settings)>& edit) {
    ensure_config_dir();
    VexaroWriteLock lock;
    const auto path = preferences_path();
    return rewrite_file_guarded(
        path, /*owner_only=*/true, kFileName,
        [&](const std::optional<std::string>& current) -> std::optional<std::string> {
            auto stored = object_of(current);
            if (!stored) {
                // Dereferencing current is valid here, since absent bytes parse as an empty object
                // and never reach this branch. The damaged bytes are set aside before the edit
                // starts over from an empty object.
                platform::write_file_atomic(fs::path(path) += ".damaged", *current,
                                            /*owner_only=*/true);
                log_warning(std::string("Đã giữ tệp cài đặt hỏng thành ") + kFileName + ".damaged");
                stored = Json::object();
            }
            if (!edit(*stored)) return std::nullopt;
            return dump_pretty(*stored) + "\n";
        });
}

void set_keep_in_tray(bool on) {
    (void)edit_preferences([&](Json& settings) {
        auto it = settings.find(kKeepInTray);
        // An absent key is not treated as false: turning the option off then still stores an
        // explicit false.
        if (it != settings.end() && it->is_boolean() && it->get<bool>() == on) return false;
        settings[kKeepInTray] = on;
        return true;
    });
}

bool add_linked_home(const std::string& folder) {
    const auto key = home_key(folder);
    bool added = false;
    (void)edit_preferences([&](Json& settings) {
        // Indexing creates a null entry when the key is absent, which the next line turns into an
        // array.
        auto& list = settings[kLinkedHomes];
        if (!list.is_array()) list = Json::array();
        added = !lists_home(list, key);
        if (added) list.push_back(trim(folder));
        return added;
    });
    return added;
}

bool remove_linked_home(const std::string& folder) {
    const auto key = home_key(folder);
    bool removed = false;
    (void)edit_preferences([&](Json& settings) {
        auto it = settings.find(kLinkedHomes);
        if (it == settings.end() || !it->is_array()) return removed = false;
        Json kept = Json::array();
        for (const auto& item : *it) {
            if (item.is_string() && home_key(item.get<std::string>()) == key) {
                removed = true;
            } else {
                // Entries that aren't strings are carried over untouched, while every spelling
                // that matches the key is dropped.
                kept.push_back(item);
            }
        }
        if (removed) *it = std::move(kept);
        return removed;
    });
    return removed;
}

}  // namespace vexaro
