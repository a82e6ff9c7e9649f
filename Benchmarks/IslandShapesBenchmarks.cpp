#include "Quillmere/Views/IslandShapes.hpp"
#include "QuillmereCore/MetaballMath.hpp"

#include <benchmark/benchmark.h>

using namespace quillmere;

// The cluster is rebuilt on every animation frame while the droplet moves, union included.
static void BM_ClusterShapeWithNeck(benchmark::State& state) {
    UnifiedIslandClusterShape shape{184, 28, 14, 10, 28, 8, 24, 1};
    double gap = 0;
    for (auto _ : state) {
        // A slightly different gap each frame, as during an animation.
        shape.currentGap = 4 + gap;
        gap = gap < 16 ? gap + 0.25 : 0;
        benchmark::DoNotOptimize(shape.path({}));
    }
}
BENCHMARK(BM_ClusterShapeWithNeck);

static void BM_ClusterShapeDropletApart(benchmark::State& state) {
    const UnifiedIslandClusterShape shape{160, 36, 0, 18, 36, 30, 24, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(shape.path({}));
    }
}
BENCHMARK(BM_ClusterShapeDropletApart);

static void BM_MorphShapeEared(benchmark::State& state) {
    const IslandMorphShape shape{14, 10};
    for (auto _ : state) {
        benchmark::DoNotOptimize(shape.path({0, 0, 212, 28}));
    }
}
BENCHMARK(BM_MorphShapeEared);

static void BM_MorphShapeContinuousCapsule(benchmark::State& state) {
    const IslandMorphShape shape{0, 18};
    for (auto _ : state) {
        benchmark::DoNotOptimize(shape.path({0, 0, 126, 36}));
    }
}
BENCHMARK(BM_MorphShapeContinuousCapsule);

static void BM_SolveBridge(benchmark::State& state) {
    double d = 30;
    for (auto _ : state) {
        d = d < 55 ? d + 0.01 : 30;
        benchmark::DoNotOptimize(MetaballSolver::solveBridge({0, 0}, 18, {d, 0}, 18, 24, 1));
    }
}
BENCHMARK(BM_SolveBridge);
