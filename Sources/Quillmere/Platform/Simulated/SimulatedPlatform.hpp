#pragma once

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Simulated/InMemoryDefaultsStore.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Platform/Simulated/SimulatedApplicationActivator.hpp"
#include "Quillmere/Platform/Simulated/SimulatedLoginItem.hpp"
#include "Quillmere/Platform/Simulated/SimulatedScreens.hpp"

#include <memory>

namespace quillmere {

// Everything a store needs, none of it touching the user's desktop or settings: for tests,
// demonstrations and offscreen rendering. One 1440 × 900 screen with a 24-point menu bar.
struct SimulatedPlatform {
    InMemoryDefaultsStore defaults;
    SimulatedScreens screens;
    ManualScheduler scheduler;
    SimulatedApplicationActivator applications;
    SimulatedLoginItem loginItem;

    SimulatedPlatform() {
        screens.setScreens({{1, "内建显示器", Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 876}}}, 1);
    }
    SimulatedPlatform(const SimulatedPlatform&) = delete;
    SimulatedPlatform& operator=(const SimulatedPlatform&) = delete;

    IslandStorePlatform platform() { return {defaults, screens, scheduler, applications, loginItem}; }
    // A store on this platform; the platform must outlive it.
    std::unique_ptr<IslandStore> makeStore() { return std::make_unique<IslandStore>(platform()); }
};

} // namespace quillmere
