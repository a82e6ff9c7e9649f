// The island when what it stands on fails: the window manager dies and comes back, the
// configuration directory cannot be written, the program itself is killed while it saves or
// asked to end by a logout. The real program on a private X server with openbox and its own
// session bus; the test restarts the peers itself.

#include "FreedesktopTestSupport.hpp"
#include "MediaIntegrationSupport.hpp"
#include "ProcessSupport.hpp"
#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Linux/BluezBluetoothDevices.hpp"
#include "X11TestSupport.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Reads the file as raw bytes with no newline translation. A missing file gives an empty string,
// which storedSettings rejects and which never matches a saved copy of real content.
std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The settings record inside a defaults file, or nothing when either layer is not whole JSON.
std::optional<Json> storedSettings(const fs::path& file) {
    // Parsing with exceptions turned off returns a discarded value instead of throwing, so a
    // truncated file yields nullopt rather than ending the test. The stored value under
    // defaultsKey is itself JSON encoded as a string.
    const Json outer = Json::parse(fileText(file), nullptr, false);
    if (outer.is_discarded() || !outer.is_object() || !outer.contains(IslandStore::defaultsKey) ||
        !outer[IslandStore::defaultsKey].is_string()) {
        return std::nullopt;
    }
    // The inner record is parsed the same way. For example, an outer {key:"{\"isEnabled\":false}"}
    // gives {"isEnabled":false}, while an inner string cut off midway is discarded.
    const Json inner = Json::parse(outer[IslandStore::defaultsKey].get<std::string>(), nullptr, false);
    return inner.is_discarded() || !inner.is_object() ? std::nullopt : std::optional(inner);
}

