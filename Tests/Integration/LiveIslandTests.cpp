// The island as a user runs it: the real program on a private X server with openbox, its own
// session bus and, where the test needs them, a PulseAudio server and a "system" bus with BlueZ's
// stand-in. The tests drive it with xdotool, the sound server's tools and the stand-in, and read
// it back through its bus interface (`quillmere --state`).

#include "FreedesktopTestSupport.hpp"
#include "ProcessSupport.hpp"
#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Linux/FileDefaultsStore.hpp"
#include "X11TestSupport.hpp"

#include <QDBusConnectionInterface>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

class LiveIslandTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("Xvfb", "openbox", "dbus-daemon", "dbus-monitor", "xdotool");
        std::string pattern = (fs::temp_directory_path() / "quillmere-live-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);

        busAddress = "unix:path=" + (dir / "bus").string();
        bus.emplace(spawnProcess({"dbus-daemon", "--session", "--nofork", "--address=" + busAddress}));
        ASSERT_TRUE(bus->started());
        ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "bus"); })) << "the session bus did not start";

        server.emplace("1440x900x24");
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
        x.emplace(server->display());
        ASSERT_TRUE(x->connected());
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x->get(), x->root(), XCB_CW_EVENT_MASK, &mask);
    }

    // Openbox adopts the windows already mapped when it starts; a map request that arrives
    // while it starts up may be lost, so test windows are made first.
    void startWindowManager() {
        windowManager.emplace(spawnProcess({"openbox", "--sm-disable"}, withEnvironment()));
        const xcb_atom_t check = x->atom("_NET_SUPPORTING_WM_CHECK");
        ASSERT_TRUE(x->waitForProperties(x->root(), [&] { return !x->windows(x->root(), check).empty(); }))
            << "openbox did not start";
    }

    void TearDown() override {
        island.reset();
        clients.clear();
        windowManager.reset();
        x.reset();
        server.reset();
        bus.reset();
        bluez.reset();
        system.reset();
        ownSoundServer.reset();
        if (!dir.empty()) {
            fs::remove_all(dir);
        }
    }

    bool withoutSoundServer = false;
    // The island's own sound server, when the test started one.
    std::optional<std::string> soundServer;
    // The zone the island tells the time in; the machine's when unset.
    std::optional<std::string> timeZone;
    // Where the panel logs a line per painted frame, when the test needs to know it has settled.
    std::optional<fs::path> frameTrace;

    std::map<std::string, std::optional<std::string>> environmentChanges() const {
        std::map<std::string, std::optional<std::string>> changes{
            {"DISPLAY", server ? std::optional(server->display()) : std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress},
            {"HOME", dir.string()},
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
            // Never the machine's system bus: its Bluetooth devices are not the test's.
            {"DBUS_SYSTEM_BUS_ADDRESS",
             system ? system->address() : "unix:path=" + (dir / "no-system-bus").string()},
            {"QT_QPA_PLATFORM", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            // The island is stopped by a signal; leak reports belong to the unit tests.
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
        if (soundServer) {
            changes["PULSE_SERVER"] = *soundServer;
        } else if (std::getenv("PULSE_SERVER") == nullptr || withoutSoundServer) {
            changes["PULSE_SERVER"] = "unix:" + (dir / "no-pulse").string();
        }
        if (timeZone) {
            changes["TZ"] = *timeZone;
        }
        if (frameTrace) {
            changes["QUILLMERE_TRACE_FRAMES"] = frameTrace->string();
        }
        return changes;
    }

    SpawnOptions withEnvironment() {
        environment.emplace(environmentChanges());
        SpawnOptions options;
        options.envp = environment->get();
        return options;
    }

    // As the session starts it, which leaves the manager window closed; `{}` launches it as a
    // user does.
    void startIsland(const std::vector<std::string>& arguments = {"--autostart"}) {
        if (!windowManager) {
            startWindowManager();
        }
        std::vector<std::string> argv{QUILLMERE_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        islandPID = spawnProcess(argv, withEnvironment());
        island.emplace(islandPID);
        ASSERT_TRUE(island->started());
        ASSERT_TRUE(waitForState([](const Json& s) { return s.contains("surfaceMode"); }))
            << "the island never answered on its bus";
    }

    std::optional<ProcessResult> quillmere(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{QUILLMERE_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProcess(argv, environmentChanges());
    }

    std::optional<Json> state() const {
        const auto result = quillmere({"--state"});
        if (!result || result->exitStatus != 0) {
            return std::nullopt;
        }
        return Json::parse(result->out, nullptr, false);
    }

    // Checks again after a short pause until it holds; gives up after `timeoutMs`.
    static bool waitFor(const std::function<bool()>& holds, int timeoutMs = 15000) {
        return pollUntil(holds, timeoutMs);
    }

    bool waitForState(const std::function<bool(const Json&)>& holds, int timeoutMs = 15000) const {
        return waitFor(
            [&] {
                const auto s = state();
                return s && !s->is_discarded() && holds(*s);
            },
            timeoutMs);
    }

    // Until the panel has painted no frame for a quarter of a second: its animations are over
    // and what it shows is where its taps land. Needs `frameTrace`.
    bool waitForSettledFrames() const {
        std::uintmax_t seen = 0;
        int quiet = 0;
        return waitFor([&] {
            std::error_code error;
            const std::uintmax_t size = fs::file_size(*frameTrace, error);
            quiet = !error && size == seen ? quiet + 1 : 0;
            seen = error ? 0 : size;
            return quiet >= 5;
        });
    }

    // Until the panel has painted no frame for `quietMs`; false when frames still come after
    // `timeoutMs`. Needs `frameTrace`.
    bool waitForQuietFrames(int quietMs, int timeoutMs) const {
        std::uintmax_t seen = frameTraceSize();
        auto lastChange = std::chrono::steady_clock::now();
        return waitFor(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (const std::uintmax_t size = frameTraceSize(); size != seen) {
                    seen = size;
                    lastChange = now;
                }
                return now - lastChange >= std::chrono::milliseconds(quietMs);
            },
            timeoutMs);
    }

    std::uintmax_t frameTraceSize() const {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(*frameTrace, error);
        return error ? 0 : size;
    }

    // Runs a desktop tool (xdotool, xset) on the test's X server; it must succeed.
    void runTool(const std::vector<std::string>& argv) const {
        const auto result = runProcess(argv, environmentChanges());
        std::string command;
        for (const auto& argument : argv) {
            command += command.empty() ? "" : " ";
            command += argument;
        }
        ASSERT_TRUE(result && result->exitStatus == 0) << command << " failed";
    }

    // The island on a sound server of the test's own, once it shows that server's sink.
    void startIslandOnOwnSoundServer() {
        ASSERT_NO_FATAL_FAILURE(startOwnSoundServer());
        startIsland();
        ASSERT_TRUE(waitForState([](const Json& s) {
            return s["currentAudioDeviceName"] == "Quillmere-Live-Sink";
        })) << "the island is not on its own sound server";
    }

    // dbus-monitor on the island's PropertiesChanged, once it listens; null when it did not start.
    std::unique_ptr<LineProcess> watchIslandProperties() {
        auto monitor = std::make_unique<LineProcess>(
            std::vector<std::string>{
                "dbus-monitor", "--session",
                "type='signal',interface='org.freedesktop.DBus.Properties',path='/org/quillmere/Island'"},
            environment->get());
        // A monitor gives up its own bus name once it listens to everything.
        if (!monitor->started() || !monitor->lineContaining("member=NameLost")) {
            return nullptr;
        }
        return monitor;
    }

    // Until the island announces an alert of `kind` (any, when empty) on the bus. Banners last
    // seconds, and on a busy machine one `--state` may take longer: polling can miss what the
    // announcement cannot.
    static bool alertAnnounced(LineProcess& monitor, const std::string& kind = {}, int timeoutMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        bool named = false;
        while (!monitor.ended()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            const std::string line = monitor.nextLine(static_cast<int>(left.count()));
            if (line.find("\"ActiveAlert\"") != std::string::npos) {
                named = true;
            } else if (named && line.find("variant") != std::string::npos) {
                named = false;
                const bool some = line.find("string \"\"") == std::string::npos;
                if (kind.empty() ? some : line.find("\"" + kind + "\"") != std::string::npos) {
                    return true;
                }
            }
        }
        return false;
    }

    void xdotool(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        runTool(argv);
    }

    // Presses on a drag source's window at (600, 500, 240 × 160) and drags straight up to the
    // screen's top edge, over the island; the button stays down.
    void dragFromTheSourceToTheTop() const {
        xdotool({"mousemove", "720", "580", "mousedown", "1"});
        for (int step = 0; step < 12; ++step) {
            xdotool({"mousemove_relative", "--", "0", "-48"});
        }
    }

    // An ordinary window over most of the screen that reports presses, without decorations (no
    // title bar to take the clicks at the top). Not the whole screen: openbox would lift an
    // undecorated screen-sized window into its full-screen layer. Call before the window
    // manager starts.
    xcb_window_t mapWindowBelow() {
        const xcb_window_t window =
            x->createWindow(0, 0, 1440, 860, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        const xcb_atom_t hints = x->atom("_MOTIF_WM_HINTS");
        const std::uint32_t noDecorations[] = {2, 0, 0, 0, 0}; // flags: decorations; decorations: none
        xcb_change_property(x->get(), XCB_PROP_MODE_REPLACE, window, hints, hints, 32, 5, noDecorations);
        xcb_map_window(x->get(), window);
        xcb_flush(x->get());
        EXPECT_TRUE(x->waitForEvent([&](const xcb_generic_event_t& e) {
            return (e.response_type & 0x7f) == XCB_MAP_NOTIFY &&
                   reinterpret_cast<const xcb_map_notify_event_t&>(e).window == window;
        }));
        return window;
    }

    // The island's panel among the window manager's clients; 0 when it is not there.
    xcb_window_t panelWindow() const {
        for (const xcb_window_t window : islandClients()) {
            if (!isManagerWindow(window)) {
                return window;
            }
        }
        return 0;
    }

    // The manager window among the window manager's clients; 0 when it is not there.
    xcb_window_t managedManagerWindow() const {
        for (const xcb_window_t window : islandClients()) {
            if (isManagerWindow(window)) {
                return window;
            }
        }
        return 0;
    }

    // What the window manager sends when the user clicks the close button of a window.
    void closeWithTitleBarButton(xcb_window_t window) const {
        xcb_client_message_event_t close{};
        close.response_type = XCB_CLIENT_MESSAGE;
        close.format = 32;
        close.window = window;
        close.type = x->atom("WM_PROTOCOLS");
        close.data.data32[0] = x->atom("WM_DELETE_WINDOW");
        close.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x->get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
        xcb_flush(x->get());
    }

    // The title the window manager shows.
    std::string windowName(xcb_window_t window) const {
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            x->get(),
            xcb_get_property(x->get(), 0, window, x->atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr));
        return reply ? std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                   static_cast<std::size_t>(xcb_get_property_value_length(reply.get())))
                     : std::string();
    }

    bool isManagerWindow(xcb_window_t window) const {
        return windowName(window).find("Quillmere 控制管理中心") != std::string::npos;
    }

    // The island's windows that the window manager manages.
    std::vector<xcb_window_t> islandClients() const {
        std::vector<xcb_window_t> found;
        for (const xcb_window_t window : x->windows(x->root(), x->atom("_NET_CLIENT_LIST"))) {
            const auto pid = x->values(window, "_NET_WM_PID");
            if (!pid.empty() && static_cast<pid_t>(pid.front()) == islandPID) {
                found.push_back(window);
            }
        }
        return found;
    }

    // The island's exit status once it has ended (-1 when a signal ended it), or nothing while
    // it runs. The child is left for the fixture to reap.
    std::optional<int> islandExitStatus() const {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(islandPID), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != islandPID) {
            return std::nullopt;
        }
        return info.si_code == CLD_EXITED ? info.si_status : -1;
    }

    // Where the panel's top-left corner is on the screen, and whether its outline is cut.
    std::pair<std::pair<int, int>, bool> panelPlacement(xcb_window_t window) const {
        const XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            x->get(), xcb_translate_coordinates(x->get(), window, x->root(), 0, 0), nullptr));
        const XcbReply<xcb_shape_query_extents_reply_t> shape(
            xcb_shape_query_extents_reply(x->get(), xcb_shape_query_extents(x->get(), window), nullptr));
        return {{at ? at->dst_x : -1, at ? at->dst_y : -1}, shape && shape->bounding_shaped != 0};
    }

    // Clicks at a screen point; whether `window` saw the press.
    bool clickReaches(xcb_window_t window, int px, int py) {
        xdotool({"mousemove", std::to_string(px), std::to_string(py), "click", "1"});
        return x->waitForEvent(
            [&](const xcb_generic_event_t& e) {
                return (e.response_type & 0x7f) == XCB_BUTTON_PRESS &&
                       reinterpret_cast<const xcb_button_press_event_t&>(e).event == window;
            },
            1500);
    }

    void writeSettings(const IslandSettings& settings) const {
        FileDefaultsStore(dir / "config" / "quillmere" / "defaults.json")
            .setData(IslandStore::defaultsKey, settings.encoded());
    }

    // A PulseAudio server of the island's own with a null sink and a null source: a recording on
    // the common one would disturb the tests that watch it for recordings of their own.
    void startOwnSoundServer() {
        ownSoundServer.emplace(dir / "pulse",
                               "load-module module-null-sink sink_name=quillmere_live_sink"
                               " sink_properties=device.description=Quillmere-Live-Sink\n"
                               "load-module module-null-source source_name=quillmere_live_source\n");
        ASSERT_TRUE(ownSoundServer->start()) << "the island's sound server did not start";
        soundServer = ownSoundServer->address();
    }

    static bool dbusmockInstalled() {
        const auto result = runProcess({"/usr/bin/python3", "-c", "import dbusmock"});
        return result && result->exitStatus == 0;
    }
    // A "system" bus of the test's own with python-dbusmock's BlueZ on it and one adapter.
    void startBluez() {
        ASSERT_TRUE(ensureGuiApplication());
        system.emplace(dir, "system");
        ASSERT_TRUE(system->connected()) << "the private system bus did not start";
        Environment mockEnvironment({{"DBUS_SYSTEM_BUS_ADDRESS", system->address()}});
        SpawnOptions options;
        options.envp = mockEnvironment.get();
        bluez.emplace(spawnProcess({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "bluez5"},
                                   options));
        ASSERT_TRUE(bluez->started());
        ASSERT_TRUE(waitFor([&] {
            return system->connection().interface()->isServiceRegistered(QStringLiteral("org.bluez")).value();
        })) << "the BlueZ stand-in did not start";
        callBluez("AddAdapter", {"hci0", "quillmere-live"});
    }

    // A call to the BlueZ stand-in's control interface, which must succeed.
    QDBusMessage callBluez(const QString& method, const QVariantList& arguments,
                           const QString& path = QStringLiteral("/"),
                           const QString& interface = QStringLiteral("org.bluez.Mock")) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = system->connection().call(message, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }

    // An application of the test's own: a desktop entry where the island looks for installed
    // applications, which our X client names as its WM_CLASS.
    void installApplication(const std::string& id, const std::string& name) const {
        fs::create_directories(dir / "data" / "applications");
        std::ofstream(dir / "data" / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nExec=" << id << "\nName=" << name << "\n";
    }

    // A window of the application `id`, started with `startupID` as a launcher hands it over;
    // its X id, or 0. The client runs until the test ends.
    xcb_window_t startApplicationWindow(const std::string& id, const std::optional<std::string>& startupID) {
        auto changes = environmentChanges();
        changes["RESOURCE_NAME"] = id;
        changes["DESKTOP_STARTUP_ID"] = startupID;
        changes["QT_QPA_PLATFORM"] = "xcb";
        Environment clientEnvironment(changes);
        clients.push_back(std::make_unique<LineProcess>(
            std::vector<std::string>{QUILLMERE_X11_TEST_CLIENT, "drag-source", "100", "100", "300", "200"},
            clientEnvironment.get()));
        const auto ready = clients.back()->lineStartingWith("ready ");
        EXPECT_TRUE(ready) << id << " did not show its window";
        return ready ? static_cast<xcb_window_t>(std::stoul(*ready)) : 0;
    }

    fs::path dir;
    std::string busAddress;
    std::optional<PrivateBus> system;
    std::optional<ChildProcess> bluez;
    std::optional<PrivatePulseServer> ownSoundServer;
    std::vector<std::unique_ptr<LineProcess>> clients;
    std::optional<Environment> environment;
    std::optional<ChildProcess> bus;
    std::optional<PrivateXServer> server;
    std::optional<X11TestConnection> x;
    std::optional<ChildProcess> windowManager;
    std::optional<ChildProcess> island;
    pid_t islandPID = -1;
};

} // namespace

