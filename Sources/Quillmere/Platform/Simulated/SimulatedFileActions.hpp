#pragma once

#include "Quillmere/Platform/FileActions.hpp"

#include <vector>

namespace quillmere {

// Records reveals and shares. The devices in `targets` can receive; a share to one of them is
// taken, to any other id not. Answers are given at once unless `holdShares` keeps the shares'
// answers for `answerShares`.
class SimulatedFileActions final : public FileActions {
public:
    struct Shared {
        SharePayload payload;
        std::string targetId;
    };
    std::vector<std::string> revealed;
    std::vector<Shared> shared;
    std::vector<ShareTarget> targets;
    bool holdShares = false;

    void reveal(const std::string& path) override { revealed.push_back(path); }
    void shareTargets(std::function<void(std::vector<ShareTarget>)> done) override { done(targets); }
    void share(const SharePayload& payload, const std::string& targetId,
               std::function<void(bool)> done) override {
        shared.push_back({payload, targetId});
        if (holdShares) {
            pending_.push_back(std::move(done));
        } else {
            done(isTarget(targetId));
        }
    }
    void answerShares(bool taken) {
        auto pending = std::move(pending_);
        pending_.clear();
        for (auto& done : pending) {
            done(taken);
        }
    }
    // One device in reach, as most tests want.
    void oneTarget() { targets = {{"phone", "Pixel 7"}}; }

private:
    bool isTarget(const std::string& id) const {
        for (const auto& target : targets) {
            if (target.id == id) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::function<void(bool)>> pending_;
};

} // namespace quillmere
