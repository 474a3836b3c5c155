// The sandbox's stubs on Windows: copies of the recording stub program
// (tests/windows/recording_stub.cpp), which writes one line per call, its
// own name and then each argument, separated by tabs, to VEXARO_STUB_LOG. The
// sandbox points that log at its events file, so the calls and the order of
// events come from one record.
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "platform/path_utf8.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/process_env.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

namespace vexaro::test {

namespace {

constexpr char kSep = '\t';

std::string without_exe(std::string name) {
    if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
    return name;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto sep = line.find(kSep, start);
        fields.push_back(line.substr(start, sep == std::string::npos ? sep : sep - start));
        if (sep == std::string::npos) return fields;
        start = sep + 1;
    }
}

}  // namespace

void Sandbox::use_private_folders() {
    // Windows takes the user's folder from USERPROFILE and the temporary one
    // from TMP before TEMP.
    for (const char* name : {"USERPROFILE", "HOME"}) set_env(name, utf8_of(home_dir()));
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) set_env(name, utf8_of(temp_dir()));
}

void Sandbox::add_system_tool_stubs() {
    set_env("VEXARO_STUB_LOG", utf8_of(events_path()));
    const auto path = process_env("PATH");
    set_env("PATH", utf8_of(stub_dir()) + path_list_separator() + path.value_or(""));
    // The system's own tools are started from the system folder by full
    // path, never from PATH: the stubs' folder stands in for it.
    platform::system_directory_seam.set(stub_dir());
    for (const char* name : {"taskkill", "notepad", "cmd", "WindowsPowerShell/v1.0/powershell"}) {
        add_stub(name);
    }
}

void Sandbox::add_stub(const std::string& name, const std::string& extra_script) {
    const fs::path stub = platform::executable_path().parent_path() / "recording_stub.exe";
    if (!fs::exists(stub))
        throw std::runtime_error("no recording stub beside the test program: " + utf8_of(stub));
    const fs::path target = stub_dir() / path_from_utf8(without_exe(name) + ".exe");
    fs::create_directories(target.parent_path());
    fs::copy_file(stub, target, fs::copy_options::overwrite_existing);
    if (extra_script.empty()) return;
    // What the stub prints: NAME.out beside it.
    const std::string prefix = "echo '";
    const auto text = extra_script.substr(std::min(prefix.size(), extra_script.size()));
    if (!extra_script.starts_with(prefix) || !text.ends_with('\'') ||
        text.find('\'') != text.size() - 1) {
        throw std::invalid_argument("a Windows stub cannot run \"" + extra_script +
                                    "\"; it prints only one echo 'TEXT'");
    }
    fs::path out = target;
    out.replace_extension(".out");
    write_bytes(out, text.substr(0, text.size() - 1) + "\n");
}

std::vector<std::vector<std::string>> Sandbox::calls(const std::string& name) const {
    const std::string program = utf8_of(path_from_utf8(without_exe(name)).filename());
    std::vector<std::vector<std::string>> out;
    std::istringstream in(read_bytes(events_path()));
    std::string line;
    while (std::getline(in, line)) {
        auto fields = split(line);
        if (fields.front() != program) continue;
        fields.erase(fields.begin());
        out.push_back(std::move(fields));
    }
    return out;
}

std::vector<std::string> Sandbox::events() const {
    std::vector<std::string> out;
    std::istringstream in(read_bytes(events_path()));
    std::string line;
    while (std::getline(in, line)) out.push_back(line.substr(0, line.find(kSep)));
    return out;
}

}  // namespace vexaro::test
