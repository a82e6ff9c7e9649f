// Runs `quillmere --render-snapshots` as a user would, on a machine with no display, no session
// bus and no sound server, and looks at the pictures it leaves behind.
#include "ProcessSupport.hpp"
#include "Quillmere/Platform/Linux/FileDefaultsStore.hpp"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

const std::vector<std::pair<std::string, QSize>> expectedPictures{
    {"01_idle_official.png", {460, 110}},
    {"02_compact_progress.png", {460, 110}},
    {"03_split_metaball.png", {460, 110}},
    {"04_silent_red_bell.png", {460, 110}},
    {"05_faceid_square.png", {460, 220}},
    {"06_app_launch.png", {460, 120}},
    {"07_sneak_peek.png", {480, 140}},
    {"08_expanded_music.png", {520, 280}},
    {"09_expanded_lyrics.png", {520, 330}},
    {"10_top_notch_30pt.png", {460, 110}},
    {"11_incoming_call.png", {480, 150}},
    {"12_expanded_timer.png", {480, 230}},
    {"13_expanded_control_center.png", {520, 280}},
};

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The colour at a point given in points; the pictures have two pixels per point.
QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2));
}

bool near(const QColor& actual, int red, int green, int blue, int tolerance) {
    return std::abs(actual.red() - red) <= tolerance && std::abs(actual.green() - green) <= tolerance &&
           std::abs(actual.blue() - blue) <= tolerance && actual.alpha() == 255;
}

std::string describe(const QColor& c) {
    return "rgba(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " +
           std::to_string(c.blue()) + ", " + std::to_string(c.alpha()) + ")";
}

class SnapshotRendering : public ::testing::Test {
protected:
    // One private world for the whole suite: a home whose settings switch the island off, and
    // a bus and sound server address that lead nowhere.
    static fs::path root;
    static fs::path settingsFile;
    static std::string settingsBefore;
    static std::optional<ProcessResult> firstRun;
    static std::map<std::string, std::string> firstBytes;

    static fs::path output() { return root / "fresh" / "nested" / "pictures"; }

    static std::optional<ProcessResult> render(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{QUILLMERE_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProcess(argv, {{"DISPLAY", std::nullopt},
                                 {"WAYLAND_DISPLAY", std::nullopt},
                                 {"QT_QPA_PLATFORM", std::nullopt},
                                 {"HOME", (root / "home").string()},
                                 {"XDG_CONFIG_HOME", (root / "home" / ".config").string()},
                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string()},
                                 {"PULSE_SERVER", "unix:" + (root / "no-pulse").string()},
                                 // As in any login session; without one Qt warns that it has none.
                                 {"XDG_RUNTIME_DIR", (root / "runtime").string()}});
    }

    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "quillmere-snapshots-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        fs::create_directory(root / "runtime");
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        settingsFile = root / "home" / ".config" / "quillmere" / "defaults.json";
        {
            FileDefaultsStore store(settingsFile);
            IslandSettings off;
            off.isEnabled = false;
            saveSettings(store, off);
        }
        settingsBefore = contents(settingsFile);
        firstRun = render({"--render-snapshots", output().string()});
        for (const auto& [name, size] : expectedPictures) {
            firstBytes[name] = contents(output() / name);
        }
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    static QImage picture(const std::string& name) {
        return QImage(QString::fromStdString((output() / name).string()))
            .convertToFormat(QImage::Format_ARGB32);
    }
};

fs::path SnapshotRendering::root;
fs::path SnapshotRendering::settingsFile;
std::string SnapshotRendering::settingsBefore;
std::optional<ProcessResult> SnapshotRendering::firstRun;
std::map<std::string, std::string> SnapshotRendering::firstBytes;

TEST_F(SnapshotRendering, WritesEveryPictureAtTwicePointSizeIntoAFreshNestedDirectory) {
    ASSERT_TRUE(firstRun);
    EXPECT_EQ(firstRun->exitStatus, 0);
    EXPECT_EQ(firstRun->err, "");
    EXPECT_EQ(firstRun->out, "Rendered 13 snapshots into " + output().string() + "\n");

    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(output())) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (const auto& [name, size] : expectedPictures) {
        names.push_back(name);
    }
    EXPECT_EQ(found, names); // nothing else, no temporary file left over

    for (const auto& [name, points] : expectedPictures) {
        SCOPED_TRACE(name);
        EXPECT_EQ(firstBytes[name].substr(0, 8), "\x89PNG\r\n\x1a\n");
        const QImage image = picture(name);
        EXPECT_EQ(image.size(), points * 2);
    }
}

