#pragma once

#include "QuillmereCore/Date.hpp"
#include "QuillmereCore/JSONSupport.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// One telemetry sample.
struct SystemTelemetrySnapshot {
    double cpuUsageRatio = 0;
    double memoryUsageRatio = 0;
    double usedMemoryGB = 0;
    double totalMemoryGB = 0;
    double uploadBytesPerSec = 0;
    double downloadBytesPerSec = 0;
    double appMemoryFootprintMB = 0;
    Date timestamp;

    friend bool operator==(const SystemTelemetrySnapshot&, const SystemTelemetrySnapshot&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<SystemTelemetrySnapshot>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

// ---- parsers over the text of the kernel's files ---------------------------------------------
// Each gives nothing for text it cannot make sense of, so a malformed file reads as a failure.

struct CPUTicks {
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    std::uint64_t nice = 0;
    friend bool operator==(const CPUTicks&, const CPUTicks&) = default;
};

struct MemoryFacts {
    std::uint64_t totalBytes = 0;
    std::uint64_t usedBytes = 0; // MemTotal − MemAvailable
};

struct NetworkTotals {
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
};

// The aggregate "cpu" line of /proc/stat.
std::optional<CPUTicks> parseProcStat(std::string_view text);
// MemTotal and MemAvailable of /proc/meminfo.
std::optional<MemoryFacts> parseMeminfo(std::string_view text);
// Byte totals of /proc/net/dev over the interfaces `counts` accepts. Nothing when the text
// lists no interface at all.
std::optional<NetworkTotals> parseNetDev(std::string_view text,
                                         const std::function<bool(std::string_view)>& counts);
// This process's own memory, resident anonymous pages plus what of them is swapped out, from
// /proc/self/status: the part of its memory the process itself is responsible for.
std::optional<std::uint64_t> parseFootprintBytes(std::string_view statusText);

// ---- the rules that turn readings into rates ------------------------------------------------

// Busy share of the ticks between two readings; a counter that went backwards adds nothing.
double cpuUsageRatio(const CPUTicks& previous, const CPUTicks& current);

struct NetworkBaseline {
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
    Date timestamp;
};

struct NetworkRates {
    double upBps = 0;
    double downBps = 0;
};

// Rates since the baseline, or zero when there is none or it is 50 ms old or less. The caller
// replaces the baseline with the current reading in every case.
NetworkRates networkRates(const std::optional<NetworkBaseline>& baseline, const NetworkTotals& current,
                          Date now);

// Where the sampler gets its facts. The default reads the running Linux system.
struct TelemetrySource {
    std::function<std::optional<std::string>()> procStat;
    std::function<std::optional<std::string>()> meminfo;
    std::function<std::optional<std::string>()> netDev;
    std::function<std::optional<std::string>()> selfStatus;
    std::function<bool(std::string_view)> isPhysicalInterface;
    std::function<Date()> now;

    static TelemetrySource system();
};

// Measures processor, memory, network and own footprint on demand. Processor load and network
// rates are differences from the previous call. Safe to call from any thread; calls are
// serialised so the baselines are never raced.
class SystemMonitorService {
public:
    explicit SystemMonitorService(TelemetrySource source = TelemetrySource::system());

    SystemTelemetrySnapshot sample();

    double totalPhysicalMemoryGB() const { return totalPhysicalMemoryGB_; }

private:
    double sampleCPUUsage();
    std::pair<double, double> sampleMemoryUsage();
    NetworkRates sampleNetworkThroughput();

    TelemetrySource source_;
    std::mutex mutex_;
    std::optional<CPUTicks> previousCPUTicks_;
    std::optional<NetworkBaseline> previousNetSample_;
    double totalPhysicalMemoryGB_ = 0;
};

// Short display text of a byte rate, in powers of 1024.
namespace TelemetryFormatter {
std::string rate(double bytesPerSecond);
}

} // namespace quillmere
