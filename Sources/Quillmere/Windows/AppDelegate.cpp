/*
 * Starts the island and answers command-line requests to a running one. runInteractiveIsland picks
 * a display backend before Qt exists, claims the island's session-bus name so a second launch
 * defers to the first, builds LinuxPlatform with every desktop service, hands it to IslandStore,
 * and attaches the window, status bar and manager controllers before exporting the bus object.
 * SessionBusLink callbacks move the bus users onto a closed connection when the bus drops and onto
 * the new one when it returns. printRunningIslandState and runRunningIslandDemo are the client
 * side, calling a running island's State or Demo method.
 */
#include "Quillmere/Windows/AppDelegate.hpp"

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Linux/BluezBluetoothDevices.hpp"
#include "Quillmere/Platform/Linux/CanberraSoundPlayer.hpp"
#include "Quillmere/Platform/Linux/DisplayBackend.hpp"
#include "Quillmere/Platform/Linux/EwmhApplicationActivator.hpp"
#include "Quillmere/Platform/Linux/EwmhApplicationEvents.hpp"
#include "Quillmere/Platform/Linux/EwmhRunningApplications.hpp"
#include "Quillmere/Platform/Linux/EwmhWindowList.hpp"
#include "Quillmere/Platform/Linux/FileDefaultsStore.hpp"
#include "Quillmere/Platform/Linux/FreedesktopDesktopTools.hpp"
#include "Quillmere/Platform/Linux/FreedesktopFileActions.hpp"
#include "Quillmere/Platform/Linux/FreedesktopKeepAwake.hpp"
#include "Quillmere/Platform/Linux/FreedesktopNotificationServer.hpp"
#include "Quillmere/Platform/Linux/ICalendarFiles.hpp"
#include "Quillmere/Platform/Linux/InotifyCameraMonitor.hpp"
#include "Quillmere/Platform/Linux/MprisMediaPlayers.hpp"
#include "Quillmere/Platform/Linux/PulseAudioConnection.hpp"
#include "Quillmere/Platform/Linux/PulseAudioMicrophoneMonitor.hpp"
#include "Quillmere/Platform/Linux/PulseAudioOutput.hpp"
#include "Quillmere/Platform/Linux/QtClipboard.hpp"
#include "Quillmere/Platform/Linux/QtFileChooser.hpp"
#include "Quillmere/Platform/Linux/QtNetworkHttpClient.hpp"
#include "Quillmere/Platform/Linux/QtScreens.hpp"
#include "Quillmere/Platform/Linux/QuitSignals.hpp"
#include "Quillmere/Platform/Linux/SessionBusLink.hpp"
#include "Quillmere/Platform/Linux/Wayland/WaylandLayerSurface.hpp"
#include "Quillmere/Platform/Linux/Wayland/WaylandPointerMonitor.hpp"
#include "Quillmere/Platform/Linux/X11GlobalHotKeys.hpp"
#include "Quillmere/Platform/Linux/XInput2BrightnessKeys.hpp"
#include "Quillmere/Platform/Linux/XInput2PointerMonitor.hpp"
#include "Quillmere/Platform/Linux/XTestMediaKeys.hpp"
#include "Quillmere/Platform/Linux/XdgAutostartLoginItem.hpp"
#include "Quillmere/Platform/Linux/XdndDragPasteboard.hpp"
#include "Quillmere/Platform/QtArtworkLoader.hpp"
#include "Quillmere/Platform/QtScheduler.hpp"
#include "Quillmere/Windows/ApplicationQuit.hpp"
#include "Quillmere/Windows/IslandBusInterface.hpp"
#include "Quillmere/Windows/IslandPanel.hpp"
#include "Quillmere/Windows/IslandWindowController.hpp"
#include "Quillmere/Windows/ManagerWindowController.hpp"
#include "Quillmere/Windows/StatusBarController.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <memory>
#include <ostream>
#include <unistd.h>

namespace quillmere {

namespace {

// Everything the island talks to on this desktop, made once for the whole run.
struct LinuxPlatform {
    // Members initialise in declaration order, so bus is set before the members below that take
    // it.
    explicit LinuxPlatform(const SessionBusLink& link) : bus(link.connection()) {}

