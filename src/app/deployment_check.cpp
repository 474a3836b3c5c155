#include "app/deployment_check.h"

#include <iostream>
#include <string_view>

#include "common/log.h"
#include "common/text.h"
#include "platform/platform.h"

namespace vexaro {

namespace {

// "https://user@host:port/path" -> "host"; a bare domain stays as it is.
std::string_view host_of(std::string_view url) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
    }
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    if (!url.empty() && url.front() == '[') return url.substr(0, url.find(']') + 1);
    return url.substr(0, url.find(':'));
}

bool is_placeholder_host(std::string_view host) {
    std::string name = to_lower_ascii(trim(host));
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name == "invalid" || ends_with(name, ".invalid");
}

}  // namespace

std::vector<std::string> missing_deployment_settings(const Deployment& d) {
    std::vector<std::string> missing;
    const auto check_url = [&](const char* variable, const std::string& url) {
        if (url.empty() || is_placeholder_host(host_of(url))) {
            missing.push_back(std::string(variable) + " = \"" + url + "\"");
        }
    };
    check_url("VEXARO_ZENTAVO_BASE", d.ZENTAVO_BASE);
    check_url("VEXARO_TOOL_SERVER_BASE", d.TOOL_SERVER_BASE);
    check_url("VEXARO_CHATGPT_URL", d.CHATGPT_URL);
    check_url("VEXARO_IDENTITY_PROVIDER_URL", d.IDENTITY_PROVIDER_URL);

    // The markers end with a fixed word that is not a domain; only the two
    // configured domains come first.
    std::string domains;
    bool placeholder_domain = d.MANAGED_URL_MARKERS.size() < 2;
    for (std::size_t i = 0; i < d.MANAGED_URL_MARKERS.size() && i < 2; ++i) {
        if (i > 0) domains += ",";
        domains += d.MANAGED_URL_MARKERS[i];
        if (is_placeholder_host(d.MANAGED_URL_MARKERS[i])) placeholder_domain = true;
    }
    if (placeholder_domain) missing.push_back("VEXARO_MANAGED_DOMAINS = \"" + domains + "\"");

    if (trim(d.UPDATE_PUBLIC_KEY).empty()) missing.push_back("VEXARO_UPDATE_PUBLIC_KEY (trống)");
    return missing;
}

bool deployment_settings_ready(int argc, const char* const* argv, const FrontEnds& front_ends) {
    const auto missing = missing_deployment_settings(deployment());
    if (missing.empty()) return true;

    std::string text =
        "Bản dựng này yêu cầu cấu hình triển khai thật, nhưng các giá trị sau vẫn là giá trị "
        "giữ chỗ:\n";
    for (const auto& line : missing) text += "  • " + line + "\n";
    text +=
        "Hãy dựng lại với các biến CMake cùng tên (xem docs/BUILDING.md) hoặc đặt các biến "
        "môi trường cùng tên.";
    log_critical(text);
    std::cerr << text << std::endl;

    // Launched from a menu there is no console to read; show a box, but only
    // when the window was asked for, so scripted runs never wait on one.
    bool wants_window = argc < 2;
    if (!wants_window) {
        const std::string arg = to_lower_unicode(argv[1]);
        wants_window = arg == "--gui" || arg == "-g";
    }
    if (wants_window && !platform::stdin_is_terminal() && front_ends.error_box) {
        try {
            front_ends.error_box("Lỗi Vexaro", text);
        } catch (...) {
            // The console and the log already carry the message.
        }
    }
    return false;
}

}  // namespace vexaro
