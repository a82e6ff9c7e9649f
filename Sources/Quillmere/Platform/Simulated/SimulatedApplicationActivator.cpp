#include "Quillmere/Platform/Simulated/SimulatedApplicationActivator.hpp"

namespace quillmere {

void SimulatedApplicationActivator::setRunning(const std::string& bundleID, bool running) {
    std::lock_guard lock(mutex_);
    if (running) {
        running_.insert(bundleID);
    } else {
        running_.erase(bundleID);
    }
}

bool SimulatedApplicationActivator::activate(const std::string& bundleID) {
    std::lock_guard lock(mutex_);
    const bool activated = running_.count(bundleID) != 0;
    requests_.push_back({bundleID, activated});
    return activated;
}

std::vector<SimulatedApplicationActivator::Request> SimulatedApplicationActivator::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace quillmere
