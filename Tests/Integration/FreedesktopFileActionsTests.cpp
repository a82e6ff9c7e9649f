// Reveal and share against stand-ins for the file manager and KDE Connect on a private session
// bus of the test's own, and a recording `xdg-open` on a test PATH.

#include "FreedesktopTestSupport.hpp"
#include "Quillmere/Platform/Linux/FreedesktopFileActions.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Platform/Simulated/SimulatedClipboard.hpp"
#include "Quillmere/Services/DropShelfService.hpp"

#include <QThread>
#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

// Names a file manager must get back byte for byte, with their percent-encoded form.
struct OddName {
    std::string name;
    std::string encoded;
};
const std::vector<OddName> kOddNames = {
    {"plain.txt", "plain.txt"},
    {"with space.txt", "with%20space.txt"},
    {"it's \"quoted\".txt", "it%27s%20%22quoted%22.txt"},
    {"new\nline.txt", "new%0Aline.txt"},
    {"not-utf8-\xff\xfe.txt", "not-utf8-%FF%FE.txt"},
    {"百分比%.txt", "%E7%99%BE%E5%88%86%E6%AF%94%25.txt"},
    {"$(touch x);#?.txt", "%24%28touch%20x%29%3B%23%3F.txt"},
};

class FreedesktopFileActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("dbus-daemon");
        ASSERT_TRUE(ensureGuiApplication());
        ASSERT_FALSE(dir.path().empty());
        bus.emplace(dir.path(), "session");
        ASSERT_TRUE(bus->connected()) << "the private bus did not start";
        stubs.add("xdg-open");
        path.emplace("PATH", stubs.dir().string());
        files = dir.path() / "files";
        fs::create_directories(files);
    }

    std::unique_ptr<DesktopServices> start(const QStringList& arguments) {
        auto services = std::make_unique<DesktopServices>(*bus, arguments);
        EXPECT_TRUE(services->ready()) << "the stand-in services did not start";
        return services;
    }
    fs::path touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        return file;
    }
    std::string uri(const std::string& encodedRelative) const {
        return "file://" + files.string() + "/" + encodedRelative;
    }

    TemporaryDirectory dir{"quillmere-fileactions"};
    std::optional<PrivateBus> bus;
    ProgramStubs stubs;
    std::optional<ScopedEnvironmentVariable> path;
    fs::path files;
};

TEST_F(FreedesktopFileActionsTest, TheFileManagerShowsFilesWithOddNamesSelected) {
    auto fileManager = start({"--file-manager", "ok"});
    FreedesktopFileActions actions(bus->connection());
    for (const auto& odd : kOddNames) {
        actions.reveal(touch(files / odd.name).string());
    }
    ASSERT_TRUE(fileManager->waitForCall("ShowItems", kOddNames.size()));
    const auto calls = fileManager->arguments("ShowItems");
    for (std::size_t i = 0; i < kOddNames.size(); ++i) {
        SCOPED_TRACE(kOddNames[i].encoded);
        EXPECT_EQ(calls[i], (QJsonArray{QJsonArray{QString::fromStdString(uri(kOddNames[i].encoded))}, ""}));
    }
    EXPECT_TRUE(stubs.starts("xdg-open").empty()) << "a file manager that answered needs no fallback";
}

TEST_F(FreedesktopFileActionsTest, AVanishedFileOpensTheFolderItWasIn) {
    auto fileManager = start({"--file-manager", "ok"});
    FreedesktopFileActions actions(bus->connection());
    fs::create_directories(files / "still here");
    actions.reveal((files / "still here" / "gone.txt").string());
    actions.reveal((files / "gone folder" / "gone.txt").string()); // nothing left to show
    actions.reveal("");
    ASSERT_TRUE(fileManager->ping(bus->connection(), QStringLiteral("org.freedesktop.FileManager1")));
    EXPECT_EQ(
        fileManager->arguments("ShowFolders"),
        std::vector<QJsonArray>{(QJsonArray{QJsonArray{QString::fromStdString(uri("still%20here"))}, ""})});
    EXPECT_TRUE(fileManager->calls("ShowItems").empty());
}

