#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json_file.h"
#include "ops/backups.h"

namespace vexaro {

// The section under the cards: the backup history with a restore button per
// copy, or `error` when the history could not be listed.
std::string render_backup_section(const std::vector<BackupListItem>& items,
                                  const std::string& error = "");

// The script function behind those buttons, for the page's one script element.
std::string_view backup_section_script();

// The answer of POST /api/backups/restore?file=NAME: {success, message}. The
// copy is named by its file, so a list shown a while ago never restores a
// different copy that has since taken its number.
Json backup_restore_answer(const std::string& file);

}  // namespace vexaro
