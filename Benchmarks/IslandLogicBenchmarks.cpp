#include "QuillmereCore/IslandStateMachine.hpp"

#include <benchmark/benchmark.h>

using namespace quillmere;

// What the store does on every pointer move: resolve the state, then lay it out.
static void BM_ResolveAndCompute(benchmark::State& state) {
    IslandStateInput input;
    input.media = MediaPlaybackSnapshot::idle();
    input.media.isActive = true;
    input.timer.isActive = true;
    input.isHovering = true;
    const Rect screen{0, 0, 1440, 900};
    for (auto _ : state) {
        benchmark::DoNotOptimize(input);
        const IslandResolvedState resolved = IslandStateMachine::resolve(input);
        const IslandLayoutMetrics metrics = IslandGeometryCalculator::compute(
            resolved.surfaceMode, input.settings, ExpandedTab::media, resolved.primaryActivity, input.privacy,
            std::nullopt, 24, screen);
        benchmark::DoNotOptimize(metrics);
    }
}
BENCHMARK(BM_ResolveAndCompute);
