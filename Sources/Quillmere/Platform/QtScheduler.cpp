#include "Quillmere/Platform/QtScheduler.hpp"

#include <QPointer>
#include <QTimer>
#include <cmath>

namespace quillmere {

namespace {

class QtTaskControl : public TaskControl, public std::enable_shared_from_this<QtTaskControl> {
public:
    QtTaskControl(bool repeating, std::function<void()> task)
        : repeating_(repeating), task_(std::move(task)) {}
    ~QtTaskControl() override { cancel(); }

    void start(double seconds) {
        timer_ = new QTimer;
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(!repeating_);
        const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 2.0e9) : 0.0;
        timer_->setInterval(static_cast<int>(std::lround(ms)));
        std::weak_ptr<QtTaskControl> weak = weak_from_this();
        QObject::connect(timer_, &QTimer::timeout, [weak] {
            // Keep the control alive while the task runs: the task may drop its own handle.
            if (auto self = weak.lock(); self && !self->cancelled_) {
                self->fired_ = !self->repeating_;
                auto task = self->task_;
                task();
            }
        });
        timer_->start();
    }

    void cancel() override {
        cancelled_ = true;
        if (timer_) {
            timer_->stop();
            // It may be emitting right now; deleting it later is always safe.
            timer_->deleteLater();
            timer_ = nullptr;
        }
    }

    bool isPending() const override { return !cancelled_ && !fired_; }

private:
    bool repeating_;
    std::function<void()> task_;
    QPointer<QTimer> timer_;
    bool cancelled_ = false;
    bool fired_ = false;
};

TaskHandle schedule(double seconds, bool repeating, std::function<void()> task) {
    auto control = std::make_shared<QtTaskControl>(repeating, std::move(task));
    control->start(seconds);
    return TaskHandle(control);
}

} // namespace

TaskHandle QtScheduler::after(double seconds, std::function<void()> task) {
    return schedule(seconds, false, std::move(task));
}

TaskHandle QtScheduler::every(double seconds, std::function<void()> task) {
    return schedule(seconds, true, std::move(task));
}

Date QtScheduler::now() const {
    return Date::now();
}

} // namespace quillmere
