#pragma once

#include "Quillmere/Platform/AudioHardware.hpp"
#include "QuillmereCore/SelfCheckReport.hpp"
#include "QuillmereCore/SystemMonitorService.hpp"

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

inline constexpr std::string_view defaultSnapshotDirectory = "/tmp/quillmere_snapshots";
// What the login item's autostart entry adds to the command line.
inline constexpr std::string_view autostartFlag = "--autostart";

struct LaunchCommand {
    enum class Mode { renderSnapshots, headlessReport, interactive, printState, runDemo };
    Mode mode = Mode::interactive;
    std::string snapshotDirectory; // for renderSnapshots
    std::string demoName;          // for runDemo
    // For interactive: started by the login item with the session, not by the user.
    bool atSessionStart = false;

    friend bool operator==(const LaunchCommand&, const LaunchCommand&) = default;
};

// The arguments include the program path first. "--render-snapshots" wins wherever it stands
// and takes the next element as its directory, whatever that says; then the report flags;
// then "--state", then "--demo" with the next element as the demonstration's name. Otherwise
// the interactive island, started with the session when "--autostart" is among the arguments.
LaunchCommand parseLaunchArguments(const std::vector<std::string>& arguments);

// What the headless report reads, so tests can give it a scripted world.
struct HeadlessReportEnvironment {
    ReportScreenFacts screen;
    TelemetrySource telemetry = TelemetrySource::system();
    // Between the two telemetry samples; the processor and network rates cover this pause.
    std::function<void()> pauseBetweenSamples;
    std::function<Date()> now = [] { return Date::now(); };
};

// Builds and prints the report, then returns the exit status. The samples are taken on a
// background thread while the calling thread waits, as nothing there needs it.
int runHeadlessReport(HeadlessReportEnvironment environment, AudioHardware& audio, std::ostream& out,
                      std::ostream& err);

// The screen the report describes: asks Qt when a display server answers, otherwise the
// no-screen fallback. Never lets Qt invent an offscreen screen.
ReportScreenFacts readReportScreen(int argc, char** argv);

} // namespace quillmere
