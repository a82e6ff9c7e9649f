#pragma once

#include "Quillmere/Platform/LoginItem.hpp"

#include <mutex>
#include <vector>

namespace quillmere {

// A login item whose status is scripted. A successful request moves it to enabled or
// notRegistered; a failing one changes nothing, as a refused write would.
class SimulatedLoginItem final : public LoginItem {
public:
    explicit SimulatedLoginItem(LoginItemStatus status = LoginItemStatus::notRegistered) : status_(status) {}

    void setStatus(LoginItemStatus status);
    void setFailing(bool failing);
    // What enabling leads to, for imitating a system that asks the user first
    // (requiresApproval).
    void setStatusAfterEnabling(LoginItemStatus status);

    LoginItemStatus status() override;
    bool setEnabled(bool enabled) override;
    std::string location() const override { return "~/.config/autostart"; }
    std::string failureReason() const override;

    // The argument of every setEnabled() call, in order.
    std::vector<bool> requests() const;

private:
    mutable std::mutex mutex_;
    LoginItemStatus status_;
    LoginItemStatus afterEnabling_ = LoginItemStatus::enabled;
    bool failing_ = false;
    std::vector<bool> requests_;
};

} // namespace quillmere
