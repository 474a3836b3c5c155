#include <ostream>

#include "app/startup.h"
#include "codex/config_parser.h"
#include "ops/active_profile.h"
#include "profiles/remote_config.h"

namespace vexaro {

void print_status_line(std::ostream& out) {
    // The configuration first: a file that cannot be read ends the command
    // before any request.
    const auto cfg = parse_codex_config();
    const auto active = summarize_active_profile(RemoteConfigManager::fetch_effective_profiles(),
                                                 cfg, /*with_account=*/false);
    std::string name;
    if (active.profile) {
        name = active.profile->name.text;
    } else if (active.kind == ActiveProfileSummary::Kind::custom) {
        name = "Cấu hình tùy chỉnh, không thuộc danh sách server";
    } else {
        name = "không có trong danh sách server";
    }
    out << "Current: " << active.id << " (" << name << ")" << std::endl;
}

}  // namespace vexaro
