// Application launches, switches and screen unlocks as a real desktop reports them: a private
// Xvfb with openbox, X clients of our own with desktop entries in a test data directory,
// startup-notification messages sent from the test's own connection, xdotool for switches; the
// screen saver's stand-in on a private session bus and python-dbusmock's logind on a private
// system bus.

#include "FreedesktopTestSupport.hpp"
#include "ProcessSupport.hpp"
#include "Quillmere/Platform/Linux/EwmhApplicationEvents.hpp"
#include "Quillmere/Platform/Linux/FreedesktopScreenUnlock.hpp"
#include "X11TestSupport.hpp"

#include <QDBusConnectionInterface>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

const char* kSvgIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48">
<rect width="48" height="48" fill="#00ff00"/></svg>
)";

class EwmhApplicationEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("Xvfb", "openbox", "xdotool");
        ASSERT_TRUE(ensureGuiApplication());
        ASSERT_FALSE(dir.path().empty());
        // Icons are looked up in the XDG data directories; only ours exist for this test.
        dataHome.emplace("XDG_DATA_HOME", (dir.path() / "no-data-home").string());
        dataDirs.emplace("XDG_DATA_DIRS", dir.path().string());
        install("quillmere-test-editor",
                "Name=Test Editor\nName[zh_CN]=测试编辑器\nIcon=quillmere-test-editor\n");
        install("quillmere-test-viewer",
                "Name=Test Viewer\nName[zh_CN]=测试查看器\nIcon=quillmere-test-viewer\n");
        install("quillmere-test-probe", "Name=Probe\n");
        QImage png(48, 48, QImage::Format_ARGB32);
        png.fill(Qt::red);
        fs::create_directories(dir.path() / "icons/hicolor/48x48/apps");
        ASSERT_TRUE(png.save(QString::fromStdString(
            (dir.path() / "icons/hicolor/48x48/apps/quillmere-test-editor.png").string())));
        fs::create_directories(dir.path() / "icons/hicolor/scalable/apps");
        std::ofstream(dir.path() / "icons/hicolor/scalable/apps/quillmere-test-viewer.svg") << kSvgIcon;

        server.emplace("1024x768x24");
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
        x.emplace(server->display());
        ASSERT_TRUE(x->connected());
        environment.emplace(std::map<std::string, std::optional<std::string>>{
            {"DISPLAY", server->display()},
            {"HOME", dir.path().string()},
            {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-session-bus").string()},
            {"QT_QPA_PLATFORM", "xcb"},
            // Openbox finds its theme in the usual data directories.
            {"XDG_DATA_DIRS", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt},
        });
        windowManager = startOpenbox(*x, environment->get());
        ASSERT_TRUE(windowManager) << "openbox did not start";
    }

    void install(const std::string& id, const std::string& keys) {
        fs::create_directories(dir.path() / "applications");
        std::ofstream(dir.path() / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nExec=" << id << "\n"
            << keys;
    }

    EwmhApplicationEvents::Options options() const {
        EwmhApplicationEvents::Options o;
        o.display = server->display();
        o.applicationDirs = std::vector<fs::path>{dir.path() / "applications"};
        o.iconTheme = "hicolor";
        o.iconSize = 48;
        return o;
    }

    // Starts the events with every report written down as "kind id name icon-colour".
    void start(EwmhApplicationEvents& events) {
        const auto record = [this](const char* kind) {
            return [this, kind](const ApplicationEventSource& s) {
                const std::string colour =
                    s.icon.isNull() ? "none" : s.icon.pixelColor(24, 24).name().toStdString();
                reports.push_back(std::string(kind) + " " + s.bundleID + " " + s.localizedName + " " +
                                  colour);
            };
        };
        events.start(
            {record("will"), record("ready"), record("switch"), [this] { reports.push_back("unlocked"); }});
    }

    // Reports come in the order of the desktop's events: once a launch announced after
    // everything else has been reported, so has everything before it. The reports up to it.
    std::vector<std::string> reportsUntilProbe(bool withSwitches = false) {
        const std::string id = "probe-" + std::to_string(++probes);
        x->sendStartupMessage("new: ID=" + id + " APPLICATION_ID=quillmere-test-probe.desktop");
        const std::string expected = "will quillmere-test-probe Probe none";
        EXPECT_TRUE(waitUntil([&] {
            return std::find(reports.begin(), reports.end(), expected) != reports.end();
        })) << "the probe launch was not reported";
        std::vector<std::string> before;
        for (const auto& report : reports) {
            if (report == expected) {
                break;
            }
            // The end of an earlier probe, and the switches openbox makes by focusing new
            // windows when only launches are asked for.
            if (report.find("quillmere-test-probe") == std::string::npos &&
                (withSwitches || report.rfind("switch ", 0) != 0)) {
                before.push_back(report);
            }
        }
        reports.clear();
        x->sendStartupMessage("remove: ID=" + id);
        return before;
    }

    // A test client window of the application `resourceName` (its WM_CLASS instance); its X id.
    std::pair<std::unique_ptr<LineProcess>, xcb_window_t>
    startClient(const std::string& resourceName, const std::optional<std::string>& startupID) {
        Environment clientEnvironment(
            {{"DISPLAY", server->display()},
             {"RESOURCE_NAME", resourceName},
             {"DESKTOP_STARTUP_ID", startupID},
             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "none").string()},
             {"QT_QPA_PLATFORM", "xcb"}});
        auto client = std::make_unique<LineProcess>(
            std::vector<std::string>{QUILLMERE_X11_TEST_CLIENT, "drag-source", "100", "100", "300", "200"},
            clientEnvironment.get());
        const auto ready = client->lineStartingWith("ready ");
        EXPECT_TRUE(ready) << resourceName << " did not show its window";
        xcb_window_t window = 0;
        if (ready) {
            window = static_cast<xcb_window_t>(std::stoul(*ready));
            // The client says ready once its window is mapped; openbox lists it a little later.
            // A probe sent before that would overtake the window's launch on a busy machine.
            EXPECT_TRUE(waitUntilListed(window, true)) << resourceName << " was never listed";
        }
        return {std::move(client), window};
    }

    bool waitUntilListed(xcb_window_t window, bool listed) {
        return x->waitForProperties(x->root(), [&] {
            const auto list = x->windows(x->root(), x->atom("_NET_CLIENT_LIST"));
            return (std::find(list.begin(), list.end(), window) != list.end()) == listed;
        });
    }

    bool waitForReport(const std::string& report) {
        return waitUntil([&] { return std::find(reports.begin(), reports.end(), report) != reports.end(); });
    }

    TemporaryDirectory dir{"quillmere-app-events"};
    std::optional<ScopedEnvironmentVariable> dataHome, dataDirs;
    std::optional<PrivateXServer> server;
    std::optional<X11TestConnection> x;
    std::optional<Environment> environment;
    std::unique_ptr<ChildProcess> windowManager;
    QDBusConnection noBus{QStringLiteral("quillmere-no-bus")};
    std::vector<std::string> reports;
    int probes = 0;
};

