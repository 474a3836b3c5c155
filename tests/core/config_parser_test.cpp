/*
 * Pins down how Codex configuration text becomes a ParsedConfig. A table of texts goes straight
 * through parse_codex_config, find_bearer_header is checked for its exact offsets, and sandboxed
 * tests cover the file layer: creating a missing file, evening out line ends and refusing bytes
 * that are not UTF-8. The parser looks for patterns in the text and does not read it as TOML, so
 * many expected values differ from what a TOML reader would give.
 */
#include "codex/config_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "common/settings.h"
#include "platform/platform.h"
#include "support/sandbox.h"

namespace vexaro {
namespace {

using test::SandboxTest;

// The file a switch to a server profile leaves behind.
constexpr const char* kManagedConfig =
    "model = \"gpt-5\"\n"
    "model_provider = \"morvane\"\n"
    "service_tier = \"fast\"\n"
    "model_reasoning_effort = \"high\"\n"
    "\n"
    "[model_providers]\n"
    "\n"
    "[model_providers.codex_local_access]\n"
    "name = \"Codex API Service\"\n"
    "base_url = \"https://relay.example/v1\"\n"
    "wire_api = \"responses\"\n"
    "requires_openai_auth = true\n"
    "supports_websockets = false\n"
    "http_headers = { Authorization = \"Bearer sk-abc123\" }\n"
    "\n"
    "[model_providers.morvane]\n"
    "name = \"Máy chủ Một\"\n"
    "base_url = \"https://relay.example/v1\"\n"
    "wire_api = \"responses\"\n"
    "supports_websockets = false\n"
    "http_headers = { Authorization = \"Bearer sk-abc123\" }";

// The file a switch back to the official profile leaves behind.
constexpr const char* kOfficialConfig =
    "model = \"gpt-5\"\n"
    "[model_providers]\n"
    "\n"
    "[model_providers.codex_local_access]\n"
    "name = \"Codex API Service\"\n"
    "base_url = \"http://localhost:49159/v1\"\n"
    "wire_api = \"responses\"\n"
    "requires_openai_auth = true\n"
    "supports_websockets = false";

// The expected fields default to "nothing found", so a case names only what it expects, and
// expect_parsed still checks that the others stayed empty.
struct Case {
    const char* label;
    // Serves as the input and also as the expected raw_content.
    std::string text;
    std::string model = "";
    std::string model_provider = "";
    std::string service_tier = "";
    std::string effort = "";
    std::string base_url = "";
    std::string name = "";
    std::string api_key = "";
    // Turns false as soon as a model_provider line matches, even if its trimmed value is blank. It
    // therefore cannot be worked out from model_provider being empty.
    bool is_official = true;
};

void expect_parsed(const ParsedConfig& got, const Case& c) {
    // All cases share the same checks, so without the label a failure would not show which case it
    // came from.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(got.model, c.model);
    EXPECT_EQ(got.model_provider, c.model_provider);
    EXPECT_EQ(got.service_tier, c.service_tier);
    EXPECT_EQ(got.model_reasoning_effort, c.effort);
    EXPECT_EQ(got.base_url, c.base_url);
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.api_key, c.api_key);
    EXPECT_EQ(got.is_official, c.is_official);
    // The text must come back byte for byte, including any invalid bytes.
    EXPECT_EQ(got.raw_content, c.text);
}

// Model, provider, tier and effort come from the earliest line that starts with the key, white
// space aside, in whatever table it stands. The value runs from one quote to the next of either
// kind and is then trimmed: "it's" gives it, and an unclosed "gpt runs on to the quote before fast
// on the next line. Empty quotes do not match, so the search moves on to a later line.
TEST(ConfigParser, RulesOnText) {
    const Case cases[] = {
        {.label = "managed profile",
         .text = kManagedConfig,
         .model = "gpt-5",
         .model_provider = "morvane",
         .service_tier = "fast",
         .effort = "high",
         .base_url = "https://relay.example/v1",
         .name = "Máy chủ Một",
         .api_key = "sk-abc123",
         .is_official = false},
        {.label = "official profile falls back to the local endpoint",
         .text = kOfficialConfig,
         .model = "gpt-5",
         .base_url = "http://localhost:49159/v1"},
        {.label = "empty text", .text = ""},
        {.label = "indented line matches, commented one does not",
         .text = "# model = \"old\"\n\t  model = \"new\"\n",
         .model = "new"},
        {.label = "commented only", .text = "#model = \"x\"\n# model_provider = \"p\"\n"},
        {.label = "key in mid-line is not at a line start",
         .text = "x = 1 model = \"no\"\nmodel = \"yes\"",
         .model = "yes"},
        {.label = "trailing space before the line break still leaves a line start",
         .text = "x = 1   \n   model = \"yes\"",
         .model = "yes"},
        {.label = "earliest line wins, tables ignored",
         .text = "[profiles.a]\nmodel = \"first\"\n[profiles.b]\nmodel = \"second\"\n",
         .model = "first"},
        {.label = "longer keys are not model",
         .text =
             "model_provider = \"p\"\nmodel_reasoning_effort = \"low\"\n[t]\nmodel = \"late\"\n",
         .model = "late",
         .model_provider = "p",
         .effort = "low",
         .is_official = false},
        {.label = "key and value on different lines",
         .text = "model\n=\n\n  \"gpt\"\nservice_tier =\n'flex'",
         .model = "gpt",
         .service_tier = "flex"},
        {.label = "mixed quotes close each other",
         .text = "model = \"gpt'\nservice_tier = \"it's\"",
         .model = "gpt",
         .service_tier = "it"},
        {.label = "unclosed quote runs on to a later line",
         .text = "model = \"gpt\nservice_tier = 'fast'\n",
         .model = "gpt\nservice_tier =",
         .service_tier = "fast"},
        {.label = "empty quotes do not match", .text = "model = \"\"\nmodel = \"b\"", .model = "b"},
        {.label = "values are trimmed", .text = "model = \"  gpt \t\"", .model = "gpt"},
        {.label = "blank provider still means not official",
         .text = "model_provider = \"   \"",
         .is_official = false},
        {.label = "two remote endpoints: the later wins",
         .text = "base_url = \"https://a\"\nbase_url = \"https://b\"",
         .base_url = "https://b"},
        {.label = "remote then local: the remote wins",
         .text = "base_url = \"https://a\"\nbase_url = \"http://localhost:1\"",
         .base_url = "https://a"},
        {.label = "only local endpoints: the last wins",
         .text = "base_url = \"http://localhost:1\"\nbase_url = 'http://127.0.0.1:2'",
         .base_url = "http://127.0.0.1:2"},
        {.label = "blank remote value falls back to the last",
         .text = "base_url = \"https://a\"\nbase_url = \"  \"\nbase_url = \"http://localhost:1\"",
         .base_url = "http://localhost:1"},
        {.label = "key ending in base_url and commented assignments count",
         .text = "openai_base_url = \"https://tail\"\n# base_url = \"http://localhost:9\"",
         .base_url = "https://tail"},
        {.label = "base_url matches resume after the previous match",
         .text = "base_url = \"base_url = 'https://inner'\"",
         .base_url = "base_url ="},
        {.label = "name under the morvane header, tail of a longer key",
         .text = "[model_providers.morvane]\ndisplay_name = \"Tên\"\n",
         .name = "Tên"},
        {.label = "header without name before the next [ is passed over",
         .text = "[model_providers.morvane]\nx = 1\n[other]\nname = \"no\"\n"
                 "[model_providers.morvane]\nname = \"yes\"",
         .name = "yes"},
        {.label = "name elsewhere is ignored", .text = "[model_providers.other]\nname = \"no\"\n"},
        {.label = "name value may run past a [",
         .text = "[model_providers.morvane]\nname = \"a[b\"",
         .name = "a[b"},
        {.label = "first header wins, single quotes, key stops at quote",
         .text = "Authorization='Bearer  k1\"\nAuthorization = \"Bearer k2\"",
         .api_key = "k1"},
        {.label = "escapes in double quotes are part of the key, decoded",
         .text = "Authorization = \"Bearer a\\\"b\\\\c\\u00e9\" }",
         .api_key = "a\"b\\c\u00e9"},
        {.label = "a single-quoted key reads no escapes",
         .text = "Authorization = 'Bearer a\\b'",
         .api_key = "a\\b"},
        {.label = "lower-case bearer", .text = "Authorization = \"bearer k\""},
        {.label = "no space after Bearer", .text = "Authorization = \"Bearerk\""},
        {.label = "empty key", .text = "http_headers = { Authorization = \"Bearer \" }"},
        {.label = "key with a space or brace is skipped for a later header",
         .text = "Authorization = \"Bearer a b\"\nAuthorization = \"Bearer c}\"\n"
                 "Authorization = \"Bearer good\"",
         .api_key = "good"},
        {.label = "Unicode spaces count as white space",
         .text = "\u00A0model\u3000=\u2003\"\u3000gpt\u00A0\"\n"
                 "Authorization\u00A0= \"Bearer\u3000key\u3000\"\n"
                 "Authorization = \"Bearer\u3000key2\"",
         .model = "gpt",
         .api_key = "key2"},
        {.label = "invalid bytes neither crash nor start a line",
         .text = "\xFF\xFEmodel = \"a\"\n model = \"\xFF\"\nbase_url = \"\xE3\x80",
         .model = "\xFF"},
    };
    // The remaining rules concern name and key. A name counts only under a morvane header and
    // before the next "[", so the managed text gives "Máy chủ Một" and not "Codex API Service".
    // The key is the first one after "Bearer" and white space that holds no space or brace. In the
    // Unicode case the first key is followed by an ideographic space inside the quotes, so it is
    // skipped and key2 is taken.
    for (const auto& c : cases) expect_parsed(parse_codex_config(c.text), c);
}

TEST(ConfigParser, BearerHeaderOffsetsAndResume) {
    // The second header uses single quotes, no spaces around the equals sign and two spaces after
    // Bearer, none of which may end up in the key.
    const std::string text =
        "a = { Authorization = \"Bearer k1\" }\nb = { Authorization='Bearer  k22' }";
    auto first = find_bearer_header(text, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(text.substr(first->key_begin, first->key_end - first->key_begin), "k1");
    // match_end lies one past the closing quote, so it can be passed straight back in as the start
    // of the next search.
    EXPECT_EQ(text[first->match_end - 1], '"');
    auto second = find_bearer_header(text, first->match_end);
    ASSERT_TRUE(second);
    EXPECT_EQ(text.substr(second->key_begin, second->key_end - second->key_begin), "k22");
    // Only the space and the closing brace follow the last quote, hence the 2.
    EXPECT_EQ(second->match_end, text.size() - 2);
    EXPECT_FALSE(find_bearer_header(text, second->match_end));
    // A start beyond the end of the text counts as no match and must not throw.
    EXPECT_FALSE(find_bearer_header(text, text.size() + 5));
}

// The sandbox supplies the place where config.toml is looked for, and the file is missing until a
// test writes it.
class ConfigReaderTest : public SandboxTest {};

TEST_F(ConfigReaderTest, MissingFileIsCreatedWithOneCommentLine) {
    // Parsing is what creates the file, so this call must come before the file is read back.
    auto parsed = parse_codex_config();
    expect_parsed(parsed, {.label = "fresh", .text = "# Codex Configuration\n"});
    // The file on disk has the platform's line end, while the parsed text and read_config() give a
    // plain \n on every platform.
    EXPECT_EQ(sandbox.read("config.toml").value(),
              "# Codex Configuration" + std::string(platform::line_end()));
    EXPECT_EQ(read_config(), "# Codex Configuration\n");
}

TEST_F(ConfigReaderTest, LineEndsAndByteOrderMarkAreNormalised) {
    const std::string lf = kManagedConfig;
    std::string crlf;
    std::string cr;
    // Builds the same text with \r\n and with \r alone, so all the variants must read back as the
    // one \n form.
    for (char ch : lf) {
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        cr += ch == '\n' ? '\r' : ch;
    }
    for (const auto& bytes : {crlf, cr, "\xEF\xBB\xBF" + lf}) {
        sandbox.write("config.toml", bytes);
        EXPECT_EQ(read_config(), lf);
        auto parsed = parse_codex_config();
        // If the byte order mark stayed in the text, the first key would no longer stand at a line
        // start and model would not be found.
        EXPECT_EQ(parsed.model, "gpt-5") << "first line still starts a line";
        EXPECT_EQ(parsed.api_key, "sk-abc123");
    }
}

TEST_F(ConfigReaderTest, NonUtf8FileIsAnErrorAndLeftAlone) {
    // In UTF-8 the byte E9 opens a three-byte sequence, which the quote after it cannot continue.
    const std::string bytes = "model = \"caf\xE9\"\n";
    sandbox.write("config.toml", bytes);
    EXPECT_THROW(read_config(), std::runtime_error);
    // The parser passes the error on instead of returning an empty result that would look like an
    // official profile.
    EXPECT_THROW(parse_codex_config(), std::runtime_error);
    // Unlike a missing file, an unreadable one is neither replaced nor converted, so the user's
    // bytes survive.
    EXPECT_EQ(sandbox.read("config.toml").value(), bytes);
}

}  // namespace
}  // namespace vexaro