TEST_F(LiveIslandTest, RunsOnceAndAnswersScriptsOnItsBus) {
    startIsland();
    const auto first = state();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["surfaceMode"], "idle");
    EXPECT_EQ((*first)["currentAudioDeviceName"].is_string(), true);

    const auto second = quillmere({});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exitStatus, 0) << "a second launch hands over and leaves";
    EXPECT_TRUE(state()) << "the first island still runs";

    const auto demo = quillmere({"--demo", "demoBluetoothHUD"});
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->exitStatus, 0);
    EXPECT_TRUE(waitForState([](const Json& s) {
        return s["activeAlert"].is_object() && s["activeAlert"]["kind"] == "bluetooth";
    }));

    // Scripts that watch the island hear its properties change.
    const auto monitor = watchIslandProperties();
    ASSERT_TRUE(monitor) << "dbus-monitor did not start";
    ASSERT_EQ(quillmere({"--demo", "demoToggleExpand"})->exitStatus, 0);
    EXPECT_TRUE(monitor->lineContaining("\"IsExpanded\"", 20000)) << "PropertiesChanged names IsExpanded";

    const auto unknown = quillmere({"--demo", "demoNothing"});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->exitStatus, 1);
    EXPECT_NE(unknown->err.find("demoNothing"), std::string::npos);
}

