#include "QuillmereCore/SelfCheckReport.hpp"
#include "QuillmereCore/SystemMonitorService.hpp"

#include <benchmark/benchmark.h>

using namespace quillmere;

// One sample of the running system: three /proc files, the interface check and the footprint.
static void BM_SystemMonitorSample(benchmark::State& state) {
    SystemMonitorService service;
    service.sample();
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.sample());
    }
}
BENCHMARK(BM_SystemMonitorSample);

static void BM_SelfCheckReportEncode(benchmark::State& state) {
    SystemMonitorService service;
    SelfCheckReport report;
    report.screenWidth = 1440;
    report.screenHeight = 900;
    report.defaultAudioDevice = "内置扬声器";
    report.currentVolume = 0.3f;
    report.telemetry = service.sample();
    for (auto _ : state) {
        benchmark::DoNotOptimize(report.encoded());
    }
}
BENCHMARK(BM_SelfCheckReportEncode);
