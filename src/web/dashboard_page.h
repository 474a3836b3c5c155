#pragma once

#include <string>
#include <vector>

#include "account/session.h"
#include "ops/active_profile.h"
#include "ops/backups.h"
#include "profiles/remote_config.h"
#include "web/dashboard_homes.h"

namespace vexaro {

// Everything the page shows, gathered in the order the page needs it.
struct DashboardView {
    ActiveProfileSummary active;  // with the configuration as synchronisation left it
    EffectiveProfiles effective;
    SessionView session;
    std::string key;                      // the key field's value
    std::vector<BackupListItem> backups;  // the section under the cards
    std::string backups_error;            // why the history could not be listed
    HomesSectionView homes;               // the linked homes' section
};

// Reads the configuration, session and accounts afresh, against the one
// catalogue snapshot of the request.
DashboardView collect_dashboard_view(const EffectiveProfiles& effective);
std::string render_dashboard_html(const DashboardView& view);
// One page: one catalogue request, then the view and its HTML.
std::string render_dashboard_page();

// Pieces of the page, exposed for their own rules.
std::string dashboard_account_text(const SessionView& session);
std::string dashboard_active_banner(const DashboardView& view);

}  // namespace vexaro
