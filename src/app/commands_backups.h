#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "ops/backups.h"

namespace vexaro {

// The history as the console shows it, one numbered line per copy.
std::string backup_list_text(const std::vector<BackupListItem>& items);

// A copy's number as typed: digits only, so "1x" or "-1" is no number.
std::optional<int> backup_number(const std::string& word);

}  // namespace vexaro
