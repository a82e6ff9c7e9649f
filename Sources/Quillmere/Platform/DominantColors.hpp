#pragma once

#include "QuillmereCore/IslandModels.hpp"

#include <QImage>

namespace quillmere {

struct DominantColors {
    IslandRGBColor primary;
    IslandRGBColor secondary;
    friend bool operator==(const DominantColors&, const DominantColors&) = default;
};

// The accent pair of a cover, from a 16 × 16 area-averaged reduction of it: the
// primary is the most vivid mid-bright pixel, the secondary the average of the bright ones.
// Pure; safe on any thread.
DominantColors extractDominantColors(const QImage& image);

} // namespace quillmere
