/*
 * Turns the WSL distributions registered on this machine into choices for the user and into linked
 * homes. Each call asks the platform layer afresh, so nothing is remembered between showing the
 * choices and adding one. An addition runs from the given name through the lookup, which yields
 * either a folder or an error text, to the edit of the linked homes list.
 */
#include "ops/wsl_homes.h"

#include <algorithm>
#include <stdexcept>

#include "common/text.h"
#include "platform/path_utf8.h"
#include "platform/wsl.h"

namespace vexaro {

namespace {

// WSL takes a distribution's name in any case ("wsl -d ubuntu").
bool same_name(std::string_view a, std::string_view b) {
    return to_lower_ascii(a) == to_lower_ascii(b);
}

}  // namespace

std::vector<WslHomeChoice> wsl_home_choices() {
    const auto registered = platform::registered_wsl_distributions();
    if (registered.empty()) return {};
    const auto running = platform::running_wsl_distributions();
    std::vector<WslHomeChoice> out;
    for (const auto& distribution : registered) {
        // A registered distribution that is absent from the running names counts as stopped.
        const bool is_running = std::any_of(running.begin(), running.end(), [&](const auto& name) {
            return same_name(name, distribution.name);
        });
        out.push_back({distribution.name, distribution.is_default, is_running});
    }
    // Names are compared in lower case: with Ubuntu as the default, debian and Alpine come out as
    // Ubuntu, Alpine, debian.
    std::stable_sort(out.begin(), out.end(), [](const WslHomeChoice& a, const WslHomeChoice& b) {
        if (a.is_default != b.is_default) return a.is_default;
        return to_lower_ascii(a.distribution) < to_lower_ascii(b.distribution);
    });
    return out;
}

std::string describe_wsl_home_choice(const WslHomeChoice& choice) {
    std::string state = choice.running ? "đang chạy" : "đang tắt";
    if (choice.is_default) state = "mặc định, " + state;
    return choice.distribution + " (" + state + ")";
}

WslHomeLookup wsl_home_of(std::string_view distribution) {
    const auto registered = platform::registered_wsl_distributions();
    // The name must arrive trimmed: "ubuntu" finds "Ubuntu", but " ubuntu" finds nothing.
    const auto found = std::find_if(
        registered.begin(), registered.end(),
        [&](const auto& candidate) { return same_name(candidate.name, distribution); });
    if (found == registered.end()) {
        if (registered.empty()) return {std::nullopt, no_wsl_home_choice_text()};
        std::string names;
        for (const auto& candidate : registered) {
            if (!names.empty()) names += ", ";
            names += candidate.name;
        }
        return {std::nullopt, "WSL không có bản Linux tên \"" + std::string(distribution) +
                                  "\". Các bản hiện có: " + names + "."};
    }
    // From here on the registered spelling is used, not the caller's.
    if (auto home = platform::wsl_codex_home(found->name)) return {std::move(home), ""};
    return {std::nullopt, "Không tìm được thư mục Codex của người dùng mặc định trong " +
                              found->name +
                              ": không đọc được /etc/passwd của bản Linux này, hoặc trong đó "
                              "không có người dùng mặc định. Hãy mở " +
                              found->name + " một lần rồi thử lại."};
}

std::string no_wsl_home_choice_text() { return "Máy này không có bản Linux nào của WSL."; }

WslHomeAdded add_wsl_linked_home(std::string_view distribution) {
    if (trim(distribution).empty()) throw std::runtime_error("Chưa chọn bản Linux nào của WSL.");
    auto lookup = wsl_home_of(trim(distribution));
    // Thrown before the list is edited, so a failed lookup leaves it as it was.
    if (!lookup.home) throw std::runtime_error(lookup.error);
    const auto typed = utf8_of(*lookup.home);
    WslHomeAdded added;
    added.edit = add_linked_home_folder(typed);
    // The edit returns only its outcome, so the listed text is derived again from the same input;
    // it is filled in for listed_already too.
    added.home = linked_home_text(typed);
    return added;
}

}  // namespace vexaro
