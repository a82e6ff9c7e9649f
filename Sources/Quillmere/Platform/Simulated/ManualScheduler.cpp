#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere {

struct ManualScheduler::Entry : TaskControl {
    double due = 0;
    double period = 0; // 0 for a one-shot task
    std::uint64_t sequence = 0;
    std::function<void()> task;
    bool cancelled = false;
    bool finished = false;

    void cancel() override { cancelled = true; }
    bool isPending() const override { return !cancelled && !finished; }
};

ManualScheduler::ManualScheduler(Date start) : now_(start) {}

TaskHandle ManualScheduler::schedule(double seconds, double period, std::function<void()> task) {
    auto entry = std::make_shared<Entry>();
    const double delay = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    entry->due = now_.secondsSinceReference + delay;
    entry->period = period;
    entry->sequence = sequence_++;
    entry->task = std::move(task);
    entries_.push_back(entry);
    return TaskHandle(entry);
}

TaskHandle ManualScheduler::after(double seconds, std::function<void()> task) {
    return schedule(seconds, 0, std::move(task));
}

TaskHandle ManualScheduler::every(double seconds, std::function<void()> task) {
    // A period of nothing would run forever within one advance.
    const double period = std::isfinite(seconds) && seconds > 1e-6 ? seconds : 1e-6;
    return schedule(period, period, std::move(task));
}

void ManualScheduler::advance(double seconds) {
    const double end = now_.secondsSinceReference + std::max(seconds, 0.0);
    for (;;) {
        std::erase_if(entries_, [](const auto& e) { return !e->isPending(); });
        const auto next =
            std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
            });
        if (next == entries_.end() || (*next)->due > end + 1e-9) {
            break;
        }
        const std::shared_ptr<Entry> entry = *next; // alive while it runs, even if its handle drops
        now_ = Date{std::max(now_.secondsSinceReference, entry->due)};
        if (entry->period > 0) {
            entry->due += entry->period;
            entry->sequence = sequence_++;
        } else {
            entry->finished = true;
        }
        auto task = entry->task;
        task();
    }
    now_ = Date{end};
}

std::size_t ManualScheduler::pendingCount() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->isPending(); }));
}

} // namespace quillmere
