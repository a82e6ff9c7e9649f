#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Platform/Simulated/SimulatedClipboard.hpp"
#include "Quillmere/Platform/Simulated/SimulatedFileActions.hpp"
#include "Quillmere/Services/DropShelfService.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>

using namespace quillmere;

namespace {

// A drop of a whole folder's files onto the island, all handled on the main thread.
void BM_DropManyFiles(benchmark::State& state) {
    std::vector<std::string> urls;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        urls.push_back("file:///home/user/Pictures/holiday/IMG_" + std::to_string(i) + ".jpg");
    }
    for (auto _ : state) {
        ManualScheduler scheduler;
        SimulatedClipboard clipboard;
        SimulatedFileActions files;
        DropShelfService shelf(clipboard, files, scheduler);
        shelf.addFileURLs(urls);
        benchmark::DoNotOptimize(shelf.items().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DropManyFiles)->Arg(12)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

} // namespace
