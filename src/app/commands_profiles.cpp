// The commands about profiles: status, list, switch, probe.
#include "app/command_support.h"

#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <set>

#include "account/session.h"
#include "app/cli_menu.h"
#include "app/commands_backups.h"
#include "app/completion.h"
#include "app/doctor_command.h"
#include "codex/config_parser.h"
#include "codex/detect.h"
#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "common/text.h"
#include "official/official_auth.h"
#include "ops/account_actions.h"
#include "ops/active_profile.h"
#include "ops/linked_homes.h"
#include "platform/platform.h"
#include "profiles/probe.h"
#include "profiles/remote_config.h"

namespace vexaro::commands {

// --- status, list -----------------------------------------------------------

namespace {

// Each linked home and the profile it is on, so that a script sees one that
// drifted from the main home; nothing when none is listed, which leaves the
// document as it always was.
std::optional<Json> linked_homes_json(const EffectiveProfiles& eff, const std::string& main_id) {
    const auto homes = linked_home_profiles(eff);
    // An empty optional, unlike an empty list, lets cmd_status leave the key out of its document
    // altogether.
    if (homes.empty()) return std::nullopt;
    Json list = Json::array();
    for (const auto& h : homes) {
        // Either profile or error is null, never both or neither. An empty optional never equals a
        // string, so a home whose profile is unknown also gets same_as_main false.
        list.push_back({{"path", h.home},
                        {"profile", h.profile ? Json(*h.profile) : Json(nullptr)},
                        {"same_as_main", h.profile == main_id},
                        {"error", h.profile ? Json(nullptr) : Json(h.error)}});
    }
    return list;
}

}  // namespace

int cmd_status(const Parsed& p, std::ostream& out) {
    // Read once and handed to summarize_active_profile, so the profile id and the model and
    // endpoint printed below come from the same reading of the config.
    const auto cfg = parse_codex_config();
    const auto eff = RemoteConfigManager::fetch_effective_profiles();
    const auto active = summarize_active_profile(eff, cfg);
    const auto& id = active.id;
    // Points into active, and is null when the current id has no profile view. The code below has
    // to test it before it uses the name or the model.
    const ProfileView* profile = active.profile ? &*active.profile : nullptr;
    const auto session = read_session(ZentavoSession::load());
    const std::optional<AccountView>& account = active.account;

    const bool logged_in = session.logged_in;
    if (p.has("--json")) {
        Json doc = Json::object();
        doc["id"] = id;
        doc["name"] = profile ? Json(profile->name.text) : Json(nullptr);
        doc["model"] = cfg.model;
        doc["model_provider"] = cfg.model_provider;
        doc["endpoint"] = cfg.base_url;
        doc["is_official"] = cfg.is_official;
        doc["notice"] = eff.notice;
        Json s = Json::object();
        s["logged_in"] = logged_in;
        s["username"] = session.username;
        s["role_name"] = session.role_name;
        s["quota"] = session.quota;
        doc["session"] = s;
        if (account) {
            doc["official_account"] = {
                {"id", account->id}, {"name", account->name}, {"email", account->email}};
        } else {
            // Written as null when there is no account, so this key is present in each document,
            // while linked_homes below appears only when there is something to list.
            doc["official_account"] = nullptr;
        }
        if (auto linked = linked_homes_json(eff, id)) doc["linked_homes"] = std::move(*linked);
        print_json(out, doc);
        return kCommandDone;
    }
    std::string name;
    if (profile) {
        name = profile->name.text;
    } else if (id == "custom") {
        // Without a profile there are two cases to tell apart: "custom" is a configuration of the
        // user's own, and other ids are ones the server list does not hold.
        name = "Cấu hình tùy chỉnh, không thuộc danh sách server";
    } else {
        name = "không có trong danh sách server";
    }
    out << "Profile hiện tại: " << id << " (" << name << ")\n";
    // The file's model is shown when it has one. If it is blank, the profile's model stands in,
    // except on "official" or without a profile. A blank file model on a profile with model "m1"
    // shows "m1"; on "official" it shows "default", which or_default puts in for an empty text.
    out << "Model: "
        // As the console menu: official shows the file's model only.
        << or_default(!cfg.model.empty() || !profile || id == "official" ? cfg.model
                                                                         : profile->model.text)
        << "\n";
    if (!cfg.base_url.empty()) out << "Endpoint: " << cfg.base_url << "\n";
    if (account) {
        out << "Tài khoản ChatGPT: " << account->name;
        const auto& email = account->email;
        if (!email.empty()) out << " <" << email << ">";
        out << "\n";
    }
    if (logged_in) {
        out << "Zentavo: " << session_summary(session) << "\n";
    } else {
        out << "Zentavo: Chưa đăng nhập (dùng key mặc định)\n";
    }
    if (!eff.notice.empty()) out << "Thông báo: " << eff.notice << "\n";
    out << std::flush;
    return kCommandDone;
}

int cmd_list(const Parsed& p, std::ostream& out) {
    const auto eff = RemoteConfigManager::fetch_effective_profiles();
    const auto active = detect_current_profile(eff);
    if (p.has("--json")) {
        // The document carries the server notice and both flags of a profile, enabled and
        // is_allowed; the text list below does not print the notice.
        Json doc = Json::object();
        doc["active"] = active;
        doc["notice"] = eff.notice;
        Json list = Json::array();
        for (const auto& prof : eff.profiles) {
            // Never the api_key: the document may well end up in a script's log.
            list.push_back({{"id", prof.id},
                            {"name", prof.name.text},
                            {"endpoint", prof.endpoint.text},
                            {"model", prof.model.text},
                            {"enabled", prof.enabled},
                            {"is_allowed", prof.allowed},
                            {"active", prof.id == active}});
        }
        doc["profiles"] = list;
        print_json(out, doc);
        return kCommandDone;
    }
    // The longest id sets the column width, counted with utf8_length so that ids with multi-byte
    // characters do not push the names out of line.
    std::size_t width = 0;
    for (const auto& prof : eff.profiles) width = std::max(width, utf8_length(prof.id));
    for (const auto& prof : eff.profiles) {
        out << (prof.id == active ? "* " : "  ") << pad_to_width(prof.id, width) << "  "
            << prof.name.text;
        // Maintenance comes before permission: a profile that is both disabled and not allowed
        // shows only the maintenance mark. With --json both flags are given.
        if (!prof.enabled) {
            out << " [BẢO TRÌ]";
        } else if (!prof.allowed) {
            out << " [CẦN VIP/ADMIN]";
        }
        out << "\n";
    }
    out << std::flush;
    return kCommandDone;
}

// --- switch, probe ------------------------------------------------------------

int cmd_switch(const Parsed& p, std::ostream& out, std::ostream& err) {
    const auto& id = p.words[0];
    // The same fetched profiles serve the switch and the lookup of the name afterwards, so the
    // message speaks of the list the switch worked from.
    const auto eff = RemoteConfigManager::fetch_effective_profiles();
    std::vector<LinkedHomeOutcome> linked;
    try {
        // A throw from here means the command is refused with status 1 and no success line. The
        // linked homes' outcomes come back as a value instead, so their failures do not end up in
        // this catch.
        linked = switch_profile_everywhere(eff, id, /*auto_restart=*/true);
    } catch (const std::exception& e) {
        throw Refused{e.what()};
    }
    // If the list has no such profile, the message falls back to the id as typed.
    const ProfileView* prof = eff.find(id);
    out << "✅ ĐÃ CHUYỂN SANG: " << (prof ? prof->name.text : id) << std::endl;
    // The main switch stands: a linked home left behind is a warning, not a
    // failed command; status --json shows it until it is put right.
    print_linked_home_failures(err, linked);
    return kCommandDone;
}

int cmd_probe(const Parsed& p, std::ostream& out) {
    const auto eff = RemoteConfigManager::fetch_effective_profiles();
    // The ids given are probed in the order typed, repeats included; with none given, the profiles
    // of the fetched list are probed in its order.
    std::vector<std::string> ids = p.words;
    if (ids.empty()) {
        for (const auto& prof : eff.profiles) ids.push_back(prof.id);
    }
    bool all_ok = true;
    Json results = Json::array();
    for (const auto& id : ids) {
        // An id that is not in the list is still passed to ping_endpoint, with the id in place of
        // a name, so it gets a result line like the others.
        const ProfileView* prof = eff.find(id);
        const auto name = prof ? prof->name.text : id;
        const auto r = ping_endpoint(eff, id);
        // Once false it stays false, but the loop goes on: with three ids and a failure on the
        // first, all three are still probed and reported, and the status is 1.
        all_ok = all_ok && r.ok;
        if (p.has("--json")) {
            results.push_back({{"id", id}, {"name", name}, {"ok", r.ok}, {"status", r.status}});
        } else {
            // std::endl flushes after each probe, so a result is seen before the next probe
            // starts. With --json the results are gathered and printed once after the loop, to
            // keep them a single document.
            out << "  " << pad_to_width(name, 35) << " : " << r.status << std::endl;
        }
    }
    if (p.has("--json")) print_json(out, {{"results", results}});
    // With nothing to probe, all_ok is still true and the command ends with status 0 and, under
    // --json, an empty results list.
    return all_ok ? kCommandDone : kCommandFailed;
}

}  // namespace vexaro::commands
