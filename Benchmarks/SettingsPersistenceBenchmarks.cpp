#include "Quillmere/Platform/Linux/FileDefaultsStore.hpp"
#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/vfs.h>

using namespace quillmere;
namespace fs = std::filesystem;

namespace {

constexpr int dragSteps = 60;
constexpr long tmpfsMagic = 0x01021994;

// A directory on a disk-backed file system, where a write costs what it costs in the user's
// configuration directory: the home directory first, then /var/tmp; never tmpfs, where fsync
// returns at once.
fs::path diskDirectory() {
    std::vector<fs::path> candidates;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        candidates.emplace_back(home);
    }
    candidates.emplace_back("/var/tmp");
    for (const fs::path& base : candidates) {
        std::string pattern = (base / "quillmere-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            continue;
        }
        struct statfs info {};
        if (::statfs(pattern.c_str(), &info) == 0 && info.f_type != tmpfsMagic) {
            return pattern;
        }
        fs::remove_all(pattern);
    }
    return {};
}

} // namespace

// One drag of the hover-delay slider in the manager window: sixty steps, each through the
// store's settings hook, which persists the whole settings record. Reports the main thread's
// time per step (mean over the run and the slowest single step). With the argument 1 each step
// also waits until its record is on disk, which is what a write on the main thread costs.
static void BM_SliderDragPersistsEveryStep(benchmark::State& state) {
    const bool waitForTheDisk = state.range(0) == 1;
    const fs::path dir = diskDirectory();
    if (dir.empty()) {
        state.SkipWithError("no writable disk-backed directory under $HOME or /var/tmp");
        return;
    }
    {
        FileDefaultsStore file(dir / "quillmere" / "defaults.json");
        SimulatedPlatform platform;
        IslandStore store(platform.platform(platform.scheduler, platform.audioOutput, file));
        store.onLayoutNeedsUpdate = [] {};
        IslandSettings settings = store.settings();
        double slowest = 0;
        double total = 0;
        std::int64_t steps = 0;
        for (auto _ : state) {
            for (int step = 0; step < dragSteps; ++step) {
                settings.hoverDelayMs = 100 + (step + steps) % 400;
                const auto start = std::chrono::steady_clock::now();
                store.setSettings(settings);
                if (waitForTheDisk) {
                    file.flush();
                }
                const std::chrono::duration<double, std::milli> took =
                    std::chrono::steady_clock::now() - start;
                slowest = std::max(slowest, took.count());
                total += took.count();
            }
            steps += dragSteps;
        }
        state.counters["step_ms"] = steps > 0 ? total / static_cast<double>(steps) : 0;
        state.counters["slowest_step_ms"] = slowest;
        if (!file.flush()) {
            state.SkipWithError("the settings file could not be written");
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_SliderDragPersistsEveryStep)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
