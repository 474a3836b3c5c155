/*
 * Builds a test's private surroundings and takes them down again. The constructor saves the hooks,
 * redirects the environment through set_env(), which notes each old value, creates the folders and
 * stubs, and opens the log last. The destructor undoes this from those saved values and then
 * deletes the folder tree.
 */
#include "support/sandbox.h"

#include <fstream>
#include <random>
#include <sstream>

#include "common/log.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"
#include "support/fake_transport.h"
#include "support/process_env.h"
#include "support/test_pki.h"

namespace fs = std::filesystem;

namespace vexaro::test {

// A file that is missing or can't be opened reads as an empty string.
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
    std::error_code ec;
    const auto status = fs::status(path, ec);
    // 0 stands for a missing file or one whose status can't be read.
    if (ec || !fs::exists(status)) return 0;
    return static_cast<unsigned>(status.permissions() & fs::perms::mask);
}

Sandbox::Sandbox() : saved_seams_(SeamSnapshot::take()) {
    // Settings of the shell that ran the tests must not steer them.
    for (const auto& name : process_env_names()) {
        // The names are a copied list, so removing variables doesn't disturb the loop.
        if (name.starts_with("VEXARO_")) set_env(name, std::nullopt);
    }
    const auto authority = test_authority_if_made();
    set_env("SSL_CERT_FILE",
            authority ? std::optional<std::string>(utf8_of(*authority)) : std::nullopt);

    // Comes after the snapshot in the initializer list, which must hold the hooks as they were
    // before the test.
    SeamSnapshot::clear_all();
    platform::sleep_seam.set([](std::chrono::milliseconds) {});
    // A WSL on the machine running the tests is never seen, nor started by a
    // look at its files: a test that wants distributions records its own.
    platform::wsl_registry_seam.set([] { return std::vector<platform::WslRegistration>{}; });

    std::random_device rd;
    root_ =
        fs::temp_directory_path() / ("vexaro-test-" + std::to_string(rd()) + std::to_string(rd()));
    // Creates only the root: the folder CODEX_HOME names doesn't exist until a test or the program
    // writes into it.
    fs::create_directories(codex_dir().parent_path());
    fs::create_directories(home_dir());
    fs::create_directories(temp_dir());
    fs::create_directories(stub_dir());
    set_env("CODEX_HOME", utf8_of(codex_dir()));
    use_private_folders();
    add_system_tool_stubs();
    (void)open_log(log_path());
}

Sandbox::~Sandbox() {
    // The log file lies inside root_, so it is closed before the tree is removed.
    close_log();
    saved_seams_.restore();
    // Newest first, so a variable set several times ends at its oldest value: with PATH changed
    // from A to B to C, the saved A and B are put back as B, then A.
    for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
        set_process_env(it->first, it->second);
    }
    std::error_code ec;
    // Lets the removal work after a test took rights away from the root. Both calls report through
    // ec, so the destructor doesn't throw on a failed cleanup.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

void Sandbox::set_env(const std::string& name, const std::optional<std::string>& value) {
    // The old value must be read before the change; nullopt records that the variable was unset.
    saved_env_.emplace_back(name, process_env(name));
    set_process_env(name, value);
}

FakeTransport& Sandbox::fake_transport() {
    if (!transport_) {
        // Kept in the sandbox as well as in the hook, so the returned reference stays valid until
        // the sandbox ends.
        transport_ = std::make_shared<FakeTransport>();
        http_transport_seam.set(transport_);
    }
    return *transport_;
}

void Sandbox::note_event(const std::string& line) const {
    std::ofstream out(events_path(), std::ios::binary | std::ios::app);
    out << line << '\n';
}

void Sandbox::write(const fs::path& rel, const std::string& bytes) const {
    write_bytes(codex_dir() / rel, bytes);
}

std::optional<std::string> Sandbox::read(const fs::path& rel) const {
    const auto p = codex_dir() / rel;
    // Tells an absent file, nullopt, from an empty one, "".
    if (!fs::exists(p)) return std::nullopt;
    return read_bytes(p);
}

std::string Sandbox::log_text() const {
    // read_bytes() sees only what has reached the file, so the log is flushed first.
    flush_log();
    return read_bytes(log_path());
}

}  // namespace vexaro::test
