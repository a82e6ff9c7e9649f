#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"

#include <benchmark/benchmark.h>

using namespace quillmere;

// A pointer-driven recomputation: nothing changes, so nothing should be emitted or redrawn.
static void BM_RecomputeState(benchmark::State& state) {
    SimulatedPlatform platform;
    auto store = platform.makeStore();
    MediaPlaybackSnapshot media = MediaPlaybackSnapshot::idle();
    media.isActive = true;
    store->setMedia(media);
    int heard = 0;
    for (int i = 0; i < state.range(0); ++i) {
        QObject::connect(store.get(), &IslandStore::changed, [&heard](StoreField) { ++heard; });
    }
    store->onLayoutNeedsUpdate = [] {};
    store->recomputeState();
    heard = 0;
    for (auto _ : state) {
        store->recomputeState();
    }
    if (heard != 0) {
        state.SkipWithError("an unchanged recomputation notified observers");
    }
}
BENCHMARK(BM_RecomputeState)->Arg(0)->Arg(4);
