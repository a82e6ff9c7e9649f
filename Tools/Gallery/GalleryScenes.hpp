#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quillmere {

class IslandStore;
struct IslandSettings;
struct SimulatedPlatform;

namespace gallery {

// Rendered at two pixels per point, so the small type stays legible in the pictures.
inline constexpr double pixelsPerPoint = 2;

// One picture of the island: a name (the file's stem), what to do to a fresh store before the
// view is made, and whether it is the console's embedded preview rather than the panel.
struct Scene {
    QString name;
    std::function<void(IslandStore&)> setUp;
    bool embeddedPreview = false;
    // A tap before the picture, at this offset from the pill's top-left corner: the card's own
    // choices (the stopwatch mode) are reached only by tapping.
    std::optional<QPointF> tapInPill{};
    // Run after setUp, for scenes that need the simulated desktop to speak (notifications).
    std::function<void(SimulatedPlatform&, IslandStore&)> fromDesktop{};
    // A change made once everything is at rest, pictured `midway` seconds into its animation:
    // for what a transition draws on its way.
    std::function<void(IslandStore&)> then{};
    double midway = 0;
};

std::vector<Scene> scenes();

// The canvas with the island for `scene`, every spring at rest.
QImage render(const Scene& scene);

// The pictures side by side, each under its name; the top of each canvas only (the island never
// reaches far down).
QImage contactSheet(const std::vector<std::pair<QString, QImage>>& pictures);

} // namespace gallery
} // namespace quillmere
