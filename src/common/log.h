#pragma once

#include <filesystem>
#include <string_view>

namespace vexaro {

// Opens the program's log: appended to, never truncated, one record per line
// ("YYYY-MM-DD HH:MM:SS,mmm [LEVEL] message"). Records are written whole from
// any thread and flushed at once, so nothing is lost when the process ends
// abruptly. Returns false when the file could not be opened; records then go
// nowhere.
[[nodiscard]] bool open_log(const std::filesystem::path& path);
void close_log();
void flush_log();

void log_info(std::string_view message);
void log_warning(std::string_view message);
void log_error(std::string_view message);
void log_critical(std::string_view message);

}  // namespace vexaro
