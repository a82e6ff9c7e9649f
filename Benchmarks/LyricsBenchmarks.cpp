#include "QuillmereCore/LRCParser.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

using namespace quillmere;

namespace {

std::string longLRC(int lines) {
    std::string text = "[ar:Someone]\n[ti:Long]\n";
    char stamp[32];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(stamp, sizeof stamp, "[%02d:%05.2f]", i / 60 / 2, (i % 120) * 0.5);
        text += stamp;
        text += "一句很长的歌词 with some English words in it\n";
    }
    return text;
}

} // namespace

static void BM_LRCParse(benchmark::State& state) {
    const std::string text = longLRC(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(LRCParser::parse(text));
    }
}
BENCHMARK(BM_LRCParse)->Arg(5000);

// Runs on every frame while lyrics show.
static void BM_LRCActiveIndex(benchmark::State& state) {
    const auto lines = LRCParser::parse(longLRC(5000));
    double position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LRCParser::activeIndex(lines, position));
        position = position > 1000 ? 0 : position + 0.016;
    }
}
BENCHMARK(BM_LRCActiveIndex);
