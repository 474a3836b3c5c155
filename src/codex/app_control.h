#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/seam.h"
#include "platform/system.h"

namespace vexaro {

// The commands of each function are those of the system os names; where an
// operation starts, it passes platform::os().

// Ends the agent's app and starts it again so it reads the new configuration.
// True when every command of the sequence could be started.
bool restart_codex_app(platform::Os os);

// The two halves of that sequence. end_codex_app ends the app and waits for
// it to go; start_codex_app starts it again (nothing on Linux). Each is false
// when one of its commands could not be started (a warning is logged).
bool end_codex_app(platform::Os os);
bool start_codex_app(platform::Os os);

// End, write, start: the app is ended before `write` runs, so its last own
// writes (a refreshed token, a trusted project) land before Vexaro reads the
// files and none land after; it is started again afterwards, also when
// `write` fails, whose error then reaches the caller. When an end command
// cannot be started, `write` still runs and the app is left alone, as the
// restart skips its remaining steps. restart false: only `write` runs.
// Every operation that rewrites the agent's files and restarts it goes
// through here (switch, key replacement, account swap, and later restores),
// on the system platform::os() names.
void with_codex_app_stopped(bool restart, const std::function<void()>& write);
void with_codex_app_stopped(platform::Os os, bool restart, const std::function<void()>& write);

// Shows a folder in the file manager / a text file in an editor.
void open_folder(platform::Os os, const std::string& folder_path);
void open_text_file(platform::Os os, const std::string& file_path);

// How long the restart waits for the app's start (PowerShell) in place of
// its own limit.
extern Seam<std::optional<std::chrono::milliseconds>>& app_start_limit_seam;

}  // namespace vexaro