TEST_F(LiveIslandTest, WithoutARunningIslandTheScriptCommandsFail) {
    const auto result = quillmere({"--state"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 1);
    EXPECT_EQ(std::count(result->err.begin(), result->err.end(), '\n'), 1) << result->err;
}

TEST_F(LiveIslandTest, WithoutAnXDisplayThatAnswersItSaysSoAndExits) {
    // A Wayland display that answers: a socket that listens, in the runtime directory.
    const fs::path waylandSocket = dir / "runtime" / "wayland-quillmere-test";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, waylandSocket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    // An X display nobody serves, so connecting to it is refused.
    int unserved = 200;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unserved))) {
        ++unserved;
    }

    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::optional<std::string> wayland;
    };
    const Case cases[] = {
        {"no DISPLAY", std::nullopt, std::nullopt},
        {"a refusing X display beside a Wayland one", ":" + std::to_string(unserved),
         waylandSocket.filename().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto changes = environmentChanges();
        changes["DISPLAY"] = c.display;
        changes["WAYLAND_DISPLAY"] = c.wayland;
        const auto result = runProcess({QUILLMERE_BINARY}, changes);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 1) << "not aborted, not run";
        EXPECT_EQ(std::count(result->err.begin(), result->err.end(), '\n'), 1) << result->err;
        EXPECT_NE(result->err.find("display"), std::string::npos) << result->err;
    }
    ::close(listener);
}

TEST_F(LiveIslandTest, HoverOpensTheCardAndClicksBesideTheIslandFallThrough) {
    const xcb_window_t below = mapWindowBelow();
    startIsland();
    xdotool({"mousemove", "700", "300"});
    xdotool({"mousemove", "720", "16"});
    EXPECT_TRUE(waitForState([](const Json& s) { return s["isExpanded"] == true; }))
        << "hover opens the card";
    xdotool({"mousemove", "200", "700"});
    EXPECT_TRUE(waitForState([](const Json& s) { return s["isExpanded"] == false; }))
        << "leaving closes it again";

    EXPECT_TRUE(clickReaches(below, 200, 400)) << "the window below gets clicks beside the island";
    EXPECT_TRUE(clickReaches(below, 500, 15)) << "also at the top, beside the island";
    EXPECT_FALSE(clickReaches(below, 720, 15)) << "the island keeps its own clicks";
}

TEST_F(LiveIslandTest, VolumeChangesOnTheSoundServerRaiseTheBanner) {
    if (std::getenv("QUILLMERE_TEST_PULSE") == nullptr) {
        if (peersRequired()) {
            FAIL() << "no private PulseAudio; scripts/test starts one";
        }
        GTEST_SKIP() << "no private PulseAudio; scripts/test starts one";
    }
    startIsland();
    ASSERT_TRUE(waitForState([](const Json& s) { return s["currentAudioDeviceName"] != "无输出设备"; }));
    const auto before = runProcess({"pactl", "get-sink-volume", "@DEFAULT_SINK@"});
    const auto monitor = watchIslandProperties();
    ASSERT_TRUE(monitor) << "dbus-monitor did not start";
    ASSERT_TRUE(runProcess({"pactl", "set-sink-volume", "@DEFAULT_SINK@", "23%"}));
    EXPECT_TRUE(alertAnnounced(*monitor, "volume")) << "the volume banner";
    EXPECT_TRUE(
        waitForState([](const Json& s) { return std::abs(s["currentVolume"].get<double>() - 0.23) < 0.01; }));
    runProcess({"pactl", "set-sink-volume", "@DEFAULT_SINK@", "50%"});
    (void)before;
}

