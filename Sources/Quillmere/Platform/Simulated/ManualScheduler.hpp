#pragma once

#include "Quillmere/Platform/Scheduler.hpp"

#include <cstdint>
#include <vector>

namespace quillmere {

// Virtual time for tests: nothing runs until `advance` moves the clock, and then every task
// that falls due runs in order of its due time, with the clock set to that time.
class ManualScheduler : public Scheduler {
public:
    explicit ManualScheduler(Date start = Date{800000000});

    TaskHandle after(double seconds, std::function<void()> task) override;
    TaskHandle every(double seconds, std::function<void()> task) override;
    Date now() const override { return now_; }

    void advance(double seconds);
    // Tasks still waiting to run.
    std::size_t pendingCount() const;

private:
    struct Entry;
    TaskHandle schedule(double seconds, double period, std::function<void()> task);

    Date now_;
    std::uint64_t sequence_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace quillmere
