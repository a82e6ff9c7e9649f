// The island on a real Wayland compositor: the program runs natively on a private headless sway
// (no X display at all) with its own session bus, and its panel must be a layer surface at the
// top centre of the output. The tests read it back through its bus interface, grim's screenshots
// and sway's tree, and drive it with a virtual pointer of our own.

#include "ProcessSupport.hpp"
#include "SwayTestSupport.hpp"
#include "X11TestSupport.hpp"

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

using namespace quillmere::testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

class LiveWaylandIslandTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("sway", "swaymsg", "grim", "setpriv", "dbus-daemon", "dbus-send");
        std::string pattern = (fs::temp_directory_path() / "quillmere-wayland-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);

        busAddress = "unix:path=" + (dir / "bus").string();
        bus.emplace(spawnProcess({"dbus-daemon", "--session", "--nofork", "--address=" + busAddress}));
        ASSERT_TRUE(bus->started());
        ASSERT_TRUE(pollUntil([&] { return fs::exists(dir / "bus"); }, 15000))
            << "the session bus did not start";

        sway.emplace(dir);
        ASSERT_TRUE(sway->started()) << "sway did not start; see " << (dir / "sway.log");
    }

    void TearDown() override {
        island.reset();
        clients.clear();
        sway.reset();
        bus.reset();
        if (!dir.empty()) {
            fs::remove_all(dir);
        }
    }

    std::map<std::string, std::optional<std::string>> environmentChanges() const {
        return {
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", sway->socket()},
            {"SWAYSOCK", sway->ipcSocket()},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress},
            {"HOME", dir.string()},
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-system-bus").string()},
            {"PULSE_SERVER", "unix:" + (dir / "no-pulse").string()},
            {"QT_QPA_PLATFORM", std::nullopt},
            {"QUILLMERE_BACKEND", std::nullopt},
            // The island is stopped by a signal; leak reports belong to the unit tests.
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
    }

    void startIsland() {
        environment.emplace(environmentChanges());
        SpawnOptions options;
        options.envp = environment->get();
        islandLog = ::open((dir / "island.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        options.stderrFd = islandLog;
        islandPID = spawnProcess({QUILLMERE_BINARY, "--autostart"}, options);
        ::close(islandLog);
        island.emplace(islandPID);
        ASSERT_TRUE(island->started());
        ASSERT_TRUE(waitForState([](const Json& s) { return s.contains("surfaceMode"); }))
            << "the island never answered on its bus; its output:\n"
            << islandOutput();
    }

    std::string islandOutput() const {
        std::ifstream in(dir / "island.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::optional<ProcessResult> run(const std::vector<std::string>& argv,
                                     std::map<std::string, std::optional<std::string>> changes = {}) const {
        auto all = environmentChanges();
        for (auto& [name, value] : changes) {
            all[name] = std::move(value);
        }
        return runProcess(argv, all);
    }

    std::optional<Json> state() const {
        const auto result = run({QUILLMERE_BINARY, "--state"});
        if (!result || result->exitStatus != 0) {
            return std::nullopt;
        }
        return Json::parse(result->out, nullptr, false);
    }

    bool waitForState(const std::function<bool(const Json&)>& holds, int timeoutMs = 15000) const {
        return pollUntil(
            [&] {
                const auto s = state();
                return s && !s->is_discarded() && holds(*s);
            },
            timeoutMs);
    }

    // What the output shows now, as grim captures it (layer surfaces included).
    QImage screenshot() const {
        const fs::path path = dir / "screen.png";
        fs::remove(path);
        const auto result = run({"grim", path.string()});
        EXPECT_TRUE(result && result->exitStatus == 0) << "grim failed: " << (result ? result->err : "");
        return QImage(QString::fromStdString(path.string()));
    }

    // The views sway manages whose process is `pid`.
    int viewsOf(pid_t pid) const {
        const auto tree = run({"swaymsg", "-t", "get_tree", "--raw"});
        if (!tree || tree->exitStatus != 0) {
            ADD_FAILURE() << "swaymsg get_tree failed";
            return -1;
        }
        int count = 0;
        const std::function<void(const Json&)> visit = [&](const Json& node) {
            if (node.contains("pid") && node["pid"] == pid) {
                ++count;
            }
            for (const char* children : {"nodes", "floating_nodes"}) {
                if (node.contains(children)) {
                    for (const Json& child : node[children]) {
                        visit(child);
                    }
                }
            }
        };
        visit(Json::parse(tree->out));
        return count;
    }

    // An ordinary window under the island, which the compositor tiles over the whole output
    // (the configuration draws no borders); it reports presses.
    LineProcess& startWindowBelow() {
        clientEnvironment.emplace(environmentChanges());
        clients.push_back(std::make_unique<LineProcess>(
            std::vector<std::string>{QUILLMERE_WAYLAND_TEST_CLIENT, "window"}, clientEnvironment->get()));
        EXPECT_TRUE(clients.back()->lineContaining("ready")) << "the window did not show";
        return *clients.back();
    }

    LineProcess& startPointer() {
        clientEnvironment.emplace(environmentChanges());
        clients.push_back(std::make_unique<LineProcess>(
            std::vector<std::string>{QUILLMERE_WAYLAND_TEST_CLIENT, "pointer",
                                     std::to_string(PrivateSway::width), std::to_string(PrivateSway::height)},
            clientEnvironment->get()));
        EXPECT_TRUE(clients.back()->lineContaining("ready")) << "the virtual pointer did not start";
        return *clients.back();
    }

    static void command(LineProcess& pointer, const std::string& line) {
        pointer.send(line);
        EXPECT_EQ(pointer.nextLine(), "ok") << line;
    }

    fs::path dir;
    std::string busAddress;
    std::optional<ChildProcess> bus;
    std::optional<PrivateSway> sway;
    std::optional<Environment> environment;
    std::optional<Environment> clientEnvironment;
    std::vector<std::unique_ptr<LineProcess>> clients;
    std::optional<ChildProcess> island;
    pid_t islandPID = -1;
    int islandLog = -1;
};

bool dark(QRgb pixel) {
    return qRed(pixel) < 24 && qGreen(pixel) < 24 && qBlue(pixel) < 24;
}

bool sameColour(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
           std::abs(qBlue(a) - qBlue(b)) <= 6;
}

} // namespace

TEST_F(LiveWaylandIslandTest, RunsNativelyAsALayerSurfaceAtTheTopCentreOfTheOutput) {
    startIsland();
    const auto s = state();
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)["backend"], "wayland");
    EXPECT_EQ((*s)["surfaceMode"], "idle");
    EXPECT_EQ(viewsOf(islandPID), 0) << "the panel is a layer surface, not a window sway tiles";

    // The island is drawn once its first frame lands; the rest of the canvas is transparent.
    QImage shot;
    const bool shown = pollUntil(
        [&] {
            shot = screenshot();
            return !shot.isNull() && dark(shot.pixel(640, 8));
        },
        15000);
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(PrivateSway::width, PrivateSway::height));
    EXPECT_TRUE(shown) << "no dark island at the top centre";
    const QRgb background = shot.pixel(20, 780);
    EXPECT_FALSE(dark(background))
        << "the background must differ from the island for the probes to mean anything";
    struct Probe {
        const char* what;
        int x, y;
        bool island;
    };
    const Probe probes[] = {
        {"the island's middle", 640, 16, true},
        {"left of the centre, still on it", 600, 8, true},
        {"right of the centre, still on it", 680, 8, true},
        {"inside the canvas, beside the island", 230, 6, false},
        {"inside the canvas, beside the island on the right", 1050, 6, false},
        {"below the island", 640, 300, false},
        {"the top-left corner", 2, 2, false},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        const QRgb pixel = shot.pixel(p.x, p.y);
        if (p.island) {
            EXPECT_TRUE(dark(pixel)) << std::hex << pixel;
        } else {
            EXPECT_TRUE(sameColour(pixel, background)) << std::hex << pixel << " against " << background;
        }
    }

    // Switched off, the panel stays a layer surface with nothing drawn on it; switched on again,
    // the same surface shows the island (a hidden Qt window would have lost its surface and role).
    const auto toggle = [&] {
        const auto result = run({"dbus-send", "--session", "--print-reply", "--dest=org.quillmere.Island",
                                 "/org/quillmere/Island", "org.quillmere.Island1.ToggleIslandEnabled"});
        ASSERT_TRUE(result && result->exitStatus == 0) << "ToggleIslandEnabled failed";
    };
    toggle();
    EXPECT_TRUE(pollUntil(
        [&] {
            shot = screenshot();
            return !shot.isNull() && sameColour(shot.pixel(640, 16), background);
        },
        15000))
        << "switched off, the island is gone from the screen";
    toggle();
    EXPECT_TRUE(pollUntil(
        [&] {
            shot = screenshot();
            return !shot.isNull() && dark(shot.pixel(640, 16));
        },
        15000))
        << "switched on again, it is back";
}

