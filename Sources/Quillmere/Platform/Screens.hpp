#pragma once

#include "QuillmereCore/Geometry.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere {

// One attached screen, in global coordinates with the origin at the bottom-left of the primary
// screen and Y growing upwards.
struct PlatformScreen {
    std::uint32_t number = 0; // stable per output
    std::string name;
    Rect frame;
    Rect visibleFrame; // the frame minus panels and docks
    bool isMain = false;

    friend bool operator==(const PlatformScreen&, const PlatformScreen&) = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    // In the platform's order; empty when no screen is attached.
    virtual std::vector<PlatformScreen> screens() const = 0;
};

} // namespace quillmere
