#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json_file.h"

namespace vexaro {

// Vexaro's own choices, kept in CONFIG_DIR/vexaro_settings.json beside its
// other files. The file is a JSON object; members this version does not know
// stay as they are, so an older and a newer Vexaro can share it.
struct Preferences {
    // Closing the window leaves the program running in the tray.
    bool keep_in_tray = false;
    // Further agent folders that follow every change made to the main one,
    // as the user typed them (UTF-8), in the order they were added.
    std::vector<std::string> linked_homes;
};

struct PreferencesRead {
    Preferences values;
    // Set when the file is there but damaged: the values are the defaults,
    // and the text says so in Vietnamese for the front end to show.
    std::optional<std::string> warning;
};

std::filesystem::path preferences_path();

// Never throws: a missing file gives the defaults; one that cannot be read
// or is not a JSON object gives the defaults and a warning (logged as well).
// A member of the wrong type counts as absent; non-text entries of the list
// are skipped.
PreferencesRead read_preferences();

// Edits the file's JSON object under Vexaro's write lock, through the
// guarded write (owner-only, atomic, never over a change made meanwhile).
// `edit` gets the object as stored (an empty object when there is no file)
// and changes it in place; returning false leaves the file alone. A damaged
// file is kept first as vexaro_settings.json.damaged, so nothing of it is
// lost, and the edit starts from an empty object. Errors reach the caller.
// True when the file was replaced.
bool edit_preferences(const std::function<bool(Json& settings)>& edit);

// The typed edits the front ends make.
void set_keep_in_tray(bool on);
// False when the folder is listed already (compared as typed, after trimming).
bool add_linked_home(const std::string& folder);
// False when the folder was not listed.
bool remove_linked_home(const std::string& folder);

}  // namespace vexaro