TEST_F(EwmhApplicationEventsTest, LaunchesAreAnnouncedAndReadyOnceWithTheirEntriesNamesAndIcons) {
    // Already on screen before the events start: the baseline, never reported.
    auto [before, beforeWindow] = startClient("quillmere-test-viewer", std::nullopt);
    ASSERT_NE(beforeWindow, 0u);
    EwmhApplicationEvents events(noBus, noBus, options());
    start(events);
    EXPECT_TRUE(reportsUntilProbe().empty());
    before.reset();
    // Gone from the list before the next window of the same program shows, or that one would be
    // a second window of a running application.
    ASSERT_TRUE(waitUntilListed(beforeWindow, false));

    // A launcher announces the editor by its desktop file; the editor, started with the startup
    // id, maps its window and ends the startup itself. Ready is said once for both.
    x->sendStartupMessage(
        "new: ID=launch-editor NAME=\"Test Editor\" BIN=/usr/bin/quillmere-test-editor SCREEN=0 "
        "APPLICATION_ID=/opt/elsewhere/quillmere-test-editor.desktop");
    ASSERT_TRUE(waitForReport("will quillmere-test-editor 测试编辑器 #ff0000"));
    auto [editor, editorWindow] = startClient("quillmere-test-editor", "launch-editor");
    ASSERT_NE(editorWindow, 0u);
    EXPECT_TRUE(waitForReport("ready quillmere-test-editor 测试编辑器 #ff0000"));
    EXPECT_EQ(reportsUntilProbe(),
              (std::vector<std::string>{"will quillmere-test-editor 测试编辑器 #ff0000",
                                        "ready quillmere-test-editor 测试编辑器 #ff0000"}));

    // Started without any message: ready when its first window shows, with its SVG icon.
    auto [viewer, viewerWindow] = startClient("quillmere-test-viewer", std::nullopt);
    ASSERT_NE(viewerWindow, 0u);
    EXPECT_EQ(reportsUntilProbe(),
              (std::vector<std::string>{"ready quillmere-test-viewer 测试查看器 #00ff00"}));

    // A second window of a running application is no launch.
    auto [viewer2, viewer2Window] = startClient("quillmere-test-viewer", std::nullopt);
    ASSERT_NE(viewer2Window, 0u);
    EXPECT_TRUE(reportsUntilProbe().empty());

    // A startup that never sees a window still ends with its remove message; an application
    // without an entry goes by its name.
    x->sendStartupMessage("new: ID=launch-other NAME=Other WMCLASS=quillmere-unlisted");
    x->sendStartupMessage("remove: ID=launch-other");
    EXPECT_EQ(reportsUntilProbe(), (std::vector<std::string>{"will quillmere-unlisted Other none",
                                                             "ready quillmere-unlisted Other none"}));
}