TEST_F(FreedesktopFileActionsTest, WithoutAnAnsweringFileManagerXdgOpenGetsTheFolderBytes) {
    // No file manager on the bus, and one that answers with an error.
    for (const QStringList& arguments : {QStringList{}, QStringList{"--file-manager", "fail"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        std::unique_ptr<DesktopServices> fileManager;
        if (!arguments.isEmpty()) {
            fileManager = start(arguments);
        }
        const std::string folder = arguments.isEmpty() ? "odd \xff\n'folder'" : "other \"folder\"";
        FreedesktopFileActions actions(bus->connection());
        actions.reveal(touch(files / folder / "a file.txt").string());
        actions.reveal((files / folder / "vanished.txt").string());
        ASSERT_TRUE(stubs.waitForStart("xdg-open", 2));
        const auto starts = stubs.starts("xdg-open");
        ASSERT_EQ(starts.size(), 2u);
        for (const auto& argv : starts) {
            EXPECT_EQ(argv, std::vector<std::string>{(files / folder).string()});
        }
        fs::remove_all(stubs.dir() / "records");
        fs::create_directories(stubs.dir() / "records");
    }
}

TEST_F(FreedesktopFileActionsTest, TheReachablePairedDevicesAreTheTargetsByName) {
    struct Case {
        const char* what;
        QString devices; // nullptr: no KDE Connect at all
        std::vector<FileActions::ShareTarget> targets;
    };
    const std::vector<Case> cases = {
        {"two in reach among one out of reach, one not paired and one with an unusable id",
         R"([{"id": "phone", "name": "Pixel 7", "reachable": true, "paired": true},
             {"id": "away", "name": "Old Phone", "reachable": false, "paired": true},
             {"id": "stranger", "name": "Neighbour", "reachable": true},
             {"id": "../evil", "name": "Evil", "reachable": true, "paired": true},
             {"id": "tablet_2", "name": "Ana 的平板", "reachable": true, "paired": true}])",
         {{"tablet_2", "Ana 的平板"}, {"phone", "Pixel 7"}}},
        {"a device without a name goes by its id",
         R"([{"id": "laptop", "name": " ", "reachable": true, "paired": true}])",
         {{"laptop", "laptop"}}},
        {"no device", "[]", {}},
        {"no KDE Connect", QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<DesktopServices> kdeConnect;
        if (!c.devices.isNull()) {
            kdeConnect = start({"--kdeconnect", c.devices});
        }
        FreedesktopFileActions actions(bus->connection());
        std::optional<std::vector<FileActions::ShareTarget>> targets;
        actions.shareTargets(
            [&](std::vector<FileActions::ShareTarget> answer) { targets = std::move(answer); });
        EXPECT_FALSE(targets) << "the answer comes later, from the event loop";
        ASSERT_TRUE(waitUntil([&] { return targets.has_value(); }));
        EXPECT_EQ(*targets, c.targets);
        if (kdeConnect) {
            EXPECT_EQ(kdeConnect->arguments("deviceNames"),
                      std::vector<QJsonArray>{(QJsonArray{true, true})});
        }
    }
}

TEST_F(FreedesktopFileActionsTest, SharesWithTheChosenDeviceOnly) {
    struct Case {
        const char* what;
        std::string target;
        FileActions::SharePayload payload;
        bool taken;
        QString method; // empty: nothing is sent
    };
    const FileActions::SharePayload file{FileActions::SharePayload::Kind::file, "file:///home/u/a%20b.png"};
    const FileActions::SharePayload text{FileActions::SharePayload::Kind::text, "hello \"world\"\n$(rm -rf)"};
    const std::vector<Case> cases = {
        {"a file to the second of two", "tablet_2", file, true, "shareUrl"},
        {"a text to the first", "phone", text, true, "shareText"},
        {"a device that fails to send", "broken", file, false, "shareUrl"},
        {"an id that cannot name a device", "../phone", file, false, ""},
    };
    auto kdeConnect =
        start({"--kdeconnect", R"([{"id": "phone", "name": "Pixel 7", "reachable": true, "paired": true},
                                                {"id": "tablet_2", "name": "Tab", "reachable": true, "paired": true},
                                                {"id": "broken", "name": "Broken", "reachable": true, "paired": true,
                                                 "share": "fail"}])"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sentBefore = kdeConnect->calls("shareUrl").size() + kdeConnect->calls("shareText").size();
        FreedesktopFileActions actions(bus->connection());
        std::vector<bool> answers;
        bool onMainThread = true;
        actions.share(c.payload, c.target, [&](bool taken) {
            answers.push_back(taken);
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        EXPECT_TRUE(answers.empty()) << "the answer comes later, from the event loop";
        ASSERT_TRUE(waitUntil([&] { return !answers.empty(); }));
        ASSERT_TRUE(kdeConnect->ping(bus->connection(), QStringLiteral("org.kde.kdeconnect")));
        EXPECT_EQ(answers, std::vector<bool>{c.taken});
        EXPECT_TRUE(onMainThread);
        const auto sentAfter = kdeConnect->calls("shareUrl").size() + kdeConnect->calls("shareText").size();
        if (c.method.isEmpty()) {
            EXPECT_EQ(sentAfter, sentBefore);
            continue;
        }
        ASSERT_EQ(sentAfter, sentBefore + 1);
        const auto sent = kdeConnect->calls(c.method).back();
        EXPECT_EQ(sent.value("path").toString(),
                  "/modules/kdeconnect/devices/" + QString::fromStdString(c.target) + "/share");
        EXPECT_EQ(sent.value("args").toArray(), QJsonArray{QString::fromStdString(c.payload.value)});
    }
}

TEST_F(FreedesktopFileActionsTest, TheShelfAsksWhichOfTwoDevicesGetsTheItem) {
    auto kdeConnect =
        start({"--kdeconnect", R"([{"id": "phone", "name": "Pixel 7", "reachable": true, "paired": true},
                                                {"id": "tablet_2", "name": "Tab", "reachable": true, "paired": true}])"});
    FreedesktopFileActions actions(bus->connection());
    SimulatedClipboard clipboard;
    ManualScheduler scheduler;
    DropShelfService shelf(clipboard, actions, scheduler);
    std::vector<std::string> offered;
    std::optional<bool> taken;
    shelf.sendViaAirDrop(
        ShelfItem{UUID::random(), "t", "文本片段", std::nullopt, "for the tablet", Date{}},
        [&](const std::vector<FileActions::ShareTarget>& targets,
            std::function<void(const std::optional<std::string>&)> picked) {
            for (const auto& target : targets) {
                offered.push_back(target.name);
            }
            picked("tablet_2");
        },
        [&](bool answer) { taken = answer; });
    ASSERT_TRUE(waitUntil([&] { return taken.has_value(); }));
    EXPECT_TRUE(*taken);
    EXPECT_EQ(offered, (std::vector<std::string>{"Pixel 7", "Tab"}));
    const auto sent = kdeConnect->calls("shareText");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("path").toString(), "/modules/kdeconnect/devices/tablet_2/share");
}

} // namespace
