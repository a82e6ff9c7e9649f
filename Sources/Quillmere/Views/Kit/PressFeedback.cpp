#include "Quillmere/Views/Kit/PressFeedback.hpp"

namespace quillmere {

PressFeedback::PressFeedback(Scheduler& scheduler, Timing timing) : scheduler_(scheduler), timing_(timing) {}

void PressFeedback::press() {
    if (release_.isPending()) {
        release_.cancel();
        release();
    }
    pressed_ = true;
    if (onChange) {
        onChange(true, timing_.press);
    }
    release_ = scheduler_.after(timing_.hold, [this] { release(); });
}

void PressFeedback::release() {
    pressed_ = false;
    if (onChange) {
        onChange(false, timing_.release);
    }
}

} // namespace quillmere
