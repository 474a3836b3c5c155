#pragma once

// The one way into the TOML parser. Every reader of TOML text in the program
// goes through parse_toml, so no text reaches the parser's recursion without
// first passing the nesting bound (scripts/checks/toml_parse_guard.sh keeps
// direct calls out of the sources).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace vexaro {

// Why a text is not a TOML document the agent could read: the parser's
// description, and the line it points at (1-based).
struct TomlError {
    std::string description;
    std::size_t line = 0;
};

// The document, or nullopt with error filled in. A text nested deeper than
// any real configuration is refused without reaching the parser, with the
// line where the nesting went too deep.
std::optional<toml::table> parse_toml(std::string_view text, TomlError* error = nullptr);

}  // namespace vexaro
