#pragma once

#include "Quillmere/Platform/MediaKeys.hpp"

#include <vector>

namespace quillmere {

// Records the keys pressed.
class SimulatedMediaKeys final : public MediaKeys {
public:
    std::vector<MediaKey> pressed;
    void press(MediaKey key) override { pressed.push_back(key); }
};

} // namespace quillmere
