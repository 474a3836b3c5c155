#pragma once

#include <optional>
#include <string>
#include <vector>

// This test process's own environment, changed where everything reading it
// sees the change: the C runtime (Qt, libraries) and platform::env, which on
// Windows asks the system's copy.
namespace vexaro::test {

// Sets name to value (UTF-8), or removes it with nullopt.
void set_process_env(const std::string& name, const std::optional<std::string>& value);
std::optional<std::string> process_env(const std::string& name);
// The names of every variable set now.
std::vector<std::string> process_env_names();
// What separates the folders of PATH.
char path_list_separator();

}  // namespace vexaro::test