TEST_F(LiveIslandTest, AFileDragTowardsTheTopTurnsTheIslandIntoADropTarget) {
    // The drag source's window is an application coming up; its banners are another test's.
    IslandSettings settings;
    settings.enableAppLaunchHUD = false;
    settings.enableAppSwitchHUD = false;
    writeSettings(settings);
    startIsland();
    LineProcess source({QUILLMERE_X11_TEST_CLIENT, "drag-source", "600", "500", "240", "160"},
                       environment->get());
    ASSERT_TRUE(source.lineStartingWith("ready "));
    dragFromTheSourceToTheTop();
    EXPECT_TRUE(source.lineStartingWith("dragging"));
    EXPECT_TRUE(waitForState([](const Json& s) { return s["isDraggingFilesAtTop"] == true; }))
        << "the island turns into a drop target";
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(source.lineStartingWith("dropped"));
    EXPECT_TRUE(waitForState([](const Json& s) { return s["isDraggingFilesAtTop"] == false; }));
    EXPECT_TRUE(waitForState([](const Json& s) {
        return s["shelfItems"].size() == 1 && s["shelfItems"][0]["title"] == "quillmere-dragged.txt" &&
               s["shelfItems"][0]["fileURLString"] == "file:///tmp/quillmere-dragged.txt";
    })) << "the dropped file is on the shelf";
}

TEST_F(LiveIslandTest, AFileWhoseNameIsNotUTF8IsShelvedAndTheStateStillAnswers) {
    IslandSettings settings;
    settings.enableAppLaunchHUD = false;
    settings.enableAppSwitchHUD = false;
    writeSettings(settings);
    startIsland();
    LineProcess source({QUILLMERE_X11_TEST_CLIENT, "drag-source", "600", "500", "240", "160", "latin1"},
                       environment->get());
    ASSERT_TRUE(source.lineStartingWith("ready "));
    dragFromTheSourceToTheTop();
    ASSERT_TRUE(waitForState([](const Json& s) { return s["isDraggingFilesAtTop"] == true; }));
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(source.lineStartingWith("dropped"));
    EXPECT_TRUE(waitForState([](const Json& s) {
        return s["shelfItems"].size() == 1 && s["shelfItems"][0]["title"] == "caf\xEF\xBF\xBD.txt" &&
               s["shelfItems"][0]["fileURLString"] == "file:///tmp/caf%E9.txt";
    })) << "the name is shown as UTF-8 and the URL keeps its bytes";
}

// What a user may leave at the settings' place: a FIFO would hold up the start for good, a link
// to /dev/zero would be read without end. Either is moved aside and the defaults used.
TEST_F(LiveIslandTest, WhatIsNoRegularFileAtTheSettingsPlaceIsMovedAsideAndTheIslandStarts) {
    const fs::path config = dir / "config" / "quillmere";
    const fs::path settings = config / "defaults.json";
    struct Case {
        const char* name;
        std::function<void()> make;
        fs::file_type kept;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", settings); }, fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(config);
        fs::create_directories(config);
        c.make();
        startIsland();
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(config)) {
            if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) {
                aside.push_back(entry.path());
            }
        }
        ASSERT_EQ(aside.size(), 1u) << "kept aside as it was";
        EXPECT_EQ(fs::symlink_status(aside.front()).type(), c.kept);
        island.reset();
    }
}

// Once a player that was playing quits and everything has come to rest, the idle island paints
// nothing more. A player that quit while its track's sneak peek showed once left the peek's
// dancing bars asking for frames without end.
TEST_F(LiveIslandTest, OnceAPlayerQuitsDuringItsSneakPeekTheIdleIslandPaintsNoMore) {
    frameTrace = dir / "frames.log";
    startIsland();
    LineProcess player({"/usr/bin/python3", QUILLMERE_FIXTURES_DIR "/../Integration/mpris_test_player.py",
                        "--name", "quillmere_live", "--tracks",
                        R"([{"title": "Live Song", "artist": ["Artist"], "length": 200000000,)"
                        R"( "trackid": "/org/quillmere/track/1"}])"},
                       environment->get());
    // {"ready": <its bus name>} once it owns its name on the island's bus.
    ASSERT_TRUE(player.lineContaining("\"ready\"", 30000)) << "the test player did not start";
    ASSERT_TRUE(waitForState(
        [](const Json& s) {
            return s["media"]["title"] == "Live Song" && s["media"]["isPlaying"] == true &&
                   s["activeAlert"].is_object() && s["activeAlert"]["kind"] == "mediaSneakPeek";
        },
        30000))
        << "the playing track and its sneak peek";
    player.send(R"({"cmd": "quit"})");
    ASSERT_TRUE(waitForState(
        [](const Json& s) {
            return s["media"]["isActive"] == false && s["activeAlert"].is_null() &&
                   s["surfaceMode"] == "idle";
        },
        30000))
        << "the player's track and its sneak peek go";

    // The leaving animations' last frames may come slowly on a loaded machine.
    ASSERT_TRUE(waitForQuietFrames(2000, 60000)) << "frames go on after everything has come to rest";
    const std::uintmax_t rested = frameTraceSize();
    EXPECT_FALSE(waitFor([&] { return frameTraceSize() != rested; }, 3000)) << "a frame at rest";
}

// The island's switch held down: the server repeats Alt+Shift+I as it is held, and only the press
// the user made counts. The hold is in real time, as the server's own repeat is what is tried.
TEST_F(LiveIslandTest, HoldingTheSwitchKeyTurnsTheIslandOnOnce) {
    QUILLMERE_REQUIRE_PROGRAMS("xset");
    IslandSettings settings;
    settings.isEnabled = false;
    writeSettings(settings);
    startIsland();
    const auto before = state();
    ASSERT_TRUE(before);
    ASSERT_EQ((*before)["settings"]["isEnabled"], false);
    runTool({"xset", "r", "on"});
    runTool({"xset", "r", "rate", "200", "30"});
    const auto monitor = watchIslandProperties();
    ASSERT_TRUE(monitor) << "dbus-monitor did not start";

    // Some fifty repeats in two seconds. Alt+Shift+Space after them comes in order on the same
    // connection, so the card it opens closes the changes of IsEnabled the hold made.
    xdotool({"keydown", "alt+shift+i", "sleep", "2", "keyup", "alt+shift+i", "key", "alt+shift+space"});
    int switched = 0;
    bool opened = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!opened && !monitor->ended()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        const std::string line = monitor->nextLine(static_cast<int>(left.count()));
        switched += line.find("\"IsEnabled\"") != std::string::npos ? 1 : 0;
        opened = line.find("\"IsExpanded\"") != std::string::npos;
    }
    ASSERT_TRUE(opened) << "Alt+Shift+Space after the hold opened no card; IsEnabled changed " << switched
                        << " times";
    EXPECT_EQ(switched, 1);
    const auto after = state();
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["settings"]["isEnabled"], true);
}