// Each test gets its own temporary directory, session bus, private X server and openbox. The
// island and any helper run with environmentChanges(), so they all see that display, that bus and
// that directory. SetUp builds these peers in order and TearDown takes them down in reverse. The
// optional members are what allow that ordering.
class FaultToleranceTest : public ::testing::Test {
protected:
    // The bus must exist before anything is spawned with its address. The root event mask is set
    // before openbox starts.
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("Xvfb", "openbox", "dbus-daemon");
        ASSERT_TRUE(ensureGuiApplication());
        // mkdtemp rewrites the XXXXXX in place, which is why a mutable string buffer is passed
        // through data() and then read back.
        std::string pattern = (fs::temp_directory_path() / "quillmere-faults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directories(dir / "runtime");
        // The runtime directory is restricted to its owner, as XDG runtime directories are
        // expected to be.
        fs::permissions(dir / "runtime", fs::perms::owner_all);

        // The daemon creates the socket at this path, and its existence is what the wait below
        // treats as the bus being ready.
        busAddress = "unix:path=" + (dir / "bus").string();
        bus.emplace(spawnProcess({"dbus-daemon", "--session", "--nofork", "--address=" + busAddress}));
        ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "bus"); })) << "the session bus did not start";
        server.emplace("1440x900x24");
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
        x.emplace(server->display());
        ASSERT_TRUE(x->connected());
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x->get(), x->root(), XCB_CW_EVENT_MASK, &mask);
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }

    // The island is killed first, while its window manager, X server and bus still exist. The
    // named Qt connection is dropped before the bus daemon goes. Write permission is given back
    // because the read-only test leaves these directories unwritable, and remove_all would
    // otherwise fail. The error_code overloads keep tests that never created config from throwing.
    void TearDown() override {
        stopIsland(SIGKILL);
        stopWindowManager(SIGTERM);
        QDBusConnection::disconnectFromBus(busName());
        x.reset();
        server.reset();
        bus.reset();
        if (!dir.empty()) {
            std::error_code error;
            fs::permissions(dir / "config", fs::perms::owner_all, error);
            fs::permissions(dir / "config" / "quillmere", fs::perms::owner_all, error);
            fs::remove_all(dir);
        }
    }

    void startWindowManager() {
        Environment environment(environmentChanges());
        SpawnOptions options;
        options.envp = environment.get();
        // Openbox gets the same environment as the island, so it manages the private display.
        // --sm-disable keeps it from looking for a session manager.
        windowManagerPID = spawnProcess({"openbox", "--sm-disable"}, options);
        // A crashed one leaves its check window named on the root, though the window is gone.
        ASSERT_TRUE(waitFor([&] {
            const auto check = x->windows(x->root(), x->atom("_NET_SUPPORTING_WM_CHECK"));
            return !check.empty() && windowExists(check.front());
        })) << "openbox did not start";
    }

    // A geometry request on a destroyed window comes back as an error with a null reply. This is
    // how a live check window is told apart from one that is only still named on the root.
    bool windowExists(xcb_window_t window) const {
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x->get(), xcb_get_geometry(x->get(), window), nullptr));
        return static_cast<bool>(geometry);
    }

    // The PID guard makes the call idempotent: TearDown may follow a test that already killed
    // openbox. waitpid reaps the process, and resetting to -1 turns later calls into no-ops.
    void stopWindowManager(int signal) {
        if (windowManagerPID > 0) {
            ::kill(windowManagerPID, signal);
            ::waitpid(windowManagerPID, nullptr, 0);
            windowManagerPID = -1;
        }
    }

    // The system bus and PulseAudio addresses point at paths in the test directory that nothing
    // here creates. The configuration, data and home directories all lie under the test directory
    // too.
    std::map<std::string, std::optional<std::string>> environmentChanges() const {
        return {
            {"DISPLAY", server->display()},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress},
            {"HOME", dir.string()},
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-system-bus").string()},
            {"PULSE_SERVER", "unix:" + (dir / "no-pulse").string()},
            {"QT_QPA_PLATFORM", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            // Killed on purpose; leak reports belong to the unit tests.
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
    }

    // `withoutFileOverride`: the island runs without the power to write where its permissions
    // forbid it, which root otherwise has, so a read-only directory is read-only to it too.
    void startIsland(bool withoutFileOverride = false) {
        // Only a root run needs setpriv. It removes these capabilities from the bounding set
        // before running the island; a non-root user lacks them already, so the island runs
        // directly.
        std::vector<std::string> argv;
        if (withoutFileOverride && ::geteuid() == 0) {
            argv = {"setpriv", "--bounding-set", "-dac_override,-dac_read_search,-fowner", "--"};
        }
        argv.insert(argv.end(), {QUILLMERE_BINARY, "--autostart"});
        Environment environment(environmentChanges());
        SpawnOptions options;
        options.envp = environment.get();
        islandPID = spawnProcess(argv, options);
        ASSERT_GT(islandPID, 0);
        // Startup counts as finished only when a separate --state query returns JSON carrying
        // surfaceMode, which means the running island is answering.
        ASSERT_TRUE(waitForState([](const Json& s) { return s.contains("surfaceMode"); }))
            << "the island never answered on its bus";
    }

    // The island's exit status, or -1 when a signal ended it.
    int stopIsland(int signal) {
        // A missing island reports -1, just as a death by signal does.
        if (islandPID <= 0) {
            return -1;
        }
        ::kill(islandPID, signal);
        int status = 0;
        ::waitpid(islandPID, &status, 0);
        islandPID = -1;
        // For example, a clean exit after SIGTERM returns 0, while a process ended by SIGKILL
        // returns -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::optional<Json> state() const {
        // A second copy of the binary queries the running one in the same environment. A failed
        // run, a nonzero exit or unparsable output gives nullopt, so waitForState simply polls
        // again.
        const auto result = runProcess({QUILLMERE_BINARY, "--state"}, environmentChanges());
        if (!result || result->exitStatus != 0) {
            return std::nullopt;
        }
        const Json parsed = Json::parse(result->out, nullptr, false);
        return parsed.is_discarded() ? std::nullopt : std::optional(parsed);
    }

    static bool waitFor(const std::function<bool()>& holds, int timeoutMs = 15000) {
        return pollUntil(holds, timeoutMs);
    }

    // Each poll launches a fresh state query and checks it with the predicate until it holds or 15
    // seconds pass.
    bool waitForState(const std::function<bool(const Json&)>& holds, int timeoutMs = 15000) const {
        return waitFor(
            [&] {
                const auto s = state();
                return s && holds(*s);
            },
            timeoutMs);
    }

    // Named after the test's directory: a connection by a name outlives the bus it went to.
    QString busName() const { return QString::fromStdString("quillmere-faults-" + dir.string()); }
    // Connecting again with the same name returns the existing connection, so each test shares one
    // connection, and TearDown disconnects it by that name.
    QDBusConnection sessionBus() const {
        return QDBusConnection::connectToBus(QString::fromStdString(busAddress), busName());
    }

    // A change of a stored setting through the island's bus interface; not waited for.
    QDBusPendingCall toggleEnabled(const QDBusConnection& connection) const {
        // The call returns immediately. Tests queue many of these back to back so that saves
        // overlap.
        return connection.asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.quillmere.Island"), QStringLiteral("/org/quillmere/Island"),
            QStringLiteral("org.quillmere.Island1"), QStringLiteral("ToggleIslandEnabled")));
    }

    // This lies under the XDG_CONFIG_HOME given in environmentChanges, so the island reads and
    // writes it there.
    fs::path settingsFile() const { return dir / "config" / "quillmere" / "defaults.json"; }

    // The island's panel among the window manager's clients; 0 while it is not there.
    xcb_window_t panelWindow() const {
        // The island's window is found by matching _NET_WM_PID against the spawned PID. A window
        // without the property is skipped.
        for (const xcb_window_t window : x->windows(x->root(), x->atom("_NET_CLIENT_LIST"))) {
            const auto pid = x->values(window, "_NET_WM_PID");
            if (!pid.empty() && static_cast<pid_t>(pid.front()) == islandPID) {
                return window;
            }
        }
        return 0;
    }

    // The defaults of -1 and false mean a window whose position could not be read never compares
    // equal to a real placement.
    struct Placement {
        int left = -1;
        int top = -1;
        bool above = false;
        bool sticky = false;
        bool operator==(const Placement&) const = default;
    };
    Placement placement(xcb_window_t window) const {
        Placement p;
        // Translating the window's origin into root coordinates gives its position on screen, even
        // when the window manager has reparented it into a frame.
        const XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            x->get(), xcb_translate_coordinates(x->get(), window, x->root(), 0, 0), nullptr));
        if (at) {
            p.left = at->dst_x;
            p.top = at->dst_y;
        }
        const auto states = x->values(window, "_NET_WM_STATE");
        const auto has = [&](const char* name) {
            return std::find(states.begin(), states.end(), x->atom(name)) != states.end();
        };
        p.above = has("_NET_WM_STATE_ABOVE");
        // Openbox keeps a window on every desktop by its desktop number and leaves STICKY out.
        p.sticky = has("_NET_WM_STATE_STICKY") ||
                   x->values(window, "_NET_WM_DESKTOP") == std::vector<std::uint32_t>{0xFFFFFFFFu};
        return p;
    }

    // This stays empty until SetUp creates it, and TearDown checks for that before removing
    // anything.
    fs::path dir;
    std::string busAddress;
    std::optional<ChildProcess> bus;
    std::optional<PrivateXServer> server;
    std::optional<X11TestConnection> x;
    pid_t windowManagerPID = -1;
    pid_t islandPID = -1;
};

} // namespace

