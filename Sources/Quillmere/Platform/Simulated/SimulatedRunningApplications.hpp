#pragma once

#include "Quillmere/Platform/RunningApplications.hpp"

#include <algorithm>

namespace quillmere {

// A scripted list of running applications, answered right away.
class SimulatedRunningApplications final : public RunningApplications {
public:
    std::vector<RunningApplication> applications; // in the desktop's order
    int queries = 0;

    void list(std::vector<std::string> bundleIDs,
              std::function<void(std::vector<RunningApplication>)> done) override {
        ++queries;
        std::vector<RunningApplication> found;
        for (const auto& application : applications) {
            const bool wanted =
                std::find(bundleIDs.begin(), bundleIDs.end(), application.bundleID) != bundleIDs.end();
            const bool listed = std::any_of(found.begin(), found.end(), [&](const auto& a) {
                return a.bundleID == application.bundleID;
            });
            if (wanted && !listed) {
                found.push_back(application);
            }
        }
        done(std::move(found));
    }
};

} // namespace quillmere
