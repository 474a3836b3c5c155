#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/codex_home.h"

namespace vexaro {

// What the agent's configuration currently says. Every field is always
// present; a text field is empty when its rule finds nothing.
struct ParsedConfig {
    std::string model;
    std::string model_provider;
    std::string service_tier;
    std::string model_reasoning_effort;
    std::string base_url;
    std::string name;
    std::string api_key;
    bool is_official = true;
    std::string raw_content;
};

// The configuration text with line ends turned into LF. Creates a missing
// file holding "# Codex Configuration". Throws when the directory or file
// cannot be created or read, or the file is not UTF-8.
std::string read_config();
// The same for the config.toml of `home`; a missing file is made with the
// home's line ends, but a missing folder is an error (only the main home's
// is created).
std::string read_config(const CodexHome& home);
// The same text made from the file's bytes as read (nullopt: no file, which
// reads as the fresh file read_config would create). Throws when not UTF-8.
std::string config_text(const std::optional<std::string>& bytes);
// shown_path: the file the bytes came from, for the error message.
std::string config_text(const std::optional<std::string>& bytes,
                        const std::filesystem::path& shown_path);

// Parses content, or the configuration file (read_config) when absent.
// Parsing itself never fails, and runs in time linear in the text's size.
ParsedConfig parse_codex_config(std::optional<std::string_view> content = std::nullopt);

// A bearer header inside the configuration text: its opening quote, the
// key's byte range (escapes as written) and where the whole header ends.
// Shared by the parser and the key rewrite.
struct BearerMatch {
    std::size_t open_quote;
    std::size_t key_begin;
    std::size_t key_end;
    std::size_t match_end;
};
std::optional<BearerMatch> find_bearer_header(std::string_view text, std::size_t from);

}  // namespace vexaro
