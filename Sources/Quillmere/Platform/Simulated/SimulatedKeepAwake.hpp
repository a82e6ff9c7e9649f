#pragma once

#include "Quillmere/Platform/KeepAwake.hpp"

#include <map>
#include <vector>

namespace quillmere {

// Hands out inhibitions by number, or refuses them all when `refuses` is set. Answers at once
// unless `holdAnswers` keeps the answers for `answer()`.
class SimulatedKeepAwake final : public KeepAwake {
public:
    bool refuses = false;
    bool holdAnswers = false;
    std::map<std::uint32_t, std::string> held; // id → reason

    void inhibit(const std::string& reason, std::function<void(std::optional<std::uint32_t>)> done) override {
        pending_.push_back({reason, std::move(done)});
        if (!holdAnswers) {
            answer();
        }
    }
    void release(std::uint32_t id) override { held.erase(id); }

    // Answers every request still waiting, in order.
    void answer() {
        auto pending = std::move(pending_);
        pending_.clear();
        for (auto& [reason, done] : pending) {
            if (refuses) {
                done(std::nullopt);
            } else {
                held[++lastID_] = reason;
                done(lastID_);
            }
        }
    }
    std::size_t waiting() const { return pending_.size(); }

private:
    std::uint32_t lastID_ = 100;
    std::vector<std::pair<std::string, std::function<void(std::optional<std::uint32_t>)>>> pending_;
};

} // namespace quillmere
