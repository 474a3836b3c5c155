/*
 * Turns one parsed request into one response by comparing its path with a fixed set of routes. GET
 * serves the page and a JSON ping, while the calls that change something or take long go through
 * POST. The routes read their arguments from the query string, with an empty string standing in
 * for a missing one. The JSON routes answer with status 200 whatever the outcome, so a caller has
 * to look at the success or ok member. Admission checks are not repeated here: handle() makes them
 * before it dispatches.
 */
#include "web/dashboard.h"

#include <exception>
#include <string_view>
#include <vector>

#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/text.h"
#include "ops/account_actions.h"
#include "ops/linked_homes.h"
#include "profiles/probe.h"
#include "profiles/remote_config.h"
#include "web/dashboard_backups.h"
#include "web/dashboard_homes.h"
#include "web/dashboard_page.h"
#include "web/doctor_section.h"

namespace vexaro {

namespace {

constexpr std::string_view kJsonUtf8 = "application/json; charset=utf-8";
constexpr std::string_view kJson = "application/json";

DashboardResponse json_response(std::string_view content_type, const Json& doc) {
    return {200, std::string(content_type), dump_ascii_spaced(doc)};
}

// What became of each linked home, and the lines the page adds under its
// message. Only when homes are linked: the answer stays as it was without.
void add_linked_homes(Json& doc, const std::vector<LinkedHomeOutcome>& linked) {
    if (linked.empty()) return;
    Json homes = Json::array();
    for (const auto& o : linked) {
        // Paths and error texts can hold bytes that are not UTF-8, which JSON text must not
        // contain, so both are cleaned before they go in.
        homes.push_back({{"path", replace_invalid_utf8(o.home)},
                         {"ok", o.done},
                         {"error", replace_invalid_utf8(o.error)}});
    }
    doc["linked_homes"] = homes;
    doc["linked_homes_note"] = replace_invalid_utf8(linked_home_failure_text(linked));
}

}  // namespace

bool WebDashboardHandler::answers_slowly(const DashboardRequest& request) {
    if (request.method != "POST") return false;
    // Looking up a WSL distribution's folder starts that distribution.
    const auto path = request_path(request.target);
    // A new POST route that takes long has to be listed here too, because do_POST gives the server
    // no hint of its own.
    return path == "/api/doctor" || path == "/api/homes/wsl";
}

DashboardResponse WebDashboardHandler::do_GET(const DashboardRequest& request) const {
    const auto path = request_path(request.target);
    if (path == "/api/ping") {
        // The profiles are requested again for each ping, so the id is looked up in that result
        // and not in the list the open page was drawn from.
        const auto result = ping_endpoint(RemoteConfigManager::fetch_effective_profiles(),
                                          query_param(request.target, "profile").value_or(""));
        Json doc = Json::object();
        doc["ok"] = result.ok;
        doc["status"] = result.status;
        return json_response(kJsonUtf8, doc);
    }
    if (path == "/" || path == "/index.html") {
        // No other site may show the page in a frame and have the user click
        // its buttons: the switch and key calls would count as same-origin.
        return {
            200,
            std::string(kHtmlContentType),
            render_dashboard_page(),
            {{"X-Frame-Options", "DENY"}, {"Content-Security-Policy", "frame-ancestors 'none'"}}};
    }
    return empty_response(404);
}

DashboardResponse WebDashboardHandler::do_POST(const DashboardRequest& request) const {
    const auto path = request_path(request.target);
    if (path == "/api/switch") {
        const auto profile = query_param(request.target, "profile").value_or("");
        Json doc = Json::object();
        try {
            // A linked home that could not follow does not turn the switch into a failure: success
            // stays true and that home's entry carries ok false with its error.
            const auto linked = switch_profile_everywhere(
                RemoteConfigManager::fetch_effective_profiles(), profile, /*auto_restart=*/true);
            doc["success"] = true;
            doc["message"] = "Đã chuyển sang " + profile + " và nạp lại app thành công!";
            add_linked_homes(doc, linked);
        } catch (const std::exception& e) {
            // Both members are assigned again, so an exception thrown after success was set still
            // ends as a failure with its reason.
            doc["success"] = false;
            doc["message"] = replace_invalid_utf8(e.what());
        }
        return json_response(kJson, doc);
    }
    if (path == "/api/doctor") return {200, std::string(kJson), doctor_api_body()};
    if (path == "/api/save_key") {
        const auto key = trim(query_param(request.target, "key").value_or(""));
        // Nothing is caught here, unlike in the switch above: an exception leaves do_POST and
        // handle() turns it into nullopt. The success answer is therefore built only after the
        // save has returned.
        const auto saved = save_manual_key_everywhere(key);
        Json doc = Json::object();
        doc["success"] = true;
        add_linked_homes(doc, saved.linked);
        return json_response(kJson, doc);
    }
    // This route and the three for linked homes need no try block, since their answer functions
    // turn a std::exception into a JSON failure themselves.
    if (path == "/api/backups/restore")
        return json_response(
            kJson, backup_restore_answer(query_param(request.target, "file").value_or("")));
    if (path == "/api/homes/add")
        return json_response(kJson,
                             home_add_answer(query_param(request.target, "path").value_or("")));
    if (path == "/api/homes/remove")
        return json_response(kJson,
                             home_remove_answer(query_param(request.target, "path").value_or("")));
    if (path == "/api/homes/wsl")
        return json_response(
            kJson, home_wsl_answer(query_param(request.target, "distribution").value_or("")));
    return empty_response(404);
}

}  // namespace vexaro
