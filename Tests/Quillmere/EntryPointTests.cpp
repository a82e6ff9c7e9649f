#include "Quillmere/EntryPoint.hpp"
#include "Quillmere/Platform/Simulated/SimulatedAudioHardware.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

using namespace quillmere;
using Mode = LaunchCommand::Mode;

TEST(EntryPoint, ArgumentDispatch) {
    struct Case {
        std::vector<std::string> arguments;
        LaunchCommand command;
    };
    const Case cases[] = {
        {{"quillmere"}, {Mode::interactive, ""}},
        {{"quillmere", "--verbose"}, {Mode::interactive, ""}},
        {{"quillmere", "--render-snapshots"}, {Mode::renderSnapshots, "/tmp/quillmere_snapshots"}},
        {{"quillmere", "--render-snapshots", "--self-check"}, {Mode::renderSnapshots, "--self-check"}},
        {{"quillmere", "--self-check", "--render-snapshots", "out"}, {Mode::renderSnapshots, "out"}},
        {{"quillmere", "--render-snapshots", "a", "--render-snapshots", "b"}, {Mode::renderSnapshots, "a"}},
        {{"quillmere", "--dump-state"}, {Mode::headlessReport, ""}},
        {{"quillmere", "--dump-state", "--self-check"}, {Mode::headlessReport, ""}},
        {{"quillmere", "x", "--self-check"}, {Mode::headlessReport, ""}},
        {{"--self-check"}, {Mode::headlessReport, ""}}, // every element counts, the first too
        {{}, {Mode::interactive, ""}},
        {{"quillmere", "--state"}, {Mode::printState, ""}},
        {{"quillmere", "--state", "--self-check"}, {Mode::headlessReport, ""}},
        {{"quillmere", "--demo", "demoFaceID"}, {Mode::runDemo, "", "demoFaceID"}},
        {{"quillmere", "--demo", "demoFaceID", "--state"}, {Mode::printState, ""}},
        {{"quillmere", "--demo"}, {Mode::runDemo, "", ""}},
        {{"quillmere", "--autostart"}, {Mode::interactive, "", "", true}},
        {{"quillmere", "--verbose", "--autostart"}, {Mode::interactive, "", "", true}},
        {{"quillmere", "--autostart", "--state"}, {Mode::printState, ""}}, // only the island takes it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseLaunchArguments(c.arguments), c.command) << ::testing::PrintToString(c.arguments);
    }
}

namespace {

// A machine whose counters move only during the pause between the two samples.
struct ScriptedWorld {
    std::uint64_t ticks = 1000;
    std::uint64_t rxBytes = 5000;
    double clock = 788918400; // 2026-01-01T00:00:00Z

    HeadlessReportEnvironment environment(ReportScreenFacts screen) {
        HeadlessReportEnvironment e;
        e.screen = screen;
        e.telemetry.procStat = [this] {
            return "cpu  " + std::to_string(ticks) + " 0 " + std::to_string(ticks) + " " +
                   std::to_string(ticks) + " 0\n";
        };
        e.telemetry.meminfo = [] { return std::string("MemTotal: 8388608 kB\nMemAvailable: 2097152 kB\n"); };
        e.telemetry.netDev = [this] {
            return "  eth0: " + std::to_string(rxBytes) + " 0 0 0 0 0 0 0 100 0 0 0 0 0 0 0\n";
        };
        e.telemetry.selfStatus = [] { return std::string("RssAnon: 10240 kB\n"); };
        e.telemetry.isPhysicalInterface = [](std::string_view) { return true; };
        e.telemetry.now = [this] { return Date{clock}; };
        e.pauseBetweenSamples = [this] {
            clock += 0.125; // exact in binary, so the rate below is too
            ticks += 120;   // user and system busy, idle grows the same: two thirds busy
            rxBytes += 1200;
        };
        e.now = [this] { return Date{clock + 0.5}; };
        return e;
    }
};

void addSpeakers(SimulatedAudioHardware& audio) {
    audio.addDevice(3);
    audio.setDefaultOutputDevice(3);
    audio.setProperty(3, {AudioDeviceProperty::Name, 0}, std::string("HDMI/DP 扬声器 \"Living\""));
    audio.setProperty(3, {AudioDeviceProperty::VirtualMainVolume, 0}, 0.3f);
    audio.setProperty(3, {AudioDeviceProperty::Mute, 0}, std::uint32_t{1});
}

} // namespace

TEST(HeadlessReport, PrintsTheReportByteForByte) {
    ScriptedWorld world;
    SimulatedAudioHardware audio;
    addSpeakers(audio);
    std::ostringstream out, err;
    const int status = runHeadlessReport(world.environment({Rect{0, 0, 1728, 1117}, 37.5}), audio, out, err);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), R"({
  "currentVolume" : 0.3,
  "defaultAudioDevice" : "HDMI\/DP 扬声器 \"Living\"",
  "isMuted" : true,
  "menuBarHeight" : 37.5,
  "screenHeight" : 1117,
  "screenWidth" : 1728,
  "telemetry" : {
    "appMemoryFootprintMB" : 10,
    "cpuUsageRatio" : 0.6666666666666666,
    "downloadBytesPerSec" : 9600,
    "memoryUsageRatio" : 0.75,
    "timestamp" : "2026-01-01T00:00:00Z",
    "totalMemoryGB" : 8,
    "uploadBytesPerSec" : 0,
    "usedMemoryGB" : 6
  },
  "timestamp" : "2026-01-01T00:00:00Z"
}
)");
}

TEST(HeadlessReport, NoDeviceAndNoScreenGiveTheFallbacks) {
    ScriptedWorld world;
    SimulatedAudioHardware audio; // no default output device
    std::ostringstream out, err;
    ASSERT_EQ(runHeadlessReport(world.environment(reportScreenFacts(std::nullopt, {})), audio, out, err), 0);
    const auto report = SelfCheckReport::fromJSON(*json::parse(out.str()));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->defaultAudioDevice, "无输出设备");
    EXPECT_EQ(report->currentVolume, 0);
    EXPECT_FALSE(report->isMuted);
    EXPECT_EQ(report->screenWidth, 1440);
    EXPECT_EQ(report->screenHeight, 900);
    EXPECT_EQ(report->menuBarHeight, 0);
}

TEST(HeadlessReport, AnUnencodableReportGoesToStandardErrorWithStatusOne) {
    ScriptedWorld world;
    SimulatedAudioHardware audio;
    addSpeakers(audio);
    std::ostringstream out, err;
    const int status = runHeadlessReport(world.environment({Rect{0, 0, NAN, 900}, 0}), audio, out, err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Failed to encode self-check report\n");
}
