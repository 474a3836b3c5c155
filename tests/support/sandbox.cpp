#include "support/sandbox.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "common/log.h"
#include "platform/platform.h"
#include "support/fake_transport.h"
#include "support/test_pki.h"

extern char** environ;

namespace fs = std::filesystem;

namespace vexaro::test {

namespace {
constexpr char kSep = '\x1f';
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

Sandbox::Sandbox() : saved_seams_(SeamSnapshot::take()) {
    // Settings of the shell that ran the tests must not steer them.
    std::vector<std::string> inherited;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("VEXARO_")) inherited.emplace_back(entry.substr(0, entry.find('=')));
    }
    for (const auto& name : inherited) set_env(name, std::nullopt);
    const auto authority = test_authority_if_made();
    set_env("SSL_CERT_FILE",
            authority ? std::optional<std::string>(authority->string()) : std::nullopt);

    SeamSnapshot::clear_all();
    platform::sleep_seam.set([](std::chrono::milliseconds) {});

    std::random_device rd;
    root_ =
        fs::temp_directory_path() / ("vexaro-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(codex_dir().parent_path());
    fs::create_directories(home_dir());
    fs::create_directories(temp_dir());
    fs::create_directories(stub_dir());
    set_env("CODEX_HOME", codex_dir().string());
    set_env("HOME", home_dir().string());
    set_env("TEMP", temp_dir().string());
    set_env("TMPDIR", temp_dir().string());
    const char* path = std::getenv("PATH");
    set_env("PATH", stub_dir().string() + ":" + (path ? path : "/usr/bin:/bin"));
    // Every command the program may start on any system is a recording stub.
    for (const char* name : {"pkill", "killall", "taskkill", "open", "xdg-open", "powershell",
                             "notepad.exe", "cmd.exe"}) {
        add_stub(name);
    }
    (void)open_log(log_path());
}

Sandbox::~Sandbox() {
    close_log();
    saved_seams_.restore();
    for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

void Sandbox::set_env(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

FakeTransport& Sandbox::fake_transport() {
    if (!transport_) {
        transport_ = std::make_shared<FakeTransport>();
        http_transport_seam.set(transport_);
    }
    return *transport_;
}

void Sandbox::add_stub(const std::string& name, const std::string& extra_script) {
    const auto record = (root_ / ("calls-" + name)).string();
    std::string script =
        "#!/bin/sh\n{ first=1; for a in \"$@\"; do if [ $first = 1 ]; then first=0; "
        "else printf '\\037'; fi; printf '%s' \"$a\"; done; printf '\\n'; } >> '" +
        record + "'\necho '" + name + "' >> '" + events_path().string() + "'\n" + extra_script +
        "\n";
    const auto path = stub_dir() / name;
    write_bytes(path, script);
    fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::vector<std::string>> Sandbox::calls(const std::string& name) const {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(read_bytes(root_ / ("calls-" + name)));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> args;
        std::size_t start = 0;
        if (!line.empty()) {
            while (true) {
                const auto sep = line.find(kSep, start);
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

void Sandbox::note_event(const std::string& line) const {
    std::ofstream out(events_path(), std::ios::binary | std::ios::app);
    out << line << '\n';
}

std::vector<std::string> Sandbox::events() const {
    std::vector<std::string> out;
    std::istringstream in(read_bytes(events_path()));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

void Sandbox::write(const fs::path& rel, const std::string& bytes) const {
    write_bytes(codex_dir() / rel, bytes);
}

std::optional<std::string> Sandbox::read(const fs::path& rel) const {
    const auto p = codex_dir() / rel;
    if (!fs::exists(p)) return std::nullopt;
    return read_bytes(p);
}

std::string Sandbox::log_text() const {
    flush_log();
    return read_bytes(log_path());
}

}  // namespace vexaro::test