// A crash rather than an orderly exit: the window manager leaves its frames and properties as
// they were, and the next one has to adopt the panel from what the panel itself says.
TEST_F(FaultToleranceTest, AfterTheWindowManagerCrashesAndRestartsThePanelKeepsItsPlaceAboveAndSticky) {
    ASSERT_NO_FATAL_FAILURE(startIsland());
    xcb_window_t panel = 0;
    // The assignment inside the lambda keeps the found window for the placement checks that
    // follow.
    ASSERT_TRUE(waitFor([&] { return (panel = panelWindow()) != 0; })) << "the panel never became a client";
    Placement before;
    ASSERT_TRUE(waitFor([&] {
        before = placement(panel);
        return before.above && before.sticky;
    })) << "the panel is not above and sticky to begin with";

    // The old check window is recorded before the kill. Until the X server destroys the dead
    // client's windows, startWindowManager could accept that stale window as the new manager's.
    const auto oldCheck = x->windows(x->root(), x->atom("_NET_SUPPORTING_WM_CHECK"));
    stopWindowManager(SIGKILL);
    ASSERT_TRUE(waitFor([&] { return oldCheck.empty() || !windowExists(oldCheck.front()); }))
        << "the killed window manager's windows are still there";
    ASSERT_NO_FATAL_FAILURE(startWindowManager());

    // The panel is looked up again on each poll because the new manager builds its own client
    // list. Equality covers position, above and sticky together.
    EXPECT_TRUE(waitFor([&] {
        panel = panelWindow();
        return panel != 0 && placement(panel) == before;
    })) << "now at "
        << placement(panel).left << "," << placement(panel).top << " above=" << placement(panel).above
        << " sticky=" << placement(panel).sticky;
    EXPECT_TRUE(state()) << "the island still answers";
}

