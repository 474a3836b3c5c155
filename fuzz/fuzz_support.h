#pragma once

// What every fuzz target shares: a private world set up once per process
// (CODEX_HOME, TEMP and HOME in a fresh temporary directory, a tool server
// that cannot be reached so catalogues come from the cache file), and a
// finding reported the way libFuzzer records it: by aborting.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace vexaro::fuzz {

inline const std::filesystem::path& sandbox_dir() {
    static const std::filesystem::path dir = [] {
        // Memory-backed when the system has it: the rewrites fsync every
        // file they write, which on a disk costs milliseconds per input.
        // scripts/fuzz.sh names a directory it removes afterwards, since a
        // run that ends on a finding skips the clean-up below.
        std::error_code ec;
        const char* given = std::getenv("VEXARO_FUZZ_DIR");
        const std::filesystem::path base =
            given && *given                               ? std::filesystem::path(given)
            : std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                            : std::filesystem::temp_directory_path();
        std::string tmpl = (base / "vexaro-fuzz.XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        const std::filesystem::path root(tmpl);
        for (const char* sub : {"codex", "tmp", "home"}) std::filesystem::create_directories(root / sub);
        ::setenv("CODEX_HOME", (root / "codex").c_str(), 1);
        ::setenv("TEMP", (root / "tmp").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("VEXARO_TOOL_SERVER_BASE", "https://127.0.0.1:1", 1);
        ::setenv("VEXARO_ZENTAVO_BASE", "https://127.0.0.1:1", 1);
        // Nothing here may start a program; an empty PATH makes sure of it.
        ::setenv("PATH", (root / "no-programs").c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(sandbox_dir(), ec);
        });
        return root;
    }();
    return dir;
}

inline std::filesystem::path codex_dir() { return sandbox_dir() / "codex"; }

[[noreturn]] inline void finding(const char* what, std::string_view detail = {}) {
    // fwrite, not "%.*s": an empty detail may have no data pointer at all.
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fputc('\n', stderr);
    std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) finding(what, detail);
}

// Splits the input at the first byte 0xFF: two independent fields.
inline std::pair<std::string_view, std::string_view> split2(std::string_view in) {
    const auto cut = in.find('\xFF');
    if (cut == std::string_view::npos) return {in, {}};
    return {in.substr(0, cut), in.substr(cut + 1)};
}

}  // namespace vexaro::fuzz