TEST_F(LiveIslandTest, AShelfCardDraggedOutLandsInAnotherApplicationAsAFileURLOrText) {
    // The test clients' windows are applications coming up; their banners are another test's.
    IslandSettings settings;
    settings.enableAppLaunchHUD = false;
    settings.enableAppSwitchHUD = false;
    writeSettings(settings);
    frameTrace = dir / "frames";
    startIsland();
    LineProcess target({QUILLMERE_X11_TEST_CLIENT, "drop-target", "100", "500", "240", "160"},
                       environment->get());
    ASSERT_TRUE(target.lineStartingWith("ready "));

    struct Case {
        const char* sourceOption; // what the other application drags onto the island first
        std::string dropped;      // what the drop target reports when the card lands on it
    };
    const Case cases[] = {
        {"", "dropped-urls file:///tmp/quillmere-dragged.txt"},
        {"text", "dropped-text quillmere 文本"},
    };
    std::size_t items = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        {
            std::vector<std::string> argv{
                QUILLMERE_X11_TEST_CLIENT, "drag-source", "600", "500", "240", "160"};
            if (*c.sourceOption != 0) {
                argv.emplace_back(c.sourceOption);
            }
            LineProcess source(argv, environment->get());
            ASSERT_TRUE(source.lineStartingWith("ready "));
            dragFromTheSourceToTheTop();
            ASSERT_TRUE(waitForState([](const Json& s) { return s["isDraggingFilesAtTop"] == true; }));
            xdotool({"mouseup", "1"});
            ASSERT_TRUE(source.lineStartingWith("dropped"));
            // The island reads the data from the source after the drop: it must still be there.
            ++items;
            ASSERT_TRUE(waitForState([&](const Json& s) { return s["shelfItems"].size() == items; }));
        }

        // Hover opens the card on the shelf; the newest item is its first card.
        xdotool({"mousemove", "700", "400"});
        ASSERT_TRUE(waitForState([](const Json& s) { return s["isExpanded"] == false; }));
        xdotool({"mousemove", "720", "20"});
        std::optional<Json> open;
        ASSERT_TRUE(waitFor([&] {
            open = state();
            return open && !open->is_discarded() && (*open)["isExpanded"] == true &&
                   (*open)["selectedTab"] == "shelf" && (*open)["surfaceMode"] == "expanded";
        })) << "hover opens the shelf";
        // The card grows into place; a press during that lands where the card is not yet.
        ASSERT_TRUE(waitForSettledFrames()) << "the card never came to rest";
        // The card's frame: the interactive rectangle (global, Y up) less its 8-point margin.
        const Json& rect = (*open)["layoutMetrics"]["interactiveScreenRect"];
        const int cardLeft = static_cast<int>(rect["x"].get<double>()) + 8;
        const int cardTop = 900 - static_cast<int>(rect["y"].get<double>()) - 8 - 214;
        // The first card's title: 18 in from the card's left and 92 down.
        const int fromX = cardLeft + 18 + 40;
        const int fromY = cardTop + 92;
        xdotool({"mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"});
        // Straight to the middle of the other window: once the drag is over it, it stays over
        // it, so the target's readiness below is not that of an earlier pass.
        constexpr int steps = 12;
        constexpr int toX = 220;
        constexpr int toY = 580;
        for (int step = 1; step <= steps; ++step) {
            xdotool({"mousemove", std::to_string(fromX + (toX - fromX) * step / steps),
                     std::to_string(fromY + (toY - fromY) * step / steps)});
        }
        const auto during = state();
        ASSERT_TRUE(during && !during->is_discarded());
        EXPECT_EQ((*during)["isDraggingFilesAtTop"], false) << "its own card is no file heading for it";
        EXPECT_EQ((*during)["isExpanded"], true) << "the card stays open while the drag is out";
        // A release before the source has heard the target take the drop cancels it (as it
        // would for a user's quick flick), so the button goes up once the target is ready.
        bool ready = false;
        for (int wiggle = 0; wiggle < 20 && !ready; ++wiggle) {
            xdotool({"mousemove", std::to_string(toX + wiggle % 2), std::to_string(toY)});
            ready = target.lineStartingWith("drop-ready", 500).has_value();
        }
        EXPECT_TRUE(ready) << "the other application never took the drag";
        xdotool({"mouseup", "1"});
        const auto dropped = target.lineStartingWith("dropped-");
        ASSERT_TRUE(dropped) << "nothing landed in the other application";
        EXPECT_EQ("dropped-" + *dropped, c.dropped);
        EXPECT_TRUE(waitForState([](const Json& s) { return s["isExpanded"] == false; }))
            << "dropped elsewhere, the card closes as the pointer is away";
        const auto after = state();
        ASSERT_TRUE(after && !after->is_discarded());
        EXPECT_EQ((*after)["shelfItems"].size(), items) << "the item stays on the shelf";
    }
}

TEST_F(LiveIslandTest, AltShiftTStartsTheFocusTimerAndACopyElsewhereRaisesTheClipboardBanner) {
    QUILLMERE_REQUIRE_PROGRAMS("xclip");
    IslandSettings settings;
    settings.enableClipboardWatcher = true;
    FileDefaultsStore(dir / "config" / "quillmere" / "defaults.json")
        .setData(IslandStore::defaultsKey, settings.encoded());
    startIsland();

    xdotool({"key", "alt+shift+t"});
    EXPECT_TRUE(waitForState([](const Json& s) {
        return s["timer"]["isActive"] == true && s["timer"]["totalSeconds"] == 1500 &&
               s["timer"]["title"] == "25 分钟专注";
    })) << "the focus timer runs";
    // With NumLock on, the same keys still reach the island: the second press pauses.
    xdotool({"key", "Num_Lock"});
    xdotool({"key", "alt+shift+t"});
    EXPECT_TRUE(waitForState([](const Json& s) { return s["timer"]["isRunning"] == false; }));
    xdotool({"key", "Num_Lock"});

    // Another application copies; xclip stays in the foreground serving the selection.
    std::ofstream(dir / "copied.txt") << "  Quillmere live copy \n";
    const auto monitor = watchIslandProperties();
    ASSERT_TRUE(monitor) << "dbus-monitor did not start";
    ChildProcess copier(spawnProcess(
        {"xclip", "-quiet", "-selection", "clipboard", (dir / "copied.txt").string()}, withEnvironment()));
    EXPECT_TRUE(alertAnnounced(*monitor, "clipboard")) << "the clipboard banner";
    EXPECT_TRUE(waitForState([](const Json& s) {
        return !s["recentClipboardSnippets"].empty() &&
               s["recentClipboardSnippets"][0] == "Quillmere live copy";
    })) << "the copy is kept";
}

TEST_F(LiveIslandTest, WithoutACompositorThePanelTakesTheIslandsOutlineAndKeepsItsPlace) {
    startIsland();
    xcb_window_t panel = 0;
    ASSERT_TRUE(waitFor([&] { return (panel = panelWindow()) != 0 && panelPlacement(panel).second; }))
        << "no shaped panel: without a compositor it would show as a dark box";
    EXPECT_EQ(panelPlacement(panel).first, (std::pair<int, int>{280, 0}))
        << "880 points wide, centred, at the top";

    // The window manager goes and another one takes over.
    windowManager.reset();
    startWindowManager();
    const xcb_atom_t above = x->atom("_NET_WM_STATE_ABOVE");
    EXPECT_TRUE(waitFor([&] {
        const auto states = x->values(panel, "_NET_WM_STATE");
        return panelPlacement(panel).first == std::pair<int, int>{280, 0} &&
               std::find(states.begin(), states.end(), above) != states.end();
    })) << "the panel is placed again, above the other windows";
    EXPECT_TRUE(state().has_value()) << "the island runs on";
}

