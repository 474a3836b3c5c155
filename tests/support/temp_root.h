#pragma once

#include <filesystem>

namespace vexaro::test {

// A folder of this test process's own, made on first use under the system's
// temporary directory as it was when the process started (a sandbox points
// TMPDIR elsewhere for its lifetime), and removed with everything in it when
// the process exits. Test processes running side by side each get their own.
const std::filesystem::path& process_temp_root();

}  // namespace vexaro::test
