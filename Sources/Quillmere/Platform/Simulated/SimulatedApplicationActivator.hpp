#pragma once

#include "Quillmere/Platform/ApplicationActivator.hpp"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quillmere {

// Applications that "run" by being listed. Every request is recorded, whether or not it found
// a running application.
class SimulatedApplicationActivator final : public ApplicationActivator {
public:
    struct Request {
        std::string bundleID;
        bool activated = false;
        bool operator==(const Request&) const = default;
    };

    void setRunning(const std::string& bundleID, bool running);

    bool activate(const std::string& bundleID) override;

    std::vector<Request> requests() const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> running_;
    std::vector<Request> requests_;
};

} // namespace quillmere
