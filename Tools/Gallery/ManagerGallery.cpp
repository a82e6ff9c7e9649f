/*
 * Renders the manager console offscreen, one PNG-ready image per section and state, for the
 * gallery tool. managerPictures holds a fixed list of scenes, each naming a section, a window size
 * and a set-up step. It hands each scene to renderManager, which builds a fresh simulated
 * platform, store and console window, applies the set-up, advances the scheduler until the springs
 * settle, and paints the window into an image at two pixels per point.
 */
#include "ManagerGallery.hpp"

#include "GalleryScenes.hpp"
#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"
#include "Quillmere/Views/ManagerWindowView.hpp"

#include <QCoreApplication>
#include <QPainter>
#include <functional>

namespace quillmere::gallery {

namespace {

struct ManagerScene {
    QString name;
    ManagerSection section;
    std::function<void(SimulatedPlatform&, IslandStore&)> setUp;
    // Scenes that omit a size get this one; only the "-smallest" scenes override it.
    QSize size{880, 600}; // the window's preferred size; its smallest is 820 × 540
};

QImage renderManager(const ManagerScene& scene) {
    SimulatedPlatform platform;
    auto store = platform.makeStore();
    store->start();
    // The view is shown with WA_DontShowOnScreen, so it is laid out and polished without a window
    // appearing. The set-up runs only after that, and the section is chosen last.
    ManagerWindowView view(*store);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(scene.size);
    view.show();
    scene.setUp(platform, *store);
    view.setSection(scene.section);
    // Let the stage's springs come to rest (the alerts last longer than this).
    for (int i = 0; i < 90; ++i) {
        // 90 steps of 1/60 s advance the simulated clock by 1.5 seconds.
        platform.scheduler.advance(1.0 / 60);
    }
    // Layouts settle through posted events, which no event loop runs here.
    QCoreApplication::sendPostedEvents();
    // A second pass delivers events posted while the first pass was being handled.
    QCoreApplication::sendPostedEvents();
    // At 880 × 600 points this is 1760 × 1200 pixels. The device pixel ratio lets the view paint
    // in points.
    QImage image(scene.size * static_cast<int>(pixelsPerPoint), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelsPerPoint);
    // A new QImage's pixels are uninitialised, and render paints only what the widget draws, so
    // the window colour is laid down first.
    image.fill(view.palette().color(QPalette::Window));
    view.render(&image);
    return image;
}

} // namespace

// Every scene gets its own platform and store, so one scene's settings never carry into the next.
// Pictures come back in list order.
std::vector<std::pair<QString, QImage>> managerPictures() {
    const std::vector<ManagerScene> scenes{
        {"manager-overview", ManagerSection::overview,
         [](SimulatedPlatform&, IslandStore& store) {
             store.demoPlayMusic();
             // Fixed figures stand in for live readings, so every run pictures the same numbers.
             SystemTelemetrySnapshot telemetry;
             telemetry.appMemoryFootprintMB = 31.4;
             telemetry.cpuUsageRatio = 0.126;
             telemetry.usedMemoryGB = 7.8;
             store.setTelemetry(telemetry);
         }},
        {"manager-overview-expanded", ManagerSection::overview,
         [](SimulatedPlatform&, IslandStore& store) { store.demoToggleExpand(); }},
        {"manager-appearance", ManagerSection::appearance, [](SimulatedPlatform&, IslandStore&) {}},
        {"manager-appearance-notch", ManagerSection::appearance,
         [](SimulatedPlatform&, IslandStore& store) {
             // Settings are replaced as a whole: copy the current ones, change one field, and hand
             // the copy back.
             IslandSettings settings = store.settings();
             settings.mountMode = MountMode::topNotch;
             store.setSettings(settings);
         }},
        {"manager-motion", ManagerSection::motion, [](SimulatedPlatform&, IslandStore&) {}},
        {"manager-modules", ManagerSection::modules, [](SimulatedPlatform&, IslandStore&) {}},
        {"manager-system", ManagerSection::system,
         [](SimulatedPlatform& platform, IslandStore& store) {
             // The simulated login item is set failing before the store asks for launch at login,
             // so the section is pictured after a refused request.
             platform.loginItem.setFailing(true);
             store.setLaunchAtLogin(true);
         }},
        {"manager-overview-smallest", ManagerSection::overview, [](SimulatedPlatform&, IslandStore&) {},
         QSize(820, 540)},
        {"manager-appearance-smallest", ManagerSection::appearance, [](SimulatedPlatform&, IslandStore&) {},
         QSize(820, 540)},
        {"manager-disabled", ManagerSection::overview,
         [](SimulatedPlatform&, IslandStore& store) {
             IslandSettings settings = store.settings();
             settings.isEnabled = false;
             store.setSettings(settings);
         }},
    };
    std::vector<std::pair<QString, QImage>> pictures;
    for (const ManagerScene& scene : scenes) {
        pictures.emplace_back(scene.name, renderManager(scene));
    }
    return pictures;
}

} // namespace quillmere::gallery
