#include "gui/single_window.h"

#include "common/log.h"
#include "gui/desktop_gui.h"
#include "gui/gui_support.h"

namespace vexaro {

SingleWindow::SingleWindow(std::function<std::string()> address)
    : resolve_(std::move(address)), target_(std::make_shared<QPointer<DesktopGui>>()) {}

// The address's thread is stopped before the window's pointer box goes; a
// call it posted meanwhile holds the box itself.
SingleWindow::~SingleWindow() = default;

platform::InstanceClaim::Status SingleWindow::hold() {
    std::lock_guard lock(mu_);
    if (owner_) return platform::InstanceClaim::Status::owner;
    if (resolve_) {
        address_ = resolve_();
        resolve_ = nullptr;
    }
    if (address_.empty()) return platform::InstanceClaim::Status::unavailable;
    const auto target = target_;
    auto claim = platform::claim_instance(address_, [target] {
        post_to_ui([target] {
            if (*target) (*target)->bring_forward();
        });
    });
    if (claim.status == platform::InstanceClaim::Status::unavailable) {
        log_warning("Không giữ được địa chỉ một phiên duy nhất: " + claim.error);
    }
    owner_ = std::move(claim.owner);
    return claim.status;
}

bool SingleWindow::claim_or_hand_over() {
    switch (hold()) {
        case platform::InstanceClaim::Status::owner:
        case platform::InstanceClaim::Status::unavailable:
            return true;
        case platform::InstanceClaim::Status::another_running:
            // Set once hold() has looked it up, never changed after.
            if (platform::notify_running_instance(address_)) {
                log_info("Vexaro đang chạy sẵn: đã đưa cửa sổ đang mở lên trước.");
                return false;
            }
            // It holds the address but does not answer: a window of our own.
            log_warning("Một phiên Vexaro khác giữ địa chỉ nhưng không trả lời; mở cửa sổ mới.");
    }
    return true;
}

void SingleWindow::claim() {
    // Another copy holding it already is the one later starts find.
    hold();
}

bool SingleWindow::held() const {
    std::lock_guard lock(mu_);
    return owner_ != nullptr;
}

void SingleWindow::attach(DesktopGui* gui) { *target_ = gui; }

}  // namespace vexaro