    // The program's own session connection the members start on; rebind() moves them on.
    QDBusConnection bus;
    QtScheduler scheduler;
    FileDefaultsStore defaults{FileDefaultsStore::standardLocation()};
    QtScreens screens;
    EwmhApplicationActivator applications;
    XdgAutostartLoginItem loginItem;
    // One client of the sound server, thread and socket for the output and the microphone.
    std::shared_ptr<PulseAudioConnection> soundServer = std::make_shared<PulseAudioConnection>();
    PulseAudioOutput audioOutput{soundServer};
    MprisMediaPlayers mediaPlayers{bus};
    EwmhRunningApplications runningApplications;
    XTestMediaKeys mediaKeys;
    QtNetworkHttpClient http{scheduler};
    QtArtworkLoader artwork{http};
    EwmhWindowList windows;
    XInput2PointerMonitor pointer;
    WaylandPointerMonitor waylandPointer;
    XdndDragPasteboard drags;
    CanberraSoundPlayer sound;
    QtClipboard clipboard{scheduler};
    FreedesktopFileActions files{bus};
    FreedesktopKeepAwake keepAwake;
    FreedesktopDesktopTools desktopTools{bus};
    X11GlobalHotKeys hotKeys;
    BluezBluetoothDevices bluetooth;
    ICalendarFiles calendar{ICalendarFiles::defaultOptions()};
    PulseAudioMicrophoneMonitor microphone{soundServer};
    InotifyCameraMonitor camera;
    XInput2BrightnessKeys brightnessKeys{scheduler};
    // This member uses the default session and system buses directly, so rebind() does not move
    // it.
    EwmhApplicationEvents applicationEvents{QDBusConnection::sessionBus(), QDBusConnection::systemBus()};
    QtFileChooser fileChooser;
    FreedesktopNotificationServer notifications{bus, QStringLiteral(QUILLMERE_VERSION)};

    // Everything that talks on the session bus, moved to `connection` (a closed one while the
    // bus is away).
    void rebind(const QDBusConnection& connection) {
        mediaPlayers.rebind(connection);
        notifications.rebind(connection);
        files.rebind(connection);
        desktopTools.rebind(connection);
    }

    // The result holds references into this object, so the platform must outlive the store built
    // from it.
    IslandStorePlatform storePlatform() {
        IslandStorePlatform result{defaults,
                                   screens,
                                   scheduler,
                                   applications,
                                   loginItem,
                                   audioOutput,
                                   mediaPlayers,
                                   runningApplications,
                                   mediaKeys,
                                   artwork,
                                   http,
                                   windows,
                                   sound,
                                   clipboard,
                                   files,
                                   keepAwake,
                                   desktopTools,
                                   hotKeys,
                                   bluetooth,
                                   calendar,
                                   microphone,
                                   camera,
                                   brightnessKeys,
                                   applicationEvents,
                                   fileChooser,
                                   TelemetrySource::system(),
                                   static_cast<std::int64_t>(::getpid())};
        // The notification server is passed by pointer, set after the rest.
        result.notifications = &notifications;
        return result;
    }
};

QDBusInterface runningIsland() {
    // The proxy always uses the default session connection.
    return QDBusInterface(IslandBusInterface::serviceName, IslandBusInterface::objectPath,
                          IslandBusInterface::interfaceName, QDBusConnection::sessionBus());
}

bool islandIsRunning() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Connection and bus interface are checked first, so the registration query is only made on a
    // live bus.
    return bus.isConnected() && bus.interface() != nullptr &&
           bus.interface()->isServiceRegistered(IslandBusInterface::serviceName).value();
}

} // namespace

void nameApplication() {
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));
}