TEST_F(LiveIslandTest, WithACompositorThePanelIsTranslucentInsteadOfCut) {
    QUILLMERE_REQUIRE_PROGRAMS("picom");
    startWindowManager();
    ChildProcess compositor(
        spawnProcess({"picom", "--backend", "xrender", "--no-fading-openclose"}, withEnvironment()));
    const xcb_atom_t owner = x->atom("_NET_WM_CM_S0");
    ASSERT_TRUE(waitFor([&] {
        const XcbReply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(x->get(), xcb_get_selection_owner(x->get(), owner), nullptr));
        return reply && reply->owner != XCB_NONE;
    })) << "picom did not start";
    startIsland();
    xcb_window_t panel = 0;
    ASSERT_TRUE(waitFor([&] { return (panel = panelWindow()) != 0; }));
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x->get(), xcb_get_geometry(x->get(), panel), nullptr));
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->depth, 32) << "an ARGB window the compositor blends";
    EXPECT_FALSE(panelPlacement(panel).second) << "no cut outline: the glow and shadow show";
}

TEST_F(LiveIslandTest, AFullScreenWindowInFrontHidesTheIslandUntilItLeavesFullScreen) {
    const xcb_window_t video = mapWindowBelow();
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(x->get(), XCB_PROP_MODE_REPLACE, video, x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    startIsland();
    const auto ask = [&](std::string_view message, std::array<std::uint32_t, 5> data) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = video;
        event.type = x->atom(message);
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(x->get(), 0, x->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(x->get());
    };
    const std::uint32_t fullscreen = x->atom("_NET_WM_STATE_FULLSCREEN");
    ask("_NET_WM_STATE", {1, fullscreen, 0, 2, 0}); // add
    ask("_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0});
    EXPECT_TRUE(waitForState([](const Json& s) { return s["isFullscreenHidden"] == true; }))
        << "a full-screen window in front hides the island";

    ask("_NET_WM_STATE", {0, fullscreen, 0, 2, 0}); // remove
    EXPECT_TRUE(waitForState([](const Json& s) { return s["isFullscreenHidden"] == false; }, 6000))
        << "shown again at the next evaluation";
}

TEST_F(LiveIslandTest, WithoutASoundServerItRunsAndShowsNoOutputDevice) {
    withoutSoundServer = true;
    startIsland();
    EXPECT_TRUE(waitForState([](const Json& s) { return s["currentAudioDeviceName"] == "无输出设备"; }));
    const auto monitor = watchIslandProperties();
    ASSERT_TRUE(monitor) << "dbus-monitor did not start";
    const auto demo = quillmere({"--demo", "demoVolumeHUD"});
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->exitStatus, 0);
    EXPECT_TRUE(alertAnnounced(*monitor)) << "the island still works";
}

TEST_F(LiveIslandTest, RecordingOnItsSoundServerShowsTheMicrophoneDotUntilTheRecordingStops) {
    QUILLMERE_REQUIRE_PROGRAMS("pulseaudio", "pactl", "parecord");
    ASSERT_NO_FATAL_FAILURE(startIslandOnOwnSoundServer());
    EXPECT_EQ(state().value()["privacyState"]["isMicrophoneActive"], false);
    {
        ChildProcess recorder(
            spawnProcess({"parecord", "--raw", "-d", "quillmere_live_source"}, withEnvironment()));
        ASSERT_TRUE(recorder.started());
        EXPECT_TRUE(waitForState([](const Json& s) {
            return s["privacyState"]["isMicrophoneActive"] == true;
        })) << "the dot while parecord records";
    }
    EXPECT_TRUE(waitForState([](const Json& s) { return s["privacyState"]["isMicrophoneActive"] == false; }))
        << "the dot goes when the recording stops";
}

TEST_F(LiveIslandTest, OneConnectionToItsSoundServerCarriesTheOutputAndTheMicrophone) {
    QUILLMERE_REQUIRE_PROGRAMS("pulseaudio", "pactl", "parecord");
    ASSERT_NO_FATAL_FAILURE(startIslandOnOwnSoundServer());
    // The microphone watcher has had its answer too once a recording lights the dot; only then
    // are all of the island's connections there to be counted.
    {
        ChildProcess recorder(
            spawnProcess({"parecord", "--raw", "-d", "quillmere_live_source"}, withEnvironment()));
        ASSERT_TRUE(recorder.started());
        ASSERT_TRUE(waitForState([](const Json& s) {
            return s["privacyState"]["isMicrophoneActive"] == true;
        })) << "the dot while parecord records";
        const auto listing = runProcess({"pactl", "list", "clients"}, {{"PULSE_SERVER", *soundServer}});
        ASSERT_TRUE(listing && listing->exitStatus == 0);
        const std::string ownProcess = "application.process.id = \"" + std::to_string(islandPID) + "\"";
        std::size_t count = 0;
        for (auto at = listing->out.find(ownProcess); at != std::string::npos;
             at = listing->out.find(ownProcess, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 1u) << listing->out;
    }
    EXPECT_TRUE(waitForState([](const Json& s) { return s["privacyState"]["isMicrophoneActive"] == false; }));
    const auto set = runProcess({"pactl", "set-sink-volume", "quillmere_live_sink", "35%"},
                                {{"PULSE_SERVER", *soundServer}});
    ASSERT_TRUE(set && set->exitStatus == 0);
    EXPECT_TRUE(waitForState([](const Json& s) {
        return s["currentVolume"].is_number() && std::abs(s["currentVolume"].get<double>() - 0.35) < 0.005;
    })) << "the volume change reaches the island";
}

TEST_F(LiveIslandTest, AHeadsetThatConnectsRaisesTheBluetoothBannerWithItsBattery) {
    QUILLMERE_REQUIRE_PEER(dbusmockInstalled(),
                           "python3-dbusmock is not installed; scripts/deps installs it");
    ASSERT_NO_FATAL_FAILURE(startBluez());
    const QString headset = QStringLiteral("11:22:33:44:55:01");
    const QString path =
        callBluez("AddDevice", {"hci0", headset, "Bose QC45"}).arguments().value(0).toString();
    callBluez("PairDevice", {"hci0", headset, 0x240404}); // an audio headset's device class
    callBluez("AddProperties",
              {"org.bluez.Battery1", QVariantMap{{"Percentage", QVariant::fromValue(uchar(87))}}}, path,
              QStringLiteral("org.freedesktop.DBus.Mock"));
    IslandSettings settings;
    settings.enableBluetoothHUD = true;
    writeSettings(settings);
    startIsland();

    const auto headsetIs = [](const Json& s, bool connected) {
        return s["bluetoothDevices"].size() == 1 && s["bluetoothDevices"][0]["name"] == "Bose QC45" &&
               s["bluetoothDevices"][0]["isConnected"] == connected &&
               s["bluetoothDevices"][0]["batteryPercent"] == 87 &&
               s["bluetoothDevices"][0]["symbolName"] == "headphones";
    };
    // Listed while away; only a connection seen after the first look raises the banner.
    ASSERT_TRUE(waitForState([&](const Json& s) { return headsetIs(s, false); })) << "the paired headset";
    callBluez("ConnectDevice", {"hci0", headset});
    EXPECT_TRUE(waitForState([&](const Json& s) {
        return headsetIs(s, true) && s["activeAlert"].is_object() &&
               s["activeAlert"]["kind"] == "bluetooth" &&
               s["activeAlert"]["transitionKey"] == "bluetooth:Bose QC45";
    })) << "the headset banner";
}

TEST_F(LiveIslandTest, ALaunchAndThenASwitchToAnotherApplicationRaiseTheirBanners) {
    installApplication("quillmere-test-editor", "Test Editor");
    installApplication("quillmere-test-viewer", "Test Viewer");
    IslandSettings settings;
    settings.enableAppLaunchHUD = true;
    settings.enableAppSwitchHUD = true;
    writeSettings(settings);
    startWindowManager();
    // Already open when the island starts: no launch.
    const xcb_window_t viewer = startApplicationWindow("quillmere-test-viewer", std::nullopt);
    ASSERT_NE(viewer, 0u);
    startIsland();

    const auto monitor = watchIslandProperties();
    ASSERT_TRUE(monitor) << "dbus-monitor did not start";
    // A launcher announces the editor; the editor takes over the startup and shows its window.
    x->sendStartupMessage("new: ID=live-editor NAME=\"Test Editor\" SCREEN=0 "
                          "APPLICATION_ID=quillmere-test-editor.desktop");
    EXPECT_TRUE(alertAnnounced(*monitor, "appLaunch")) << "the launch banner";
    ASSERT_NE(startApplicationWindow("quillmere-test-editor", "live-editor"), 0u);

    // While the launch banner shows, a switch would not replace it; the switch comes after.
    ASSERT_TRUE(waitForState([](const Json& s) {
        return !s["activeAlert"].is_object() || s["activeAlert"]["kind"] != "appLaunch";
    })) << "the launch banner never went";
    xdotool({"windowactivate", "--sync", std::to_string(viewer)});
    EXPECT_TRUE(alertAnnounced(*monitor, "appSwitch")) << "the switch banner";
}

TEST_F(LiveIslandTest, TodaysCalendarEventsAndTheDefaultToDosAreOnTheSchedulesData) {
    // A zone where it is now between four and five in the morning, so an event at eight in the
    // evening is later today whenever the test runs. Etc/GMT-N is N hours east of UTC. The
    // event's times are floating: they are read on the island's wall clock.
    const auto now = std::chrono::system_clock::now();
    const auto utcHour =
        std::chrono::floor<std::chrono::hours>(now - std::chrono::floor<std::chrono::days>(now)).count();
    const long east = utcHour <= 16 ? 4 - utcHour : 28 - utcHour;
    timeZone = east > 0 ? "Etc/GMT-" + std::to_string(east) : "Etc/GMT+" + std::to_string(-east);
    const std::chrono::year_month_day today{
        std::chrono::floor<std::chrono::days>(now + std::chrono::hours(east))};
    // Room for any int and unsigned the format could be given, so no build warns of truncation.
    char day[32];
    std::snprintf(day, sizeof day, "%04d%02u%02u", static_cast<int>(today.year()),
                  static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
    fs::create_directories(dir / "data" / "quillmere" / "calendars");
    std::ofstream(dir / "data" / "quillmere" / "calendars" / "work.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillmere//Live test//EN\r\n"
        << "BEGIN:VEVENT\r\nUID:live-review@quillmere.test\r\nDTSTAMP:20240101T000000Z\r\n"
        << "DTSTART:" << day << "T200000\r\nDTEND:" << day << "T210000\r\nSUMMARY:季度复盘\r\n"
        << "END:VEVENT\r\nEND:VCALENDAR\r\n";
    startIsland();

    EXPECT_TRUE(waitForState([](const Json& s) {
        return s["isCalendarAuthorized"] == true && s["calendarEvents"].size() == 1 &&
               s["calendarEvents"][0]["title"] == "季度复盘" &&
               s["calendarEvents"][0]["timeRange"] == "20:00 - 21:00";
    })) << "today's event from the calendar file";
    const auto s = state();
    ASSERT_TRUE(s);
    std::vector<std::string> toDos;
    for (const auto& item : (*s)["scheduleItems"]) {
        toDos.push_back(item["title"]);
    }
    EXPECT_EQ(toDos, (std::vector<std::string>{"深度专注工作流", "整理桌面文件并 AirDrop 归档"}));
}

namespace {

// Whether any window of the X server, managed or not, is the manager window.
bool anyManagerWindow(const X11TestConnection& x, xcb_window_t under,
                      const std::function<bool(xcb_window_t)>& isManager) {
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), under), nullptr));
    if (!tree) {
        return false;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (isManager(children[i]) || anyManagerWindow(x, children[i], isManager)) {
            return true;
        }
    }
    return false;
}

} // namespace

