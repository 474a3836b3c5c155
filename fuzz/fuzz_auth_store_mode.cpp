// The reader of the agent's credential store setting (cli_auth_credentials_store
// in config.toml) on any file: no crash, whatever the nesting, and the file
// read from disk gives what its bytes give.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "codex/credentials_store.h"
#include "codex/toml_check.h"
#include "common/text.h"
#include "fuzz_support.h"

using namespace vexaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto mode = auth_store_mode_of(bytes);
    std::string_view body = bytes;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    if (!is_valid_utf8(bytes) || !is_valid_toml(normalize_newlines(body))) {
        fuzz::check(mode == AuthStoreMode::unset, "a setting read from a text that is not TOML");
    }
    {
        std::ofstream out(fuzz::codex_dir() / "config.toml", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fuzz::check(read_auth_store_mode() == mode, "the file and its bytes disagree");
    return 0;
}
