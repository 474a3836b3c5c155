#pragma once

#include <string>
#include <string_view>

namespace vexaro {

// Whether text is a TOML document the agent could read. A document whose keys
// or values nest deeper than any real configuration (a key of thousands of
// dotted parts, thousands of open brackets) counts as not valid without
// reaching the parser, whose recursion would overflow the stack on it (the
// main thread on Windows has 1 MiB). error receives the parser's description.
bool is_valid_toml(std::string_view text, std::string* error = nullptr);

}  // namespace vexaro