int runInteractiveIsland(int argc, char** argv, IslandLaunch launch, std::ostream& err) {
    // The panel is a layer surface where the compositor offers a layer shell, an X11 window
    // otherwise (XWayland included). Qt aborts the process when the platform it is given cannot
    // connect, so the display must answer before Qt starts.
    const DisplayOffer offer = environmentDisplayOffer();
    const DisplayBackendChoice choice = chooseDisplayBackend(offer);
    // The note is printed whatever the choice; with no backend the program exits with 1 before Qt
    // starts.
    err << choice.note << std::flush;
    if (!choice.backend) {
        return 1;
    }
    const DisplayBackend backend = *choice.backend;
    // The Qt platform is chosen when QApplication is constructed, so it must be prepared first.
    prepareQtPlatform(backend);
    QApplication application(argc, argv);
    // Before the island owns its bus name: the program may start over on X11.
    if (backend == DisplayBackend::wayland && !WaylandLayerSurface::usable()) {
        return restartOnX11(argv, offer.x11Reachable(), err);
    }
    nameApplication();
    // Closing the last window, such as the manager, must not end the island.
    QApplication::setQuitOnLastWindowClosed(false);
    // A logout, Ctrl+C or `kill` leaves through the event loop like the menu's quit, so the
    // panel comes down, services stop and the last settings are on disk.
    QuitSignals quitSignals([](int) { quitApplication(); });

    QtScheduler linkScheduler;
    // The link gets its own scheduler because the platform is built from the link.
    SessionBusLink sessionLink(linkScheduler);
    const bool busUsable = sessionLink.isConnected();
    // When the bus is unusable the island runs without claiming the name; both launches return 0
    // when the name is taken.
    if (busUsable && !sessionLink.connection().registerService(IslandBusInterface::serviceName)) {
        // Another island owns the name: let it answer the reopen request and leave.
        if (launch.openManager) {
            QDBusInterface island = runningIsland();
            island.call(QStringLiteral("Reopen"));
        }
        return 0;
    }

    LinuxPlatform platform(sessionLink);
    IslandStore store(platform.storePlatform());

    QPointer<IslandPanel> panel;
    // The Wayland backend watches the pointer through the Wayland monitor, others through XInput2.
    PointerMonitor& pointer = backend == DisplayBackend::wayland
                                  ? static_cast<PointerMonitor&>(platform.waylandPointer)
                                  : platform.pointer;
    IslandWindowController windowController(
        IslandDesktop{platform.scheduler, pointer, platform.drags,
                      [&panel] { return IslandPanel::pointerLocation(panel.data()); },
                      [] { return QGuiApplication::modalWindow() != nullptr; }},
        [&platform, &windowController, &panel](IslandStore& s) -> std::unique_ptr<IslandPanelSurface> {
            auto made = std::make_unique<IslandPanel>(s, platform.scheduler, windowController);
            panel = made.get();
            return made;
        });

    IslandBusInterface busInterface(store, nullptr, std::string(backendName(backend)));
    // A Reopen call from a second launch reaches the manager only if the store has a handler for
    // it.
    busInterface.onReopen = [&store] {
        if (store.onOpenManagerRequested) {
            store.onOpenManagerRequested();
        }
    };
    ManagerWindowController managerController;
    // The store starts before the controllers attach; the manager window opens only after its
    // controller is attached.
    store.start();
    StatusBarController::shared().attach(store);
    managerController.attach(store);
    windowController.attach(store);
    if (launch.openManager) {
        managerController.showWindow();
    }
    const auto serveOn = [&busInterface](QDBusConnection connection) {
        // The object is registered before the connection is handed over, so calls on it can be
        // answered at once.
        connection.registerObject(IslandBusInterface::objectPath, &busInterface,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        busInterface.setConnection(std::move(connection));
    };
    // Scripts see the island once it is on the screen.
    if (busUsable) {
        serveOn(sessionLink.connection());
    }
    // A dead bus leaves the island on the screen, deaf, until a bus answers again; then it is
    // this session's island once more, unless another one took the name meanwhile.
    sessionLink.onLost = [&] { platform.rebind(sessionLink.connection()); };
    sessionLink.onRestored = [&](QDBusConnection connection) {
        if (!connection.registerService(IslandBusInterface::serviceName)) {
            err << "quillmere: another island took this session while its bus was away; this one leaves\n";
            quitApplication();
            return;
        }
        serveOn(connection);
        platform.rebind(connection);
    };

    // Teardown runs in the event loop's last moments: window first, then status bar, then the
    // store.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] {
        windowController.teardown();
        StatusBarController::shared().detach();
        store.stop();
    });
    const int status = QApplication::exec();
    // Name and object are released only if a bus is still there to release them on.
    if (sessionLink.isConnected()) {
        sessionLink.connection().unregisterObject(IslandBusInterface::objectPath);
        sessionLink.connection().unregisterService(IslandBusInterface::serviceName);
    }
    return status;
}

int printRunningIslandState(std::ostream& out, std::ostream& err) {
    if (!islandIsRunning()) {
        err << "quillmere: no island is running on this session bus\n";
        return 1;
    }
    QDBusInterface island = runningIsland();
    const QDBusReply<QString> reply = island.call(QStringLiteral("State"));
    // An error reply or a reply that is not a string makes the reply invalid.
    if (!reply.isValid()) {
        err << "quillmere: the running island did not answer: " << reply.error().message().toStdString()
            << "\n";
        return 1;
    }
    out << reply.value().toStdString() << std::flush;
    return 0;
}

int runRunningIslandDemo(const std::string& name, std::ostream& err) {
    if (!islandIsRunning()) {
        err << "quillmere: no island is running on this session bus\n";
        return 1;
    }
    QDBusInterface island = runningIsland();
    const QDBusMessage reply = island.call(QStringLiteral("Demo"), QString::fromStdString(name));
    // A missing or failed demo comes back as an error message, printed with its text.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        err << "quillmere: " << reply.errorMessage().toStdString() << "\n";
        return 1;
    }
    return 0;
}

} // namespace quillmere
