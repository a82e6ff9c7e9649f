#include "Quillmere/EntryPoint.hpp"
#include "Quillmere/Platform/Linux/PulseAudioHardware.hpp"
#include "Quillmere/SnapshotRenderer.hpp"
#include "Quillmere/Windows/AppDelegate.hpp"

#include <QCoreApplication>
#include <iostream>

using namespace quillmere;

int main(int argc, char** argv) {
    const LaunchCommand command = parseLaunchArguments(std::vector<std::string>(argv, argv + argc));
    switch (command.mode) {
    case LaunchCommand::Mode::renderSnapshots:
        return SnapshotRenderer::run(argc, argv, command.snapshotDirectory, std::cout, std::cerr);
    case LaunchCommand::Mode::headlessReport: {
        HeadlessReportEnvironment environment;
        environment.screen = readReportScreen(argc, argv);
        PulseAudioHardware audio;
        return runHeadlessReport(std::move(environment), audio, std::cout, std::cerr);
    }
    case LaunchCommand::Mode::printState: {
        QCoreApplication application(argc, argv);
        return printRunningIslandState(std::cout, std::cerr);
    }
    case LaunchCommand::Mode::runDemo: {
        if (command.demoName.empty()) {
            std::cerr << "quillmere: --demo needs the name of a demonstration\n";
            return 1;
        }
        QCoreApplication application(argc, argv);
        return runRunningIslandDemo(command.demoName, std::cerr);
    }
    case LaunchCommand::Mode::interactive:
        return runInteractiveIsland(argc, argv, {.openManager = !command.atSessionStart}, std::cerr);
    }
    return 1;
}
