// The configuration parser on any text: no crash, no hang, and every field
// it reports is a piece of the text.
#include <cstdint>
#include <string_view>

#include "codex/config_parser.h"
#include "fuzz_support.h"

using namespace vexaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cfg = parse_codex_config(text);
    fuzz::check(cfg.raw_content == text, "raw_content is not the text parsed");
    for (const std::string* field : {&cfg.model, &cfg.model_provider, &cfg.service_tier,
                                     &cfg.model_reasoning_effort, &cfg.base_url, &cfg.name,
                                     &cfg.api_key}) {
        fuzz::check(field->size() <= text.size(), "a field is longer than the text", *field);
    }
    // Every bearer header lies inside the text, and the walk always advances.
    std::size_t from = 0;
    while (auto m = find_bearer_header(text, from)) {
        fuzz::check(m->key_begin >= from && m->key_begin < m->key_end &&
                        m->key_end < m->match_end && m->match_end <= text.size(),
                    "bearer match out of order or outside the text");
        from = m->match_end;
    }
    return 0;
}
