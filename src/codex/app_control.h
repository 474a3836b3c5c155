#pragma once

#include <string>

namespace vexaro {

// Ends the agent's app and starts it again so it reads the new configuration.
// True when every command of the sequence could be started.
bool restart_codex_app();

// Shows a folder in the file manager / a text file in an editor.
void open_folder(const std::string& folder_path);
void open_text_file(const std::string& file_path);

}  // namespace vexaro
