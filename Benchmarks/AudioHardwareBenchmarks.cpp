#include "Quillmere/Platform/Linux/PulseAudioHardware.hpp"
#include "Quillmere/Services/CoreAudioMonitor.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quillmere;
namespace fs = std::filesystem;

namespace {

// A server path that nothing listens on: the cost of finding out that there is no server.
std::string missingServer() {
    return "unix:" +
           (fs::temp_directory_path() / ("quillmere-no-server-" + std::to_string(getpid())) / "native")
               .string();
}

// Reading through a connection that earlier reads opened: the cost of every refresh.
void BM_DefaultDeviceRead_KeptConnection(benchmark::State& state) {
    PulseAudioHardware hardware;
    if (CoreAudioMonitor::readDefaultOutputDeviceID(hardware) == kNoAudioDevice) {
        state.SkipWithError("no PulseAudio server with a default sink");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(CoreAudioMonitor::readDefaultOutputDeviceID(hardware));
    }
}
BENCHMARK(BM_DefaultDeviceRead_KeptConnection)->Unit(benchmark::kMicrosecond);

// Connecting and reading once, as a short-lived process such as the headless report does.
void BM_DefaultDeviceRead_NewConnection(benchmark::State& state) {
    {
        PulseAudioHardware probe;
        if (CoreAudioMonitor::readDefaultOutputDeviceID(probe) == kNoAudioDevice) {
            state.SkipWithError("no PulseAudio server with a default sink");
            return;
        }
    }
    for (auto _ : state) {
        PulseAudioHardware hardware;
        benchmark::DoNotOptimize(CoreAudioMonitor::readDefaultOutputDeviceID(hardware));
    }
}
BENCHMARK(BM_DefaultDeviceRead_NewConnection)->Unit(benchmark::kMicrosecond);

void BM_DefaultDeviceRead_MissingServer(benchmark::State& state) {
    const auto server = missingServer();
    for (auto _ : state) {
        PulseAudioHardware hardware(server);
        benchmark::DoNotOptimize(CoreAudioMonitor::readDefaultOutputDeviceID(hardware));
    }
}
BENCHMARK(BM_DefaultDeviceRead_MissingServer)->Unit(benchmark::kMicrosecond);

// A server that accepts the connection and never answers: the read is bounded by the timeout.
void BM_DefaultDeviceRead_SilentServer(benchmark::State& state) {
    const auto directory =
        fs::temp_directory_path() / ("quillmere-silent-server-" + std::to_string(getpid()));
    fs::create_directories(directory);
    const auto path = (directory / "native").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0) {
        state.SkipWithError("could not open the silent socket");
    } else {
        for (auto _ : state) {
            PulseAudioHardware hardware("unix:" + path);
            benchmark::DoNotOptimize(CoreAudioMonitor::readDefaultOutputDeviceID(hardware));
        }
    }
    if (listener >= 0) {
        close(listener);
    }
    fs::remove_all(directory);
}
BENCHMARK(BM_DefaultDeviceRead_SilentServer)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