TEST_F(SnapshotRendering, EveryPictureHasTheBackdropAndTheMenuBarStrip) {
    for (const auto& [name, points] : expectedPictures) {
        SCOPED_TRACE(name);
        const QImage image = picture(name);
        ASSERT_FALSE(image.isNull());
        // The gradient's own ends: (0.14, 0.16, 0.32) bottom right; top left (0.12, 0.25, 0.45)
        // under the strip's white at 0.14.
        const QColor bottomRight = image.pixelColor(image.width() - 1, image.height() - 1);
        EXPECT_TRUE(near(bottomRight, 36, 41, 82, 3)) << describe(bottomRight);
        const QColor topLeft = image.pixelColor(0, 0);
        EXPECT_TRUE(near(topLeft, 62, 91, 134, 3)) << describe(topLeft);
        // The strip is 30 points high and lightens whatever lies under it by the same white.
        for (const double x : {4.0, points.width() - 4.0}) {
            const QColor strip = at(image, x, 29.5);
            const QColor below = at(image, x, 30.5);
            EXPECT_TRUE(near(strip, qRound(below.red() * 0.86 + 35.7), qRound(below.green() * 0.86 + 35.7),
                             qRound(below.blue() * 0.86 + 35.7), 3))
                << describe(strip) << " over " << describe(below);
        }
    }
}

TEST_F(SnapshotRendering, TheIslandIsWhereTheLayoutPutsItInEachState) {
    // Each edge of a pill as a pair of points two to three points either side of it: the body
    // (black, or the card's dark tint) inside, the backdrop (perhaps under the island's shadow
    // or glow, always clearly bluer) outside. Pills hang from the top centre, 3 points down when
    // floating and from the top edge in the notch.
    struct Edge {
        const char* picture;
        const char* what;
        QPointF inside, outside;
    };
    const Edge edges[] = {
        // Idle, 126 × 36 from x 167: the defaults, although the home's settings have the island off.
        {"01_idle_official.png", "idle left", {170, 21}, {164, 21}},
        {"01_idle_official.png", "idle right", {290, 21}, {296, 21}},
        {"01_idle_official.png", "idle bottom", {230, 37}, {230, 42}},
        // Notch, 184 × 30 from x 138: as high as the strip.
        {"10_top_notch_30pt.png", "notch left", {141, 15}, {110, 15}},
        {"10_top_notch_30pt.png", "notch bottom", {230, 28}, {230, 33}},
        // Silent switch, 204 × 38 from x 128.
        {"04_silent_red_bell.png", "silent switch left", {131, 22}, {125, 22}},
        // Face ID, 156 × 156 from x 152.
        {"05_faceid_square.png", "face ID left", {155, 81}, {149, 81}},
        {"05_faceid_square.png", "face ID bottom", {230, 157}, {230, 162}},
        // Expanded cards: music 416 × 202, lyrics 424 × 268, timer 396 × 162, controls 432 × 214.
        {"08_expanded_music.png", "music card left", {55, 104}, {49, 104}},
        {"08_expanded_music.png", "music card right", {465, 104}, {471, 104}},
        {"08_expanded_music.png", "music card bottom", {260, 203}, {260, 208}},
        {"09_expanded_lyrics.png", "lyrics card left", {51, 137}, {45, 137}},
        {"09_expanded_lyrics.png", "lyrics card bottom", {260, 269}, {260, 274}},
        {"12_expanded_timer.png", "timer card left", {45, 84}, {39, 84}},
        {"12_expanded_timer.png", "timer card bottom", {240, 163}, {240, 168}},
        {"13_expanded_control_center.png", "controls card left", {47, 110}, {41, 110}},
        {"13_expanded_control_center.png", "controls card bottom", {260, 215}, {260, 220}},
    };
    std::map<std::string, QImage> images;
    const auto image = [&](const char* name) -> const QImage& {
        auto [entry, fresh] = images.try_emplace(name);
        if (fresh) {
            entry->second = picture(name);
        }
        return entry->second;
    };
    for (const Edge& edge : edges) {
        SCOPED_TRACE(std::string(edge.picture) + ": " + edge.what);
        ASSERT_FALSE(image(edge.picture).isNull());
        const QColor inside = at(image(edge.picture), edge.inside.x(), edge.inside.y());
        const QColor outside = at(image(edge.picture), edge.outside.x(), edge.outside.y());
        EXPECT_LT(std::max({inside.red(), inside.green(), inside.blue()}), 70) << describe(inside);
        EXPECT_GT(outside.blue(), inside.blue() + 20) << describe(outside) << " beside " << describe(inside);
    }

    // The silent switch's capsule, 44 × 24 at the row's leading inset of 12, is coral red
    // (1.0, 0.23, 0.19) on both sides of the bell.
    for (const double x : {144.0, 181.0}) {
        const QColor capsule = at(image("04_silent_red_bell.png"), x, 22);
        EXPECT_TRUE(near(capsule, 255, 59, 48, 8)) << describe(capsule);
    }
}