TEST_F(FaultToleranceTest, AReadOnlyConfigurationKeepsTheSettingsInMemoryWithANoteAndTheFileUntouched) {
    QUILLMERE_REQUIRE_PROGRAMS("setpriv");
    fs::create_directories(settingsFile().parent_path());
    // An existing file with content the island does not know about must survive byte for byte.
    std::ofstream(settingsFile()) << R"({"unrelated":"kept"})";
    const std::string original = fileText(settingsFile());
    // Both directories are left readable and searchable but not writable. Neither the file nor any
    // new file beside it can be created.
    fs::permissions(settingsFile().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(dir / "config", fs::perms::owner_read | fs::perms::owner_exec);

    ASSERT_NO_FATAL_FAILURE(startIsland(true));
    const auto first = state();
    ASSERT_TRUE(first);
    // At the start there is no note and the default state reports isEnabled as true.
    EXPECT_TRUE((*first)["lastStatusNote"].is_null());
    EXPECT_EQ((*first)["settings"]["isEnabled"], true);

    const QDBusConnection connection = sessionBus();
    auto toggle = toggleEnabled(connection);
    toggle.waitForFinished();
    EXPECT_FALSE(toggle.isError()) << toggle.error().message().toStdString();
    // After the toggle the setting reads false in memory, and a note says the save did not happen.
    EXPECT_TRUE(waitForState([](const Json& s) {
        return s["settings"]["isEnabled"] == false && s["lastStatusNote"].is_string();
    })) << "the change holds in memory and the note tells of it";

    // An exit status of 0 shows the failed save did not turn shutdown into an error.
    EXPECT_EQ(stopIsland(SIGTERM), 0);
    EXPECT_EQ(fileText(settingsFile()), original);
    // Exactly one entry remains, so no temporary file was left in the read-only directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(settingsFile().parent_path()), fs::directory_iterator()),
              1)
        << "only the file itself";
}

// Each round kills the island while changes through its bus are still being written. A kill
// may leave a temporary file behind; the next start clears it away.
TEST_F(FaultToleranceTest, KilledWhileSavingTheSettingsFileIsAlwaysAWholeRecord) {
    const QDBusConnection connection = sessionBus();
    // The loop starts the island rounds+1 times. The last start only checks that the previous kill
    // left nothing behind.
    constexpr int rounds = 4;
    for (int round = 0; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(startIsland());
        std::error_code error;
        // The error_code overload lets round 0 run before the directory exists without throwing.
        for (const auto& entry : fs::directory_iterator(settingsFile().parent_path(), error)) {
            EXPECT_EQ(entry.path().filename(), "defaults.json") << "a temporary file left behind";
        }
        if (round == rounds) {
            break;
        }
        std::vector<QDBusPendingCall> calls;
        for (int i = 0; i < 40; ++i) {
            calls.push_back(toggleEnabled(connection));
        }
        // The kill point moves each round: round 0 waits for call 10, round 3 for call 25, and the
        // rest are still queued or in flight.
        calls[10 + round * 5].waitForFinished();
        stopIsland(SIGKILL);

        // The first round may die before the first record is down; later rounds have one.
        const bool exists = fs::exists(settingsFile());
        EXPECT_TRUE(exists || round == 0);
        if (exists) {
            const auto settings = storedSettings(settingsFile());
            ASSERT_TRUE(settings) << "cut short: " << fileText(settingsFile());
            EXPECT_TRUE((*settings)["isEnabled"].is_boolean());
        }
    }
}

TEST_F(FaultToleranceTest, ALogoutEndsTheIslandCleanlyWithTheNewestSettingOnDisk) {
    ASSERT_NO_FATAL_FAILURE(startIsland());
    const QDBusConnection connection = sessionBus();
    std::vector<QDBusPendingCall> calls;
    // Seven toggles from an enabled start leave an odd count, so the last value is false.
    for (int i = 0; i < 7; ++i) {
        calls.push_back(toggleEnabled(connection));
    }
    // Messages from one connection reach the island in order, so waiting for the last reply waits
    // for all seven.
    calls.back().waitForFinished();
    ASSERT_FALSE(calls.back().isError()) << calls.back().error().message().toStdString();

    // SIGTERM stands for the logout; the island must save and exit with status 0.
    EXPECT_EQ(stopIsland(SIGTERM), 0);
    EXPECT_FALSE(connection.interface()->isServiceRegistered(QStringLiteral("org.quillmere.Island")).value())
        << "the bus name is released";
    const auto settings = storedSettings(settingsFile());
    ASSERT_TRUE(settings);
    EXPECT_EQ((*settings)["isEnabled"], false) << "seven changes from on end off";
}

