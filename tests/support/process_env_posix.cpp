/*
 * Reads and changes the process environment directly through the C library, which keeps a single
 * copy on POSIX systems.
 */
#include "support/process_env.h"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace vexaro::test {

void set_process_env(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

std::optional<std::string> process_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    // Copied into a string, because a later setenv or unsetenv may invalidate the pointer.
    return v ? std::optional<std::string>(v) : std::nullopt;
}

std::vector<std::string> process_env_names() {
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // Cuts at the first '=', since values may contain more of them.
        names.emplace_back(entry.substr(0, entry.find('=')));
    }
    return names;
}

char path_list_separator() { return ':'; }

}  // namespace vexaro::test
