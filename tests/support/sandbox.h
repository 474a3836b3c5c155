#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codex/app_control.h"
#include "common/http.h"
#include "common/seam.h"
#include "common/timeouts.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_exit.h"
#include "platform/system.h"
#include "update/auto_update.h"

namespace vexaro::test {

class FakeTransport;

// A private world for one test: CODEX_HOME, TEMP and HOME point into a fresh
// temporary directory, and a directory of recording stubs comes first on
// PATH, so nothing touches the real ~/.codex or runs a real system command.
// Inherited VEXARO_* settings and SSL_CERT_FILE are cleared (the latter then
// names the test authority once one exists). The test hooks start from the
// sandbox's defaults (sleeping returns at once, the dashboard has never
// opened the browser, no WSL distribution is recorded); every hook and
// variable is put back as it was when the sandbox ends.
class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path codex_dir() const { return root_ / "codex"; }
    std::filesystem::path home_dir() const { return root_ / "home"; }
    std::filesystem::path temp_dir() const { return root_ / "tmp"; }
    std::filesystem::path stub_dir() const { return root_ / "stubs"; }
    std::filesystem::path log_path() const { return temp_dir() / "vexaro.log"; }

    // Puts an executable stub named name on PATH. It appends one line per
    // call to a record (its arguments, separated by a unit separator) and
    // runs extra_script afterwards (for example "exit 3" or "sleep 1").
    // On Windows the stub is the recording stub program (found beside the
    // test program), which runs no script: extra_script may only be one
    // `echo 'TEXT'`, which it prints; anything else throws.
    void add_stub(const std::string& name, const std::string& extra_script = "");
    // Every recorded call of the stub, each as its argument list.
    std::vector<std::vector<std::string>> calls(const std::string& name) const;
    // One ordered log for all stubs: each call appends the stub's name, and a
    // test may append its own marks, so the order across commands shows.
    std::filesystem::path events_path() const { return root_ / "events"; }
    void note_event(const std::string& line) const;
    std::vector<std::string> events() const;

    void write(const std::filesystem::path& relative_to_codex, const std::string& bytes) const;
    std::optional<std::string> read(const std::filesystem::path& relative_to_codex) const;
    std::string log_text() const;

    // Sets or clears an environment variable until the sandbox ends.
    void set_env(const std::string& name, const std::optional<std::string>& value);

    // Puts a recording fake under every HTTPS client made from now on, until
    // the sandbox ends; the same fake on later calls.
    FakeTransport& fake_transport();

  private:
    // Per system (sandbox_posix.cpp, sandbox_win.cpp): the variables that
    // name the home and temporary folders point into the sandbox, and every
    // command the program may start on any system is a recording stub.
    void use_private_folders();
    void add_system_tool_stubs();

    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
    SeamSnapshot saved_seams_;
    std::shared_ptr<FakeTransport> transport_;
};

class SandboxTest : public ::testing::Test {
  protected:
    Sandbox sandbox;
};

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
// Permission bits of a file, e.g. 0600.
unsigned mode_of(const std::filesystem::path& path);

}  // namespace vexaro::test
