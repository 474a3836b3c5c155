// Parses hand-made hostile configurations of 1 MiB and 16 MiB and prints the
// time per MiB. Linear parsing keeps both sizes at about the same figure.
//
// A 1 MiB text parsed again and again stays in the CPU's cache while a 16 MiB
// one cannot, which alone doubles the cost per MiB of the cheapest shapes. So
// the 1 MiB size is timed twice: warm (one buffer, parsed repeatedly) and cold
// (many copies taken in turn, so each parse reads memory like the large one
// does). The cold ratio shows how the parser scales; the warm one is printed
// too, for honesty.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "codex/config_parser.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

struct Shape {
    const char* label;
    std::function<std::string(std::size_t)> make;
};

std::string repeat_to(std::string_view head, std::string_view unit, std::size_t size) {
    std::string out(head);
    out.reserve(size + unit.size());
    while (out.size() < size) out += unit;
    out.resize(size);
    return out;
}

std::string filled(std::string_view head, char c, std::size_t size) {
    std::string out(head);
    out.resize(std::max(size, head.size()), c);
    return out;
}

const char* kRealistic =
    "model = \"gpt-5\"\n"
    "model_provider = \"morvane\"\n"
    "service_tier = \"fast\"\n"
    "model_reasoning_effort = \"high\"\n"
    "\n"
    "[projects.\"/home/user/work\"]\n"
    "trust_level = \"trusted\"\n"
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
    "http_headers = { Authorization = \"Bearer sk-abc123\" }\n"
    "base_url = \"http://localhost:49159/v1\"\n\n";

std::vector<Shape> shapes() {
    return {
        {"blank lines", [](std::size_t n) { return filled("", '\n', n); }},
        {"lines of spaces",
         [](std::size_t n) { return repeat_to("", "                                \n", n); }},
        {"Unicode spaces", [](std::size_t n) { return repeat_to("", "\u3000\u00A0 \u2003\n", n); }},
        {"model keys without =",
         [](std::size_t n) { return repeat_to("", "model\n  model_provider \n", n); }},
        {"unclosed quote",
         [](std::size_t n) {
             return repeat_to("model = \"never closed\n",
                              "model = x\nbase_url = y\nname = z\nAuthorization = Bearer k\n", n);
         }},
        {"empty quoted values",
         [](std::size_t n) { return repeat_to("", "model = \"\"\nbase_url = ''\n", n) + "\""; }},
        {"headers without name",
         [](std::size_t n) {
             return repeat_to("", "[model_providers.morvane]\nnames\nx = 1\n", n);
         }},
        {"Bearer without closing quote",
         [](std::size_t n) {
             return repeat_to("", "http_headers = { Authorization = \"Bearer sk-abc123\n", n);
         }},
        {"one endless Bearer key",
         [](std::size_t n) { return filled("Authorization = \"Bearer ", 'k', n); }},
        {"many base_url matches",
         [](std::size_t n) {
             return repeat_to("", "base_url = \"http://localhost:1\"\nx_base_url = 'https://r'\n",
                              n);
         }},
        {"realistic config repeated", [](std::size_t n) { return repeat_to("", kRealistic, n); }},
    };
}

std::size_t g_sink = 0;

double parse_ms(const std::string& text) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto parsed = vexaro::parse_codex_config(text);
    const auto t1 = std::chrono::steady_clock::now();
    g_sink +=
        parsed.model.size() + parsed.name.size() + parsed.api_key.size() + parsed.base_url.size();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Best of several runs of one buffer, in milliseconds.
double time_warm(const std::string& text, int runs) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) best = std::min(best, parse_ms(text));
    return best;
}

// Mean over a rotation of copies, best of several rotations.
double time_cold(const std::vector<std::string>& copies, int rotations) {
    double best = 1e300;
    for (int r = 0; r < rotations; ++r) {
        double total = 0;
        for (const auto& text : copies) total += parse_ms(text);
        best = std::min(best, total / static_cast<double>(copies.size()));
    }
    return best;
}

}  // namespace

int main() {
    std::printf("ms per MiB (best runs); ratios are 16 MiB time / 1 MiB time\n");
    std::printf("%-30s %9s %9s %9s %10s %10s\n", "shape", "1M warm", "1M cold", "16M", "16/1 cold",
                "16/1 warm");
    double worst_per_mib = 0;
    double worst_cold = 0;
    double worst_warm = 0;
    for (const auto& shape : shapes()) {
        const auto small = shape.make(kMiB);
        const std::vector<std::string> copies(64, small);
        const auto large = shape.make(16 * kMiB);
        const double small_mib = static_cast<double>(small.size()) / kMiB;
        const double large_mib = static_cast<double>(large.size()) / kMiB;
        const double warm = time_warm(small, 15);
        const double cold = time_cold(copies, 3);
        const double big = time_warm(large, 3);
        const double per_warm = warm / small_mib;
        const double per_cold = cold / small_mib;
        const double per_big = big / large_mib;
        worst_per_mib = std::max({worst_per_mib, per_warm, per_cold, per_big});
        worst_cold = std::max(worst_cold, big / cold);
        worst_warm = std::max(worst_warm, big / warm);
        std::printf("%-30s %9.2f %9.2f %9.2f %10.1f %10.1f\n", shape.label, per_warm, per_cold,
                    per_big, big / cold, big / warm);
    }
    std::printf(
        "worst: %.2f ms/MiB; 16/1 ratio %.1f cold, %.1f warm (targets: < 20 ms/MiB, <= 20)\n",
        worst_per_mib, worst_cold, worst_warm);
    return g_sink == static_cast<std::size_t>(-1) ? 1 : 0;
}
