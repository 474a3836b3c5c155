// The main window's update checks: the silent one shortly after start and the
// one behind the header's button.
#include <optional>
#include <string>

#include <QPointer>

#include "common/settings.h"
#include "gui/desktop_gui.h"
#include "gui/gui_support.h"
#include "gui/prompts.h"
#include "gui/update_dialog.h"
#include "update/auto_update.h"

namespace vexaro {

void DesktopGui::start_silent_update_check() {
    // The check may outlast the window, so the job holds a QPointer, which turns null when the
    // window is destroyed.
    QPointer<DesktopGui> self(this);
    run_in_background([self] { trigger_startup_update_check(self); });
}

// Runs on a background thread and only passes gui along; it is tested and used on the window's
// thread. A failed check and an up-to-date client both end silently, unlike the manual check.
void DesktopGui::trigger_startup_update_check(QPointer<DesktopGui> gui) {
    const auto info = AutoUpdateManager::check_update();
    if (!info || !info->has_update) return;
    post_to_ui([gui, info] {
        if (gui) show_update_modal(gui->root(), *info);
    });
}

void DesktopGui::trigger_manual_update_check() {
    // This text stays until on_manual_check_result replaces it, which each of its three branches
    // does.
    banner_->set_text("● Đang kiểm tra bản cập nhật...");
    QPointer<DesktopGui> self(this);
    run_in_background([self] {
        const auto info = AutoUpdateManager::check_update();
        post_to_ui([self, info] {
            if (self) self->on_manual_check_result(info);
        });
    });
}

void DesktopGui::on_manual_check_result(const std::optional<UpdateInfo>& info) {
    const std::string version(CLIENT_VERSION);
    // An empty info means the check got no answer, which is kept apart from an answer without an
    // update. In each branch the banner is set before the box opens, so it no longer says
    // "checking" behind it.
    if (!info) {
        banner_->set_text("● Đã sẵn sàng");
        prompts().warning(root_, "Kiểm Tra Bản Mới",
                          "Không thể kết nối máy chủ để kiểm tra bản cập nhật.");
    } else if (info->has_update) {
        banner_->set_text("● Đã có bản mới v" + info->latest_version);
        show_update_modal(root_, *info);
    } else {
        banner_->set_text("● Bạn đang ở bản mới nhất v" + version);
        prompts().info(root_, "Kiểm Tra Bản Mới",
                       "Bạn đang sử dụng phiên bản mới nhất (v" + version + ")!");
    }
}

}  // namespace vexaro
