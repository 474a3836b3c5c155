#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QPointer>

#include "platform/single_instance.h"

namespace vexaro {

class DesktopGui;

// One window per user while keep-in-tray is on: the first start holds the
// user's address, and a later start asks it to come forward instead of
// opening a second window. The requests arrive on the address's own thread
// and reach the window through a queued call.
class SingleWindow {
  public:
    // The address is looked up when it is first needed (it makes a private
    // folder on POSIX); "" (no safe address) turns the whole check off.
    explicit SingleWindow(std::function<std::string()> address);
    ~SingleWindow();
    SingleWindow(const SingleWindow&) = delete;
    SingleWindow& operator=(const SingleWindow&) = delete;

    // Before the window is built. False when another start holds the address
    // and has answered that it comes forward: this start then opens none.
    // Otherwise the address is held where it could be (else the window runs
    // as it always has).
    [[nodiscard]] bool claim_or_hand_over();
    // Holds the address if it is not held yet (keep-in-tray was turned on
    // meanwhile). Safe from any thread; a socket and a lock file: keep it
    // off the window's thread.
    void claim();
    bool held() const;
    // The window later starts bring forward; on the window's thread.
    void attach(DesktopGui* gui);

  private:
    platform::InstanceClaim::Status hold();

    std::function<std::string()> resolve_;
    std::string address_;
    std::shared_ptr<QPointer<DesktopGui>> target_;
    mutable std::mutex mu_;
    std::unique_ptr<platform::InstanceOwner> owner_;
};

}  // namespace vexaro
