// The health check's items for the linked homes: each one's profile, and a
// warning for one that no longer follows the main home.
#include "ops/doctor_checks.h"

#include "codex/detect.h"
#include "ops/linked_homes.h"

namespace vexaro {

namespace doctor_detail {

void check_linked_homes(Report& r, const EffectiveProfiles& effective,
                        const std::optional<std::string>& main_text) {
    const auto homes = linked_home_profiles(effective);
    if (homes.empty()) return;
    const auto main_id =
        main_text ? std::optional(detect_current_profile(effective, *main_text)) : std::nullopt;
    int n = 0;
    for (const auto& h : homes) {
        const auto id = "linked_home." + std::to_string(++n);
        const auto name = "Thư mục Codex liên kết " + h.home;
        const auto unlink = "bỏ liên kết: vexaro homes remove " + h.home;
        if (!h.profile) {
            r.add(id, CheckLevel::warning, name + ": " + h.error,
                  "Kiểm tra đường dẫn (với WSL: mở bản phân phối đó), hoặc " + unlink);
        } else if (main_id && *h.profile != *main_id) {
            r.add(
                id, CheckLevel::warning,
                name + " đang ở profile " + *h.profile + ", khác thư mục chính (" + *main_id + ")",
                "Chuyển profile thêm một lần để mọi thư mục đi theo, hoặc " + unlink);
        } else {
            r.add(id, CheckLevel::ok, name + ": profile " + *h.profile);
        }
    }
}

}  // namespace doctor_detail
}  // namespace vexaro
