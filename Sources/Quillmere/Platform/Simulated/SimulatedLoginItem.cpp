#include "Quillmere/Platform/Simulated/SimulatedLoginItem.hpp"

namespace quillmere {

void SimulatedLoginItem::setStatus(LoginItemStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void SimulatedLoginItem::setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

void SimulatedLoginItem::setStatusAfterEnabling(LoginItemStatus status) {
    std::lock_guard lock(mutex_);
    afterEnabling_ = status;
}

LoginItemStatus SimulatedLoginItem::status() {
    std::lock_guard lock(mutex_);
    return status_;
}

bool SimulatedLoginItem::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    requests_.push_back(enabled);
    if (failing_) {
        return false;
    }
    status_ = enabled ? afterEnabling_ : LoginItemStatus::notRegistered;
    return true;
}

std::string SimulatedLoginItem::failureReason() const {
    std::lock_guard lock(mutex_);
    return failing_ ? "Permission denied" : "";
}

std::vector<bool> SimulatedLoginItem::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace quillmere
