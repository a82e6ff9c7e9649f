/*
 * Builds screens and an island store on the simulated platform for store tests. The harness
 * records the store's change signals, its layout update requests and its default writes, measured
 * from a baseline that resetCounts() sets.
 */
#pragma once

#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"

#include <memory>
#include <vector>

namespace quillmere::testing {

inline PlatformScreen screen(std::optional<std::uint32_t> number, Rect frame, double menuBar,
                             std::string name = "Screen") {
    // The visible frame keeps the origin and subtracts the menu bar from the height. For example,
    // a height of 900 with a menu bar of 25 gives 875.
    return {number, std::move(name), frame, Rect{frame.x, frame.y, frame.width, frame.height - menuBar}};
}

// A store on the simulated platform that records what it tells the world.
struct StoreHarness : SimulatedPlatform {
    std::unique_ptr<IslandStore> store;
    std::vector<StoreField> notifications;
    int layoutUpdates = 0;
    int writesBefore = 0;
    // Counts only the writes made since the last resetCounts(), which starts the count at zero.
    int writes() const { return defaults.writeCount() - writesBefore; }

    IslandStore& make() {
        store = makeStore();
        // Every changed signal is appended in emission order, so tests can check which fields
        // changed and how often.
        QObject::connect(store.get(), &IslandStore::changed,
                         [this](StoreField f) { notifications.push_back(f); });
        store->onLayoutNeedsUpdate = [this] { ++layoutUpdates; };
        return *store;
    }

    void resetCounts() {
        notifications.clear();
        layoutUpdates = 0;
        writesBefore = defaults.writeCount();
    }
};

} // namespace quillmere::testing
