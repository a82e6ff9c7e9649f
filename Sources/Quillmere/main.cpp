#include "Quillmere/EntryPoint.hpp"
#include "Quillmere/Platform/Linux/PulseAudioHardware.hpp"

#include <iostream>

using namespace quillmere;

int main(int argc, char** argv) {
    const LaunchCommand command = parseLaunchArguments(std::vector<std::string>(argv, argv + argc));
    switch (command.mode) {
    case LaunchCommand::Mode::renderSnapshots:
        std::cerr << "Snapshot render failed: snapshot rendering is not available in this build\n";
        return 1;
    case LaunchCommand::Mode::headlessReport: {
        HeadlessReportEnvironment environment;
        environment.screen = readReportScreen(argc, argv);
        PulseAudioHardware audio;
        return runHeadlessReport(std::move(environment), audio, std::cout, std::cerr);
    }
    case LaunchCommand::Mode::interactive:
        std::cerr << "quillmere: the interactive island is not available in this build yet; "
                     "run with --self-check for the headless report\n";
        return 1;
    }
    return 1;
}