TEST_F(SnapshotRendering, FaceIDIsStillScanning) {
    // The panel turns green ("面容已识别" under a green check) 0.85 s after it appears; the
    // picture is taken before that, while the caption is white.
    const QImage image = picture("05_faceid_square.png");
    ASSERT_FALSE(image.isNull());
    int white = 0;
    int green = 0;
    for (int y = 2 * 108; y < 2 * 150; ++y) {
        for (int x = 2 * 160; x < 2 * 300; ++x) {
            const QColor c = image.pixelColor(x, y);
            white += c.red() > 150 && c.green() > 150 && c.blue() > 150 ? 1 : 0;
            green += c.green() > 150 && c.red() < 110 && c.blue() < 140 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 40);
    EXPECT_EQ(green, 0);
}

TEST_F(SnapshotRendering, LeavesTheUsersSettingsFileAsItWas) {
    EXPECT_EQ(contents(settingsFile), settingsBefore);
    std::vector<std::string> configFiles;
    for (const auto& entry : fs::recursive_directory_iterator(root / "home")) {
        configFiles.push_back(entry.path().string());
    }
    EXPECT_EQ(configFiles,
              (std::vector<std::string>{settingsFile.parent_path().parent_path().string(),
                                        settingsFile.parent_path().string(), settingsFile.string()}));
}

TEST_F(SnapshotRendering, RenderingAgainReplacesEachFileWithTheSameBytes) {
    ASSERT_TRUE(firstRun);
    ASSERT_EQ(firstRun->exitStatus, 0);
    std::ofstream(output() / "01_idle_official.png", std::ios::trunc) << "not a picture";
    std::ofstream(output() / "13_expanded_control_center.png", std::ios::trunc);
    // The snapshot flag wins over the report's, wherever it stands.
    const auto again = render({"--self-check", "--render-snapshots", output().string()});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->exitStatus, 0) << again->err;
    EXPECT_EQ(again->out, "Rendered 13 snapshots into " + output().string() + "\n");
    for (const auto& [name, size] : expectedPictures) {
        EXPECT_TRUE(contents(output() / name) == firstBytes[name]) << name << " differs from the first run";
    }
}

TEST_F(SnapshotRendering, FailsWithTheMessageAndKeepsWhatItWrote) {
    const fs::path cases = root / "failures";
    fs::create_directories(cases);
    std::ofstream(cases / "a-file") << "x";
    // A directory where the fifth picture's file should go: renaming onto it fails even for root.
    fs::create_directories(cases / "partial" / "05_faceid_square.png" / "occupied");
    fs::create_directories(cases / "read-only");
    fs::permissions(cases / "read-only", fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    struct Case {
        const char* name;
        fs::path directory;
        std::vector<std::string> written;
        bool rootBypasses = false;
    };
    const Case table[] = {
        {"parent is a regular file", cases / "a-file" / "pictures", {}},
        {"parent is read-only", cases / "read-only" / "pictures", {}, true},
        {"a picture's file cannot be written",
         cases / "partial",
         {"01_idle_official.png", "02_compact_progress.png", "03_split_metaball.png",
          "04_silent_red_bell.png"}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        if (c.rootBypasses && ::geteuid() == 0) {
            continue; // root writes into read-only directories
        }
        const auto result = render({"--render-snapshots", c.directory.string()});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 1);
        EXPECT_EQ(result->out, "");
        EXPECT_EQ(result->err.rfind("Snapshot render failed: ", 0), 0u) << result->err;
        EXPECT_EQ(std::count(result->err.begin(), result->err.end(), '\n'), 1) << result->err;
        EXPECT_NE(result->err.find(c.directory.string()), std::string::npos) << result->err;
        for (const auto& [name, size] : expectedPictures) {
            const bool kept = std::find(c.written.begin(), c.written.end(), name) != c.written.end();
            EXPECT_EQ(fs::is_regular_file(c.directory / name), kept) << name;
            if (kept) {
                EXPECT_EQ(contents(c.directory / name), firstBytes[name]) << name;
            }
        }
    }
}

} // namespace
