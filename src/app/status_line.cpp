#include <ostream>

#include "app/startup.h"
#include "codex/detect.h"
#include "profiles/remote_config.h"

namespace vexaro {

void print_status_line(std::ostream& out) {
    const auto id = detect_current_profile();
    const auto effective = RemoteConfigManager::get_effective_profiles();
    std::string name;
    if (const Profile* p = effective.find(id)) {
        name = profile_text(*p, "name");
    } else if (id == "custom") {
        name = "Cấu hình tùy chỉnh, không thuộc danh sách server";
    } else {
        name = "không có trong danh sách server";
    }
    out << "Current: " << id << " (" << name << ")" << std::endl;
}

}  // namespace vexaro