// The manager window as the window manager sees it: opened by the hot key and activated, closed
// with the title bar's button (WM_DELETE_WINDOW) down to its taskbar entry while the island runs
// on, and the same window back on the next request.
TEST_F(LiveIslandTest, ASessionStartLeavesTheManagerClosedAndTheHotKeyOpensTheSameWindowEachTime) {
    startIsland();
    EXPECT_FALSE(anyManagerWindow(*x, x->root(), [&](xcb_window_t w) { return isManagerWindow(w); }))
        << "a session start makes no manager window";

    const auto active = [&] {
        const auto windows = x->windows(x->root(), x->atom("_NET_ACTIVE_WINDOW"));
        return windows.empty() ? xcb_window_t{0} : windows.front();
    };
    const auto inState = [&](xcb_window_t window, std::string_view name) {
        const auto states = x->values(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), x->atom(name)) != states.end();
    };
    xdotool({"key", "alt+shift+m"});
    xcb_window_t manager = 0;
    ASSERT_TRUE(waitFor([&] { return (manager = managedManagerWindow()) != 0 && active() == manager; }))
        << "Alt+Shift+M opens the manager window and gives it the focus";
    EXPECT_FALSE(inState(manager, "_NET_WM_STATE_SKIP_TASKBAR")) << "it stands in the taskbar";

    closeWithTitleBarButton(manager);
    ASSERT_TRUE(waitFor([&] { return inState(manager, "_NET_WM_STATE_HIDDEN"); }))
        << "closing leaves the window down in the taskbar";
    EXPECT_EQ(managedManagerWindow(), manager);
    EXPECT_TRUE(state()) << "the island runs on";
    EXPECT_NE(panelWindow(), 0u);

    xdotool({"key", "alt+shift+m"});
    EXPECT_TRUE(waitFor([&] { return active() == manager && !inState(manager, "_NET_WM_STATE_HIDDEN"); }))
        << "the same window comes back up";
    EXPECT_EQ(managedManagerWindow(), manager);
}

// A user's launch opens the manager window. With "hide the taskbar entry when closed", closing
// it leaves nothing of it on the desktop, and a second launch brings the same window back.
TEST_F(LiveIslandTest, AUsersLaunchOpensTheManagerAndClosingItWithTheEntryHiddenLeavesNothing) {
    IslandSettings settings;
    settings.hideDockIconWhenClosed = true;
    writeSettings(settings);
    startIsland({});
    xcb_window_t manager = 0;
    ASSERT_TRUE(waitFor([&] { return (manager = managedManagerWindow()) != 0; })) << "the launch opens it";
    EXPECT_EQ(windowName(manager), "Quillmere 控制管理中心") << "the title as it is, nothing appended";

    closeWithTitleBarButton(manager);
    ASSERT_TRUE(waitFor([&] { return managedManagerWindow() == 0; }))
        << "no window and no taskbar entry left";
    EXPECT_TRUE(state()) << "the island runs on";
    EXPECT_NE(panelWindow(), 0u);

    const auto second = quillmere({});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exitStatus, 0);
    EXPECT_TRUE(waitFor([&] { return managedManagerWindow() == manager; })) << "the same window again";
}

