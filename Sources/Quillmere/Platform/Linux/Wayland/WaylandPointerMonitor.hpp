#pragma once

#include "Quillmere/Platform/PointerMonitor.hpp"

namespace quillmere {

// The pointer as a Wayland client sees it: only over its own surfaces. The island's panel reports
// its own pointer events, so there is nothing to watch elsewhere and no event to deliver; what
// is left is whether a button is held, which Qt knows from the compositor's button events. While
// one is held over the panel the compositor keeps sending the panel the pointer's motion, also
// beyond the panel's edge, until the release.
class WaylandPointerMonitor final : public PointerMonitor {
public:
    void start(std::function<void(PointerEventType)>) override {}
    void stop() override {}
    bool isAnyButtonPressed() override;
};

} // namespace quillmere
