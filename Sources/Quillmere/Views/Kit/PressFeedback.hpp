#pragma once

#include "Quillmere/Platform/Scheduler.hpp"
#include "QuillmereCore/IslandSettings.hpp"

#include <functional>

namespace quillmere {

// The brief pressed look of a tapped button. press() raises the flag at once and schedules its
// release after `hold` seconds; a press during the hold releases the earlier one first (as a
// cancelled wait still releases) and holds again, so the flag ends down after the last release.
class PressFeedback {
public:
    struct Timing {
        double hold = 0.1;
        SpringParameters press{};
        SpringParameters release{};
    };

    PressFeedback(Scheduler& scheduler, Timing timing);

    // Told of every change with the spring to animate it under.
    std::function<void(bool pressed, SpringParameters spring)> onChange;

    void press();
    bool isPressed() const { return pressed_; }
    bool isHolding() const { return release_.isPending(); }
    const Timing& timing() const { return timing_; }

private:
    void release();

    Scheduler& scheduler_;
    Timing timing_;
    TaskHandle release_;
    bool pressed_ = false;
};

} // namespace quillmere