TEST_F(EwmhApplicationEventsTest, SwitchesAreActivationsOfOtherProgramsNormalWindows) {
    auto [editor, editorWindow] = startClient("quillmere-test-editor", std::nullopt);
    auto [viewer, viewerWindow] = startClient("quillmere-test-viewer", std::nullopt);
    ASSERT_NE(editorWindow, 0u);
    ASSERT_NE(viewerWindow, 0u);
    EwmhApplicationEvents events(noBus, noBus, options());
    start(events);
    EXPECT_TRUE(reportsUntilProbe(true).empty());

    const auto activate = [&](xcb_window_t window) {
        const auto result = runProcess({"xdotool", "windowactivate", "--sync", std::to_string(window)},
                                       {{"DISPLAY", server->display()}});
        ASSERT_TRUE(result && result->exitStatus == 0) << "xdotool windowactivate failed";
    };
    activate(editorWindow);
    EXPECT_TRUE(waitForReport("switch quillmere-test-editor 测试编辑器 #ff0000"));
    activate(viewerWindow);
    EXPECT_TRUE(waitForReport("switch quillmere-test-viewer 测试查看器 #00ff00"));
    reports.clear();

    // A window of this very process is never reported.
    const xcb_window_t own = x->createWindow(50, 50, 200, 100);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(x->get(), XCB_PROP_MODE_REPLACE, own, x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    xcb_map_window(x->get(), own);
    xcb_flush(x->get());
    ASSERT_TRUE(x->waitForProperties(x->root(), [&] {
        const auto list = x->windows(x->root(), x->atom("_NET_CLIENT_LIST"));
        return std::find(list.begin(), list.end(), own) != list.end();
    }));
    activate(own);
    // A window that is gone when it is looked at (BadWindow): the active window is set by hand
    // to one that never existed.
    const std::uint32_t gone = 0x3fffff0;
    xcb_change_property(x->get(), XCB_PROP_MODE_REPLACE, x->root(), x->atom("_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &gone);
    xcb_flush(x->get());
    EXPECT_TRUE(reportsUntilProbe(true).empty());

    activate(editorWindow);
    EXPECT_TRUE(waitForReport("switch quillmere-test-editor 测试编辑器 #ff0000"));

    // Stopped: nothing more.
    events.stop();
    reports.clear();
    activate(viewerWindow);
    x->sendStartupMessage("new: ID=after-stop APPLICATION_ID=quillmere-test-probe.desktop");
    x->sync();
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.empty());
}

TEST_F(EwmhApplicationEventsTest, MalformedStartupMessagesAreIgnored) {
    EwmhApplicationEvents events(noBus, noBus, options());
    start(events);
    EXPECT_TRUE(reportsUntilProbe().empty());

    for (const std::string& text :
         {std::string("new: ID=\"open APPLICATION_ID=quillmere-test-editor.desktop"),
          std::string("new: NAME=noid"),
          std::string("launch: ID=x APPLICATION_ID=quillmere-test-editor.desktop"),
          std::string("new: ID=bad\xff APPLICATION_ID=quillmere-test-editor.desktop"),
          std::string("new: ID=path APPLICATION_ID=../../etc/passwd"),
          std::string("new: ID=elsewhere APPLICATION_ID=../../tmp/quillmere-test-editor.desktop"),
          std::string("remove: ID=never-announced"), std::string(5000, 'n')}) {
        x->sendStartupMessage(text);
    }
    // Pieces without a beginning, and a message that never ends.
    xcb_client_message_event_t orphan{};
    orphan.response_type = XCB_CLIENT_MESSAGE;
    orphan.format = 8;
    orphan.window = x->createWindow(0, 0, 1, 1);
    orphan.type = x->atom("_NET_STARTUP_INFO");
    std::memcpy(orphan.data.data8, "remove: ID=unended\0\0", 20);
    xcb_send_event(x->get(), 0, x->root(), XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&orphan));
    x->sendStartupMessage("new: ID=unended APPLICATION_ID=quillmere-test-editor.desktop", false);
    // A desktop file's path only names an entry of our own directories.
    EXPECT_EQ(reportsUntilProbe(),
              (std::vector<std::string>{"will quillmere-test-editor 测试编辑器 #ff0000"}));
}

bool dbusmockInstalled() {
    const auto result = runProcess({"/usr/bin/python3", "-c", "import dbusmock"});
    return result && result->exitStatus == 0;
}

class ScreenUnlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("dbus-daemon");
        QUILLMERE_REQUIRE_PEER(dbusmockInstalled(),
                               "python3-dbusmock is not installed; scripts/deps installs it");
        ASSERT_TRUE(ensureGuiApplication());
        session.emplace(dir.path(), "session");
        system.emplace(dir.path(), "system");
        ASSERT_TRUE(session->connected() && system->connected()) << "the private buses did not start";
        screenSaver =
            std::make_unique<DesktopServices>(*session, QStringList{"--screensaver", kScreenSaverPath});
        ASSERT_TRUE(screenSaver->ready()) << "the screen saver stand-in did not start";

        Environment environment({{"DBUS_SYSTEM_BUS_ADDRESS", system->address()}});
        SpawnOptions spawn;
        spawn.envp = environment.get();
        logind.emplace(
            spawnProcess({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"}, spawn));
        ASSERT_TRUE(waitUntil([&] {
            return system->connection()
                .interface()
                ->isServiceRegistered(QStringLiteral("org.freedesktop.login1"))
                .value();
        })) << "logind's stand-in did not start";
        const uint uid = ::getuid();
        for (const char* id : {"c1", "c2"}) {
            callLogind(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.DBus.Mock"),
                       QStringLiteral("AddSession"),
                       {QString(id), QStringLiteral("seat0"), uid, QStringLiteral("tester"), true});
        }
    }

    void callLogind(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = system->connection().call(message, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
    }
    void session_(const char* id, const char* method, const QVariantList& arguments = {}) {
        callLogind(QStringLiteral("/org/freedesktop/login1/session/") + id,
                   QStringLiteral("org.freedesktop.login1.Session"), QString(method), arguments);
    }
    void setScreenSaverActive(bool active) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"), kScreenSaverPath,
                                           QStringLiteral("org.quillmere.Test"), QStringLiteral("SetActive"));
        message << active;
        const QDBusMessage reply = session->connection().call(message, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    // After a lock of our session and an unlock announced on that bus, which count, every
    // signal sent before on it has been handled: the unlocks reported up to then, the last one
    // left out. logind's signal comes in over the same connection before the answer to the
    // call that raised it, so the lock is seen before the screen saver's unlock.
    int unlocksBeforeProbe(bool onSessionBus) {
        const int before = unlocks;
        session_("c1", "Lock");
        if (onSessionBus) {
            setScreenSaverActive(false);
        } else {
            session_("c1", "Unlock");
        }
        EXPECT_TRUE(waitUntil([&] { return unlocks > before; })) << "the probe's unlock was not reported";
        const int counted = unlocks - 1;
        unlocks = 0;
        return counted;
    }

    const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
    TemporaryDirectory dir{"quillmere-unlock"};
    std::optional<PrivateBus> session, system;
    std::unique_ptr<DesktopServices> screenSaver;
    std::optional<ChildProcess> logind;
    int unlocks = 0;
};

TEST_F(ScreenUnlockTest, EachUnlockOfOurSessionIsReportedOnceWhicheverServiceAnnouncesIt) {
    FreedesktopScreenUnlock unlock(session->connection(), system->connection(), "c1");
    unlock.start([this] { ++unlocks; });
    ASSERT_TRUE(waitUntil([&] { return !unlock.loginSessionPath().isEmpty(); })) << "logind was not asked";
    EXPECT_EQ(unlock.loginSessionPath(), "/org/freedesktop/login1/session/c1");

    // The screen saver blanking and waking without a lock, before and after a first unlock,
    // unlocks nothing; after a lock its waking is the unlock, once.
    setScreenSaverActive(false);
    setScreenSaverActive(true);
    setScreenSaverActive(false);
    EXPECT_EQ(unlocksBeforeProbe(true), 0);
    setScreenSaverActive(true);
    setScreenSaverActive(false);
    session_("c1", "Lock");
    setScreenSaverActive(false);
    setScreenSaverActive(false);
    EXPECT_EQ(unlocksBeforeProbe(true), 1);

    // logind: its Unlock signal, and LockedHint turning false.
    session_("c1", "Lock");
    session_("c1", "Unlock");
    session_("c1", "Unlock");
    session_("c1", "SetLockedHint", {true});
    session_("c1", "SetLockedHint", {false});
    EXPECT_EQ(unlocksBeforeProbe(false), 2);

    // One unlock announced by all three is one.
    session_("c1", "SetLockedHint", {true});
    session_("c1", "Unlock");
    session_("c1", "SetLockedHint", {false});
    EXPECT_TRUE(waitUntil([&] { return unlocks == 1; }));
    setScreenSaverActive(false);
    EXPECT_EQ(unlocksBeforeProbe(true), 1);

    // Another session's unlock is not ours.
    session_("c1", "Lock");
    session_("c2", "Lock");
    session_("c2", "Unlock");
    session_("c2", "SetLockedHint", {false});
    EXPECT_EQ(unlocksBeforeProbe(false), 0);

    // Stopped: nothing is reported.
    unlock.stop();
    session_("c1", "Lock");
    session_("c1", "Unlock");
    setScreenSaverActive(true);
    setScreenSaverActive(false);
    unlock.start([this] { ++unlocks; });
    EXPECT_TRUE(waitUntil([&] { return !unlock.loginSessionPath().isEmpty(); }));
    EXPECT_EQ(unlocksBeforeProbe(true), 0);
}

TEST_F(ScreenUnlockTest, WithoutASessionIdItIsTheSessionOfThisProcessAndWithoutBusesNothing) {
    // The stand-in knows no session by process: logind stays silent, and the screen saver
    // alone never tells of a lock.
    ScopedEnvironmentVariable noSession("XDG_SESSION_ID", std::nullopt);
    FreedesktopScreenUnlock unlock(session->connection(), system->connection());
    unlock.start([this] { ++unlocks; });
    FreedesktopScreenUnlock probe(session->connection(), system->connection(), "c1");
    probe.start([this] { ++unlocks; });
    ASSERT_TRUE(waitUntil([&] { return !probe.loginSessionPath().isEmpty(); }));
    setScreenSaverActive(true);
    setScreenSaverActive(false);
    // The probe's own unlock comes after the others' signals were handled.
    EXPECT_EQ(unlocksBeforeProbe(true), 0);
    EXPECT_TRUE(unlock.loginSessionPath().isEmpty());
    probe.stop();

    // A session that was locked before we started: its unlock is still to come.
    session_("c1", "SetLockedHint", {true});
    FreedesktopScreenUnlock late(session->connection(), system->connection(), "c1");
    late.start([this] { ++unlocks; });
    ASSERT_TRUE(waitUntil([&] { return !late.loginSessionPath().isEmpty(); }));
    session_("c2", "Lock"); // answered after logind told of c1's lock
    setScreenSaverActive(false);
    EXPECT_TRUE(waitUntil([&] { return unlocks == 1; }));
    late.stop();

    QDBusConnection none(QStringLiteral("quillmere-no-bus"));
    FreedesktopScreenUnlock deaf(none, none, "c1");
    deaf.start([] { ADD_FAILURE() << "no bus, no unlock"; });
    deaf.stop();
}

} // namespace
