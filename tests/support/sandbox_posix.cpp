// The sandbox's stubs on Linux and macOS: shell scripts on PATH.
#include <filesystem>
#include <sstream>

#include "support/process_env.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

namespace vexaro::test {

namespace {
// The same byte the stub scripts print as octal \037; calls() can't split a record if the two
// differ.
constexpr char kSep = '\x1f';
}

void Sandbox::use_private_folders() {
    set_env("HOME", home_dir().string());
    set_env("TEMP", temp_dir().string());
    // TMPDIR is the variable POSIX programs look at for temporary files.
    set_env("TMPDIR", temp_dir().string());
}

void Sandbox::add_system_tool_stubs() {
    const auto path = process_env("PATH");
    // The stubs come first so they hide the real commands, while the old folders stay reachable
    // for tools a stub's script runs, such as sleep.
    set_env("PATH", stub_dir().string() + path_list_separator() + path.value_or("/usr/bin:/bin"));
    for (const char* name : {"pkill", "killall", "taskkill", "open", "xdg-open", "powershell",
                             "notepad.exe", "cmd.exe"}) {
        add_stub(name);
    }
}

// A call `open a b` appends "a", the separator, "b" and a newline to calls-open, then "open" to
// the events file. extra_script comes last, so a stub ending in "exit 3" has already recorded its
// call.
void Sandbox::add_stub(const std::string& name, const std::string& extra_script) {
    const auto record = (root_ / ("calls-" + name)).string();
    std::string script =
        "#!/bin/sh\n{ first=1; for a in \"$@\"; do if [ $first = 1 ]; then first=0; "
        "else printf '\\037'; fi; printf '%s' \"$a\"; done; printf '\\n'; } >> '" +
        record + "'\necho '" + name + "' >> '" + events_path().string() + "'\n" + extra_script +
        "\n";
    const auto path = stub_dir() / name;
    write_bytes(path, script);
    // The shell can start the stub only with the execute bit, which a newly written file lacks.
    fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::vector<std::string>> Sandbox::calls(const std::string& name) const {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(read_bytes(root_ / ("calls-" + name)));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> args;
        std::size_t start = 0;
        // A call without arguments leaves an empty line and becomes an empty list.
        if (!line.empty()) {
            while (true) {
                const auto sep = line.find(kSep, start);
                // For "a", separator, "b", the first pass takes "a" and moves start to 2; the
                // second finds no separator, takes "b" and stops. Two separators in a row keep an
                // empty argument between them.
                args.push_back(
                    line.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
                if (sep == std::string::npos) break;
                start = sep + 1;
            }
        }
        out.push_back(std::move(args));
    }
    return out;
}

std::vector<std::string> Sandbox::events() const {
    std::vector<std::string> out;
    // Before the first event there is no file, which reads as empty and gives an empty list.
    std::istringstream in(read_bytes(events_path()));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

}  // namespace vexaro::test