// BlueZ restarts (an update, a crash): the same monitor, made while it ran, lists the devices of
// the new one and says the list changed, without being made again.
TEST(FaultToleranceBluez, TheDeviceListEmptiesWhileBluezIsGoneAndRecoversWhenItIsBack) {
    QUILLMERE_REQUIRE_PROGRAMS("dbus-daemon");
    // This probe only checks that the python module imports, and the test is skipped when it does
    // not.
    const auto dbusmock = runProcess({"/usr/bin/python3", "-c", "import dbusmock"});
    QUILLMERE_REQUIRE_PEER(dbusmock && dbusmock->exitStatus == 0,
                           "python3-dbusmock is not installed; scripts/deps installs it");
    ASSERT_TRUE(ensureGuiApplication());
    std::string pattern = (fs::temp_directory_path() / "quillmere-bluez-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    {
        PrivateBus system(dir, "system");
        ASSERT_TRUE(system.connected());
        const QString headset = QStringLiteral("11:22:33:44:55:09");
        // Each call goes to the mock's control interface at the root path, blocks for up to five
        // seconds, and expects a reply rather than an error.
        const auto call = [&](const QString& method, const QVariantList& arguments) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                QStringLiteral("org.bluez"), QStringLiteral("/"), QStringLiteral("org.bluez.Mock"), method);
            message.setArguments(arguments);
            const QDBusMessage reply = system.connection().call(message, QDBus::Block, 5000);
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        };
        // BlueZ with an adapter and a paired headset that is connected.
        const auto startBluez = [&] {
            Environment environment({{"DBUS_SYSTEM_BUS_ADDRESS", system.address()}});
            SpawnOptions options;
            options.envp = environment.get();
            // The process is returned as an owning pointer, so the test ends this instance simply
            // by resetting it.
            auto process = std::make_unique<ChildProcess>(spawnProcess(
                {"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "bluez5"}, options));
            EXPECT_TRUE(waitUntil([&] {
                return system.connection()
                    .interface()
                    ->isServiceRegistered(QStringLiteral("org.bluez"))
                    .value();
            })) << "the BlueZ stand-in did not start";
            call(QStringLiteral("AddAdapter"), {"hci0", "quillmere-test"});
            call(QStringLiteral("AddDevice"), {"hci0", headset, "Sony WH-1000XM5"});
            call(QStringLiteral("PairDevice"), {"hci0", headset, 0x240404});
            call(QStringLiteral("ConnectDevice"), {"hci0", headset});
            return process;
        };
        // The monitor is made once, here, while BlueZ is not yet running, and it stays the same
        // object across both instances.
        BluezBluetoothDevices devices(system.connection());
        int changes = 0;
        devices.setChangeHandler([&] { ++changes; });
        const auto names = [&] {
            std::optional<BluetoothInventory> answer;
            devices.query([&](BluetoothInventory inventory) { answer = std::move(inventory); });
            EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
            std::vector<std::string> found;
            // Without an answer the loop runs over an empty list, so a failed wait reports no
            // devices instead of crashing.
            for (const auto& device : answer ? answer->pairedDevices : std::vector<PairedBluetoothDevice>{}) {
                found.push_back(device.name + (device.isConnected ? " connected" : ""));
            }
            return found;
        };
        const std::vector<std::string> headsetOnly{"Sony WH-1000XM5 connected"};

        auto bluez = startBluez();
        EXPECT_EQ(names(), headsetOnly);
        bluez.reset();
        EXPECT_TRUE(waitUntil([&] { return names().empty(); })) << "a vanished stack has no devices";
        // Only change notifications that arrive after this point count as news of the return.
        const int changesBefore = changes;
        bluez = startBluez();
        EXPECT_TRUE(waitUntil([&] { return changes > changesBefore; })) << "the return is news";
        EXPECT_EQ(names(), headsetOnly);
    }
    fs::remove_all(dir);
}
