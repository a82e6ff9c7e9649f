#include "Quillmere/EntryPoint.hpp"

#include "Quillmere/Platform/Linux/QtScreens.hpp"
#include "Quillmere/Services/CoreAudioMonitor.hpp"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <semaphore>
#include <thread>

namespace quillmere {

LaunchCommand parseLaunchArguments(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--render-snapshots") {
            const bool hasNext = i + 1 < arguments.size();
            return {LaunchCommand::Mode::renderSnapshots,
                    hasNext ? arguments[i + 1] : std::string(defaultSnapshotDirectory),
                    {}};
        }
    }
    for (const auto& argument : arguments) {
        if (argument == "--self-check" || argument == "--dump-state") {
            return {LaunchCommand::Mode::headlessReport, {}, {}};
        }
    }
    for (const auto& argument : arguments) {
        if (argument == "--state") {
            return {LaunchCommand::Mode::printState, {}, {}};
        }
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--demo") {
            return {LaunchCommand::Mode::runDemo,
                    {},
                    i + 1 < arguments.size() ? arguments[i + 1] : std::string()};
        }
    }
    const bool atSessionStart =
        std::find(arguments.begin(), arguments.end(), autostartFlag) != arguments.end();
    return {LaunchCommand::Mode::interactive, {}, {}, atSessionStart};
}

int runHeadlessReport(HeadlessReportEnvironment environment, AudioHardware& audio, std::ostream& out,
                      std::ostream& err) {
    SelfCheckReport report;
    report.screenWidth = environment.screen.frame.width;
    report.screenHeight = environment.screen.frame.height;
    report.menuBarHeight = environment.screen.menuBarHeight;
    const AudioDeviceID device = CoreAudioMonitor::readDefaultOutputDeviceID(audio);
    report.defaultAudioDevice = CoreAudioMonitor::readDeviceName(audio, device);
    report.currentVolume = CoreAudioMonitor::readVolume(audio, device);
    report.isMuted = CoreAudioMonitor::readMute(audio, device);

    // Shared with the sampling thread, which may still be unwinding after it signals.
    struct Shared {
        std::binary_semaphore done{0};
        int status = 0;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, report, &environment, &out, &err]() mutable {
        {
            SystemMonitorService monitor(environment.telemetry);
            monitor.sample(); // sets the processor and network baselines
            if (environment.pauseBetweenSamples) {
                environment.pauseBetweenSamples();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
            }
            report.telemetry = monitor.sample();
        }
        report.timestamp = environment.now();
        if (const auto text = report.encoded()) {
            out << *text << std::flush;
        } else {
            err << "Failed to encode self-check report\n" << std::flush;
            shared->status = 1;
        }
        // Nothing of the caller's is touched after this.
        shared->done.release();
    }).detach();
    shared->done.acquire();
    return shared->status;
}

ReportScreenFacts readReportScreen(int argc, char** argv) {
    const auto platform = reachableDisplayPlatform();
    if (!platform) {
        return reportScreenFacts(std::nullopt, {});
    }
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
    QGuiApplication application(argc, argv);
    const QtScreens qtScreens;
    const auto mainNumber = qtScreens.mainScreenNumber();
    std::optional<ReportScreen> mainScreen;
    std::vector<ReportScreen> screens;
    for (const auto& screen : qtScreens.screens()) {
        screens.push_back({screen.frame, screen.visibleFrame});
        if (mainNumber && screen.number == mainNumber) {
            mainScreen = screens.back();
        }
    }
    return reportScreenFacts(mainScreen, screens);
}

} // namespace quillmere
