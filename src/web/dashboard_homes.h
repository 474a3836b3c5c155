#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json_file.h"
#include "ops/linked_homes.h"
#include "ops/wsl_homes.h"

namespace vexaro {

// What the linked-homes section shows, read once for the page.
struct HomesSectionView {
    std::vector<LinkedHomeProfile> homes;  // each with its profile or why none
    std::string main_id;                   // the main home's profile, to flag a drifted one
    std::vector<WslHomeChoice> wsl;        // offered only when not empty
    std::optional<std::string> warning;    // the settings file is damaged
};

// The list against the page's catalogue snapshot: no request of its own.
HomesSectionView collect_homes_section(const EffectiveProfiles& effective,
                                       const std::string& main_id);

// The section under the cards: each linked home with its profile and a
// button that unlinks it, a field to add a folder by its path and, where WSL
// has distributions, a choice of them. The buttons carry their folder in a
// data attribute that the page's script reads, so no path is ever script.
std::string render_homes_section(const HomesSectionView& view);

// The answers of POST /api/homes/add?path=…, /api/homes/remove?path=… and
// /api/homes/wsl?distribution=…: {success, message}, the message in the
// words of the command and the console menu.
Json home_add_answer(const std::string& path);
Json home_remove_answer(const std::string& path);
Json home_wsl_answer(const std::string& distribution);

}  // namespace vexaro
