// The health check's checks of config.toml's content on any bytes: no crash
// (a deeply nested text must never reach the parser's recursion), and the
// verdicts agree with the guarded parser: a text it refuses is a syntax
// fault, one it reads is not.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "codex/toml_check.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "ops/doctor.h"

using namespace vexaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto checks = config_content_checks(bytes);
    std::set<std::string> ids;
    const DoctorCheck* syntax = nullptr;
    for (const auto& c : checks) {
        fuzz::check(c.id.starts_with("config."), "a check outside config.toml", c.id);
        fuzz::check(ids.insert(c.id).second, "a check given twice", c.id);
        fuzz::check(!c.message.empty() && is_valid_utf8(c.message), "a message not UTF-8", c.id);
        if (c.id == "config.syntax") syntax = &c;
    }
    if (!is_valid_utf8(bytes)) {
        fuzz::check(syntax == nullptr, "syntax judged on a text that is not UTF-8");
        return 0;
    }
    fuzz::check(syntax != nullptr, "no syntax verdict on a UTF-8 text");
    std::string_view body = bytes;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const bool valid = is_valid_toml(normalize_newlines(body));
    fuzz::check((syntax->level == CheckLevel::ok) == valid, "syntax verdict against the parser");
    return 0;
}
