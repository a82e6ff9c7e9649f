// The status item in a process of its own, for the tray integration test: a widget application
// on the X server in DISPLAY with a store on the simulated platform. Qt decides once per process,
// at the first look, whether a D-Bus tray is there, so the test cannot host the item itself.
//
// Standard input takes one command, "dark", which switches the application to a dark palette
// as a desktop theme change would. Standard output says "attached" once the item is asked for.
// Exits 2 when no tray was found, unless started with --wait-for-tray (a panel that comes
// later), else with the event loop.

#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"
#include "Quillmere/Windows/AppDelegate.hpp"
#include "Quillmere/Windows/StatusBarController.hpp"

#include <QApplication>
#include <QPalette>
#include <QSocketNotifier>
#include <cstdio>
#include <string_view>
#include <unistd.h>

// fontconfig keeps its configuration until the process ends, and QtDBus some of its connection
// state.
extern "C" const char* __lsan_default_suppressions(); // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6DBus.so\n";
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    quillmere::nameApplication();
    const bool waitForTray = argc > 1 && std::string_view(argv[1]) == "--wait-for-tray";
    quillmere::SimulatedPlatform platform;
    const auto store = platform.makeStore();

    auto& controller = quillmere::StatusBarController::shared();
    // Twice, as a restarted delegate would: the tray must still show one item.
    controller.attach(*store);
    controller.attach(*store);
    if (controller.statusItem() == nullptr && !waitForTray) {
        std::fputs("no system tray\n", stderr);
        return 2;
    }
    std::puts("attached");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        if (std::string_view(buffer, static_cast<std::size_t>(n)).find("dark") != std::string_view::npos) {
            QApplication::setPalette(QPalette(QColor(40, 40, 40)));
        }
    });
    return application.exec();
}