TEST_F(LiveIslandTest, TheNewTaskFieldTakesTypingIntoTheScheduleAndHandsTheKeyboardBackWhenTheCardCloses) {
    startWindowManager();
    const xcb_window_t editor = startApplicationWindow("quillmere-test-editor", std::nullopt);
    ASSERT_NE(editor, 0u);
    xdotool({"windowactivate", "--sync", std::to_string(editor)});
    // Whether the keyboard is on `window` or a window inside it.
    const auto focusIsIn = [&](xcb_window_t window) {
        const XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(x->get(), xcb_get_input_focus(x->get()), nullptr));
        for (xcb_window_t w = focus ? focus->focus : 0; w > 1;) {
            if (w == window) {
                return true;
            }
            const XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(x->get(), xcb_query_tree(x->get(), w), nullptr));
            w = tree && tree->parent != tree->root ? tree->parent : 0;
        }
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return focusIsIn(editor); })) << "the editor has the keyboard to begin with";
    startIsland();

    // Open the card by hovering, then turn its pages with the sideways wheel to the schedule.
    xdotool({"mousemove", "700", "300"});
    xdotool({"mousemove", "720", "16"});
    ASSERT_TRUE(waitForState([](const Json& s) { return s["isExpanded"] == true; }))
        << "hover opens the card";
    ASSERT_TRUE(waitFor([&] {
        const auto s = state();
        if (s && !s->is_discarded() && (*s)["selectedTab"] == "schedule") {
            return true;
        }
        xdotool({"click", "7"});
        return false;
    })) << "the wheel never reached the schedule page";

    // The field is a window of its own inside the panel, over the card.
    const xcb_window_t panel = panelWindow();
    ASSERT_NE(panel, 0u);
    std::optional<std::pair<int, int>> fieldCentre;
    ASSERT_TRUE(waitFor([&] {
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(x->get(), xcb_query_tree(x->get(), panel), nullptr));
        if (!tree) {
            return false;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                x->get(), xcb_get_window_attributes(x->get(), children[i]), nullptr));
            const XcbReply<xcb_get_geometry_reply_t> geometry(
                xcb_get_geometry_reply(x->get(), xcb_get_geometry(x->get(), children[i]), nullptr));
            const XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
                x->get(), xcb_translate_coordinates(x->get(), children[i], x->root(), 0, 0), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry && at) {
                fieldCentre = {at->dst_x + geometry->width / 2, at->dst_y + geometry->height / 2};
                return true;
            }
        }
        return false;
    })) << "no text field shown over the schedule page";
    xdotool({"mousemove", std::to_string(fieldCentre->first), std::to_string(fieldCentre->second)});
    ASSERT_TRUE(state()); // a round trip: the island has seen the pointer come
    EXPECT_TRUE(focusIsIn(editor)) << "showing the field, or pointing at it, takes no keyboard";

    xdotool({"click", "1"});
    ASSERT_TRUE(waitFor([&] { return focusIsIn(panel); }))
        << "a click in the field lends the panel the keyboard";
    xdotool({"type", "--delay", "20", "  water the plants "});
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitForState([](const Json& s) {
        return !s["scheduleItems"].empty() && s["scheduleItems"][0]["title"] == "water the plants" &&
               s["scheduleItems"][0]["timeLabel"] == "今日";
    })) << "Return adds what was typed, trimmed, as today's first to-do";

    // Leaving closes the card; the editor gets its keyboard back.
    xdotool({"mousemove", "200", "700"});
    EXPECT_TRUE(waitForState([](const Json& s) { return s["isExpanded"] == false; }))
        << "leaving closes the card";
    EXPECT_TRUE(waitFor([&] { return focusIsIn(editor); })) << "the keyboard went back to the editor";
}

TEST_F(LiveIslandTest, ALogoutsSigtermEndsTheIslandWithZeroWhileTheScheduleShowsItsField) {
    startIsland();
    xdotool({"mousemove", "700", "300"});
    xdotool({"mousemove", "720", "16"});
    ASSERT_TRUE(waitForState([](const Json& s) { return s["isExpanded"] == true; }))
        << "hover opens the card";
    ASSERT_TRUE(waitFor([&] {
        const auto s = state();
        if (s && !s->is_discarded() && (*s)["selectedTab"] == "schedule") {
            return true;
        }
        xdotool({"click", "7"});
        return false;
    })) << "the wheel never reached the schedule page";
    const xcb_window_t panel = panelWindow();
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(waitFor([&] {
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(x->get(), xcb_query_tree(x->get(), panel), nullptr));
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree.get()); ++i) {
            const XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                x->get(), xcb_get_window_attributes(x->get(), children[i]), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                return true;
            }
        }
        return false;
    })) << "no text field shown over the schedule page";

    ::kill(islandPID, SIGTERM);
    std::optional<int> status;
    ASSERT_TRUE(waitFor([&] { return (status = islandExitStatus()).has_value(); })) << "SIGTERM was ignored";
    EXPECT_EQ(*status, 0);
}

TEST_F(LiveIslandTest, WhenTheSessionBusDiesAndReturnsTheIslandServesAgainOrLeavesToTheOneThatCameFirst) {
    startIsland();
    const auto restartBus = [&](const fs::path& socket) {
        bus.reset();
        std::error_code ignored;
        fs::remove(dir / "bus", ignored);
        bus.emplace(
            spawnProcess({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket.string()}));
        return bus->started() && waitFor([&] { return fs::exists(socket); });
    };

    // A restarted daemon: the island takes its name again, so a later launch finds it.
    ASSERT_TRUE(restartBus(dir / "bus"));
    ASSERT_TRUE(waitForState([](const Json& s) { return s.contains("surfaceMode"); }))
        << "the island never answered on the new bus";
    const auto second = quillmere({"--autostart"});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exitStatus, 0) << "a later launch hands over to the island and leaves";
    EXPECT_FALSE(islandExitStatus().has_value());

    // Once more, but another island holds the name on the new bus before ours can reach it:
    // the new daemon listens elsewhere until its name is taken, then its socket moves in place.
    ASSERT_TRUE(restartBus(dir / "bus-next"));
    const std::string owner = R"(
import sys, dbus
from gi.repository import GLib
bus = dbus.bus.BusConnection(sys.argv[1])
bus.request_name("org.quillmere.Island", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
print("owned", flush=True)
GLib.MainLoop().run()
)";
    LineProcess other({"/usr/bin/python3", "-c", owner, "unix:path=" + (dir / "bus-next").string()},
                      environment->get());
    ASSERT_TRUE(other.lineContaining("owned")) << "the stand-in island did not take the name";
    fs::rename(dir / "bus-next", dir / "bus");
    std::optional<int> status;
    ASSERT_TRUE(waitFor([&] { return (status = islandExitStatus()).has_value(); }))
        << "two islands on one session";
    EXPECT_EQ(*status, 0);
}