TEST_F(LiveWaylandIslandTest, TheChoiceOfBackendSaysWhyInOneLineWhenItCannotRun) {
    struct Case {
        const char* name;
        std::optional<std::string> backend;
        const char* mentions;
    };
    const Case cases[] = {
        {"X11 asked for, no X display", "x11", "X display"},
        {"a backend that does not exist", "mir", "QUILLMERE_BACKEND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run({QUILLMERE_BINARY, "--autostart"}, {{"QUILLMERE_BACKEND", c.backend}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 1);
        EXPECT_EQ(std::count(result->err.begin(), result->err.end(), '\n'), 1) << result->err;
        EXPECT_NE(result->err.find(c.mentions), std::string::npos) << result->err;
    }
}

TEST_F(LiveWaylandIslandTest, HoverOpensTheCardAndClicksBesideTheIslandFallThrough) {
    LineProcess& below = startWindowBelow();
    startIsland();
    LineProcess& pointer = startPointer();
    const auto clickReachesTheWindow = [&](int x, int y) {
        command(pointer, "move " + std::to_string(x) + " " + std::to_string(y));
        command(pointer, "click");
        return below.lineStartingWith("pressed ", 1500).has_value();
    };

    command(pointer, "move 640 400");
    command(pointer, "move 640 16");
    EXPECT_TRUE(waitForState([](const Json& s) { return s["isExpanded"] == true; }))
        << "hover opens the card";
    command(pointer, "move 200 700");
    EXPECT_TRUE(waitForState([](const Json& s) { return s["isExpanded"] == false; })) << "leaving closes it";

    // Dragged out of the card with the button held, the card stays open; the compositor keeps
    // sending the panel the pointer's motion until the release, which is what closes it.
    command(pointer, "move 640 16");
    ASSERT_TRUE(waitForState([](const Json& s) { return s["isExpanded"] == true; }));
    command(pointer, "press");
    command(pointer, "move 640 700");
    EXPECT_FALSE(waitForState([](const Json& s) { return s["isExpanded"] == false; }, 1500))
        << "a held button keeps the card open";
    command(pointer, "release");
    EXPECT_TRUE(waitForState([](const Json& s) { return s["isExpanded"] == false; }))
        << "released outside, the card closes";

    EXPECT_TRUE(clickReachesTheWindow(200, 400)) << "the window below gets clicks beside the island";
    EXPECT_TRUE(clickReachesTheWindow(300, 10)) << "also at the top, inside the panel but beside the island";
    EXPECT_FALSE(clickReachesTheWindow(640, 10)) << "the island keeps its own clicks";
}
