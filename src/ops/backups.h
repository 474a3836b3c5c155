#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codex/backup_history.h"
#include "common/json_file.h"
#include "profiles/remote_config.h"

namespace vexaro {

// One copy of the backup history as every front end shows it.
struct BackupListItem {
    int number = 0;  // 1 = newest; what `backups restore N` takes
    BackupEntry entry;
    std::string file;          // the copy's file name: a stable handle for one copy
    std::string time_text;     // local time, "DD/MM/YYYY HH:MM:SS"
    std::string profile;       // configurations: the profile id it was on; else empty
    std::string profile_name;  // that profile's catalogue name, when it has one
    std::string account;       // sign-ins: whose ("name (e-mail)"); else empty
    // Why the agent could not use the copy as it stands ("không phải TOML
    // hợp lệ", too large, unreadable); empty for a usable copy. A restore
    // refuses such a copy over a file the agent can read.
    std::string problem;
};

struct BackupRestoreOutcome {
    BackupListItem restored;
    // The copy of the file that was replaced, so restoring it undoes this;
    // none when there was no file, or it already held the copy's bytes. Its
    // number is the one it had right after the restore (1): a front end that
    // writes again before telling the user looks it up by `file` anew.
    std::optional<BackupListItem> undo;
};

// The history, newest first, with the profile each configuration was on
// (worked out against one catalogue answer for the whole list).
std::vector<BackupListItem> list_backup_history();
// The same against a catalogue answer the caller already holds.
std::vector<BackupListItem> list_backup_history(const EffectiveProfiles& effective);

// Puts copy `number` (as listed, 1 = newest) back in place of its file, with
// the agent's app ended before and started after the write as a switch does.
// The file being replaced is itself kept in the history first, so a restore
// can be undone; a change another program made meanwhile is never
// overwritten. A sign-in is restored only while the agent reads auth.json,
// and the sign-in it replaces is recorded in the account store first, as a
// swap does. Throws with a Vietnamese message: a number that names no copy,
// a copy that cannot be read, a copy the agent could not read over a file it
// can (the check a switch makes), a keyring sign-in, a failed write.
BackupRestoreOutcome restore_backup(int number, bool auto_restart = true);
// The same for the copy with this file name (a front end that listed the
// history earlier names the copy it showed, not a number that may have moved).
BackupRestoreOutcome restore_backup_file(const std::string& file, bool auto_restart = true);

// Copy `number` of a list shown earlier; throws the messages of restore_backup
// for a number that names none of them.
const BackupListItem& pick_backup(const std::vector<BackupListItem>& items, int number);

// The list as a JSON array of {number, file, time, time_text, kind, size,
// profile, profile_name, account, valid, problem}, for the command's --json
// and the dashboard.
Json backup_history_json(const std::vector<BackupListItem>& items);

// "config.toml lúc 15/12/2026 14:25:01 (Relay Chung)": one copy in a message.
std::string backup_item_summary(const BackupListItem& item);
// Whose a copy is: "relay (Relay Chung)" for a configuration, the account
// for a sign-in; empty when unknown.
std::string backup_item_owner(const BackupListItem& item);
// The mark every list puts after a copy the agent could not use as it
// stands ("⚠️ không phải TOML hợp lệ"); empty for a usable copy.
std::string backup_item_warning(const BackupListItem& item);
// What every front end asks before a restore, which ends the agent's app.
std::string backup_restore_question(const BackupListItem& item);
// What every front end says after a restore (lines ending in a line feed).
std::string backup_restored_text(const BackupRestoreOutcome& outcome);
// The same naming the undo copy by its time and size rather than its number,
// for a front end whose next screen may add a newer copy.
std::string backup_restored_text_by_time(const BackupRestoreOutcome& outcome);

}  // namespace vexaro
