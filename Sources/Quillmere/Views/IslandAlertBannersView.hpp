#pragma once

#include "Quillmere/Views/Kit/FrameDriver.hpp"
#include "Quillmere/Views/Kit/PaintContext.hpp"
#include "QuillmereCore/IslandModels.hpp"

#include <QRectF>
#include <memory>

namespace quillmere {

class IslandStore;
class MorphNamespace;

// What the island shows inside the pill while a transient alert is up: one layout per alert
// kind, its small animations, and what a tap does. The root view owns the entry and exit
// transitions and gives the banner the pill's frame.
class IslandAlertBannersView {
public:
    // `driver` may be null for a still picture: animations then show their resting state.
    // `morphs` may be null when nothing morphs (a single snapshot).
    IslandAlertBannersView(IslandStore& store, FrameDriver* driver, MorphNamespace* morphs = nullptr);
    ~IslandAlertBannersView();
    IslandAlertBannersView(const IslandAlertBannersView&) = delete;
    IslandAlertBannersView& operator=(const IslandAlertBannersView&) = delete;

    // The alert to draw. An alert with another transition key is a new banner with fresh local
    // state; the same key updates the banner in place (a volume change while it is up).
    void setAlert(const TransientAlertPayload& alert);
    const TransientAlertPayload* alert() const;

    // Rotation of the Bluetooth headset icon, driven by the root view.
    void setAirPodsSpinDegrees(double degrees);

    // The silent-switch bell's current swing, in degrees (0 at rest).
    double bellWiggleDegrees() const;

    // Paints into `pill` (the pill's frame in the painter's coordinates) and registers the
    // banner's tap target and its buttons in ctx.hits.
    void paint(PaintContext& ctx, const QRectF& pill);

    // The tap on the banner area.
    void handleBannerTap();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillmere
