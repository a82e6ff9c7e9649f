#pragma once

#include "QuillmereCore/Date.hpp"

#include <functional>
#include <memory>

namespace quillmere {

// What a scheduler keeps per task so a handle can stop it.
class TaskControl {
public:
    virtual ~TaskControl() = default;
    virtual void cancel() = 0;
    // Scheduled, not cancelled, and (for a one-shot task) not yet run.
    virtual bool isPending() const = 0;
};

// Owns one scheduled task: dropping or replacing the handle cancels the task, so a field that
// holds the handle of a kind of task automatically stops the previous one when a new one starts,
// and an owner's tasks die with it.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<TaskControl> control) : control_(std::move(control)) {}
    ~TaskHandle() { cancel(); }

    TaskHandle(TaskHandle&& other) noexcept : control_(std::move(other.control_)) {}
    TaskHandle& operator=(TaskHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            control_ = std::move(other.control_);
        }
        return *this;
    }
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;

    void cancel() {
        if (control_) {
            control_->cancel();
            control_.reset();
        }
    }
    bool isPending() const { return control_ && control_->isPending(); }

private:
    std::shared_ptr<TaskControl> control_;
};

// The one way delays and periods are made, so tests can run them on virtual time.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Runs `task` once, `seconds` from now.
    virtual TaskHandle after(double seconds, std::function<void()> task) = 0;
    // Runs `task` every `seconds`, the first time `seconds` from now.
    virtual TaskHandle every(double seconds, std::function<void()> task) = 0;
    // The current instant on this scheduler's clock.
    virtual Date now() const = 0;
};

} // namespace quillmere
