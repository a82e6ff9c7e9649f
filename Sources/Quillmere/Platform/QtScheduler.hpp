#pragma once

#include "Quillmere/Platform/Scheduler.hpp"

namespace quillmere {

// Real time on Qt timers, on the thread that creates the tasks (the main thread).
class QtScheduler : public Scheduler {
public:
    TaskHandle after(double seconds, std::function<void()> task) override;
    TaskHandle every(double seconds, std::function<void()> task) override;
    Date now() const override;
};

} // namespace quillmere
