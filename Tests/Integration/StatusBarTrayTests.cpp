// The status item in a real tray. A test StatusNotifierWatcher on the private session bus plays
// the desktop panel, the item runs in a helper process on a private X server, and the test reads
// the item and its menu back and clicks its entries over D-Bus, as a panel does.

#include "MediaIntegrationSupport.hpp"
#include "ProcessSupport.hpp"
#include "X11TestSupport.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>

// Readable texts in failure messages; beside QString so the test framework finds it.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

using namespace quillmere::testing;

namespace {

// The bus name a tray watcher owns. SetUp checks that it is free, and startWatcher waits for it to
// appear, so its presence marks a running panel.
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
// Every D-Bus call below blocks for at most this long. A timed-out call yields an error reply,
// which property turns into an invalid QVariant and openMenu reports as a failure.
constexpr int kCallTimeoutMs = 5000;

// One entry of a decoded menu layout. Its id is what Event clicks address, properties hold label,
// type, enabled and shortcut, and children hold a submenu's entries in layout order.
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuNode> children;

    // A separator reads "---", so one list of strings shows a menu's order.
    QString label() const {
        if (properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator")) {
            return QStringLiteral("---");
        }
        return properties.value(QStringLiteral("label")).toString();
    }
    // An absent "enabled" property counts as true, so only entries that say otherwise read as
    // disabled.
    bool enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
    // The shortcut arrives as a D-Bus array of string arrays, one list of key names per chord,
    // such as {{"Alt", "Shift", "I"}}. An entry without it yields an empty list.
    QList<QStringList> shortcut() const {
        QList<QStringList> keys;
        const QVariant value = properties.value(QStringLiteral("shortcut"));
        if (value.isValid()) {
            qvariant_cast<QDBusArgument>(value) >> keys;
        }
        return keys;
    }
    QStringList labels() const {
        QStringList result;
        for (const MenuNode& child : children) {
            result << child.label();
        }
        return result;
    }
    // Only direct children are searched, and the first matching label wins. It returns nullptr
    // when nothing matches, so click can report the label instead of dereferencing it.
    const MenuNode* find(const QString& text) const {
        for (const MenuNode& child : children) {
            if (child.label() == text) {
                return &child;
            }
        }
        return nullptr;
    }
};

// One (ia{sv}av) layout node of the menu protocol, with its children.
MenuNode readNode(const QDBusArgument& argument) {
    MenuNode node;
    argument.beginStructure();
    argument >> node.id >> node.properties;
    // Each child is wrapped in a variant, so it is unwrapped and decoded recursively. The tree is
    // as deep as the layout sent, and GetLayout with depth -1 sends all of it.
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children.push_back(readNode(qvariant_cast<QDBusArgument>(child.variant())));
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

// Subclasses set trayFirst and xembedTray in their constructors, which run before SetUp, to change
// the start order. Tests locate the item through the watcher, then call the item's own service
// directly.
class StatusBarTray : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_TEST_SERVICE("QUILLMERE_TEST_SESSION_BUS", "session bus");
        QUILLMERE_REQUIRE_PROGRAMS("Xvfb");
        ASSERT_TRUE(ensureGuiApplication());
        ASSERT_TRUE(bus().isConnected()) << "DBUS_SESSION_BUS_ADDRESS does not answer";
        // One watcher per bus: tests owning the name, or putting items up, take turns.
        turn.emplace();
        // The check runs after taking the turn, so a watcher left by another test on the same bus
        // fails here rather than being taken for this test's own.
        ASSERT_FALSE(bus().interface()->isServiceRegistered(kWatcher).value())
            << "another tray watcher is already on the test bus";
        // With trayFirst, the watcher is up before the helper starts. The late-tray fixtures start
        // none here, and the D-Bus one calls startWatcher from its test body.
        if (trayFirst && !xembedTray) {
            ASSERT_NO_FATAL_FAILURE(startWatcher());
        }

        // A private display for the helper at 1024x768 with 24-bit colour. An empty display name
        // means Xvfb did not come up.
        xServer.emplace("1024x768x24");
        ASSERT_FALSE(xServer->display().empty()) << "Xvfb did not start";

        // The helper's standard error goes to this temporary file. TearDown prints it only when
        // the test failed, and removes the file in every case.
        char logName[] = "/tmp/quillmere-tray-helper-XXXXXX";
        logFd = ::mkstemp(logName);
        ASSERT_GE(logFd, 0);
        logPath = logName;
        // The read end becomes the helper's standard input and the write end stays here as
        // helperInput; IconFollowsThePanelsPalette sends "dark\n" through it.
        int input[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        helperInput = input[1];
        // The helper's standard output comes back through helperOutput, where helperSaid scans it
        // for lines such as "attached".
        int output[2];
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        helperOutput = output[0];
        // The item needs a platform whose theme offers the D-Bus tray; offscreen has none.
        Environment environment({{"QT_QPA_PLATFORM", "xcb"},
                                 {"DISPLAY", xServer->display()},
                                 {"QT_QPA_PLATFORMTHEME", std::nullopt},
                                 {"XDG_CURRENT_DESKTOP", std::nullopt}});
        SpawnOptions options;
        options.stdoutFd = output[1];
        options.stderrFd = logFd;
        options.extraFds = {{input[0], STDIN_FILENO}};
        options.envp = environment.get();
        std::vector<std::string> argv{QUILLMERE_TRAY_HELPER};
        // Only the late-tray fixtures pass this flag, since their helper starts with no watcher on
        // the bus.
        if (!trayFirst) {
            argv.emplace_back("--wait-for-tray");
        }
        // The child's pipe ends are closed right after spawning. This way read on helperOutput
        // reaches end of file once the helper exits, instead of waiting on a writer the test still
        // holds.
        helper = spawnProcess(argv, options);
        ::close(input[0]);
        ::close(output[1]);
        // The spawn result is checked only after the closes, so a failed spawn still leaves no
        // stray descriptors behind.
        ASSERT_GT(helper, 0);
    }

    // The test's panel: a StatusNotifierWatcher with a host signed in.
    void startWatcher() {
        watcher.emplace(spawnProcess(
            {"/usr/bin/python3", QUILLMERE_FIXTURES_DIR "/../Integration/status_notifier_watcher.py"}));
        ASSERT_TRUE(watcher->started());
        // The name is polled for because the script requests it some time after spawnProcess
        // returns.
        ASSERT_TRUE(waitUntil([&] { return bus().interface()->isServiceRegistered(kWatcher).value(); }))
            << "the test watcher did not take its bus name";
    }

    // Whether the helper wrote the line within the deadline.
    bool helperSaid(const std::string& line, int timeoutMs = 20000) {
        // The buffer starts empty on every call. Output read by an earlier call is therefore not
        // seen again, and a line must arrive after this call begins.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string buffer;
        for (;;) {
            // Requiring the newline means the whole line must be there; a partial "attach" still
            // sitting in the pipe does not match "attached".
            if (buffer.find(line + "\n") != std::string::npos) {
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{helperOutput, POLLIN, 0};
            // The time left is recomputed each round, so many short reads cannot stretch past the
            // deadline. A poll timeout or error returns false.
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char chunk[256];
            const ssize_t n = ::read(helperOutput, chunk, sizeof chunk);
            // Zero means the helper closed its output, so the line can no longer come.
            if (n <= 0) {
                return false;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void TearDown() override {
        // The quit test reaps the helper itself and sets helperExited, so the helper is neither
        // signalled nor waited for twice.
        if (helper > 0 && !helperExited) {
            ::kill(helper, SIGTERM);
            ::waitpid(helper, nullptr, 0);
        }
        for (const int fd : {helperInput, helperOutput}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        // A valid logFd also means logPath names the file mkstemp created, so the removal below
        // touches only that file.
        if (logFd >= 0) {
            ::close(logFd);
            if (HasFailure()) {
                std::ifstream log(logPath);
                std::stringstream text;
                text << log.rdbuf();
                std::fprintf(stderr, "tray helper's standard error:\n%s\n", text.str().c_str());
            }
            std::remove(logPath.c_str());
        }
        // The watcher and the X server are released last, after the helper that used them has
        // ended.
        watcher.reset();
        xServer.reset();
    }

    static QDBusConnection bus() { return QDBusConnection::sessionBus(); }

    // Each call blocks the test thread until the reply arrives or kCallTimeoutMs passes. The reply
    // may be an error message, and callers check its type themselves.
    static QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                             const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return bus().call(message, QDBus::Block, kCallTimeoutMs);
    }

    // Reads go through the standard Properties interface. Any error reply becomes an invalid
    // QVariant, so a missing item reads as empty strings or lists instead of failing here.
    static QVariant property(const QString& service, const QString& path, const QString& interface,
                             const QString& name) {
        const QDBusMessage reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        return reply.type() == QDBusMessage::ReplyMessage
                   ? qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant()
                   : QVariant();
    }

    // The watcher's entries whose bus connection belongs to the helper process.
    QStringList helperItems() const {
        QStringList mine;
        const QStringList all = property(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                         QStringLiteral("RegisteredStatusNotifierItems"))
                                    .toStringList();
        for (const QString& entry : all) {
            // An entry has the form "busname/object/path". The part before the first slash is the
            // owning connection, and its process id is compared with the helper's pid, so items
            // from other processes on the shared bus are ignored.
            const QString owner = entry.section(QLatin1Char('/'), 0, 0);
            if (bus().interface()->servicePid(owner).value() == static_cast<uint>(helper)) {
                mine << entry;
            }
        }
        return mine;
    }

    // Waits for the helper's item to register and remembers where it lives.
    void findItem() {
        QStringList items;
        ASSERT_TRUE(waitUntil([&] {
            items = helperItems();
            return !items.isEmpty();
        })) << "the item never registered with the watcher";
        // For an entry ":1.42/StatusNotifierItem", service becomes ":1.42" and itemPath becomes
        // "/StatusNotifierItem". The slash is added back because section 1 onward drops the
        // separator.
        service = items.front().section(QLatin1Char('/'), 0, 0);
        itemPath = QLatin1Char('/') + items.front().section(QLatin1Char('/'), 1);
    }

    QVariant itemProperty(const QString& name) const {
        return property(service, itemPath, QStringLiteral("org.kde.StatusNotifierItem"), name);
    }

    // The title of the item's (sa(iiay)ss) tool tip: icon name, pictures, title, description.
    QString toolTipTitle() const {
        const QDBusArgument toolTip = qvariant_cast<QDBusArgument>(itemProperty(QStringLiteral("ToolTip")));
        QString iconName, title, description;
        toolTip.beginStructure();
        toolTip >> iconName;
        toolTip.beginArray();
        // The pictures are read and discarded only to move past the array, since title and
        // description follow it in the structure.
        while (!toolTip.atEnd()) {
            int width = 0, height = 0;
            QByteArray bytes;
            toolTip.beginStructure();
            toolTip >> width >> height >> bytes;
            toolTip.endStructure();
        }
        toolTip.endArray();
        toolTip >> title >> description;
        toolTip.endStructure();
        return title;
    }

    // What a panel shows when the user opens the menu: it announces the opening, then reads.
    MenuNode openMenu() const {
        // AboutToShow's reply is ignored; it lets the item refresh its entries first. For
        // GetLayout, parent 0 is the root, depth -1 asks for the full tree, and an empty name list
        // asks for all properties.
        call(service, menuPath, kMenuInterface, QStringLiteral("AboutToShow"), {0});
        const QDBusMessage reply =
            call(service, menuPath, kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        // GetLayout replies with a revision and the layout. Any other reply adds a non-fatal
        // failure and returns an empty node, whose empty labels make later checks fail instead of
        // crashing.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
            ADD_FAILURE() << "GetLayout failed: " << reply.errorMessage().toStdString();
            return {};
        }
        return readNode(qvariant_cast<QDBusArgument>(reply.arguments().at(1)));
    }

    // A missing label stops only this helper, through the assertion's return. The calling test
    // carries on, and its later checks fail. Event sends the id, "clicked", an empty variant and
    // timestamp 0.
    void click(const MenuNode& menu, const QString& label) const {
        const MenuNode* entry = menu.find(label);
        ASSERT_NE(entry, nullptr) << label.toStdString();
        call(service, menuPath, kMenuInterface, QStringLiteral("Event"),
             {entry->id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    }

    // The icon's 22-pixel picture as the panel receives it: ARGB32 in network byte order.
    QImage iconAt22() const {
        const QDBusArgument argument =
            qvariant_cast<QDBusArgument>(itemProperty(QStringLiteral("IconPixmap")));
        QImage found;
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray bytes;
            argument.beginStructure();
            argument >> width >> height >> bytes;
            argument.endStructure();
            // Only the first picture that is exactly 22 by 22 with four bytes per pixel is kept.
            // Other sizes and wrong byte counts are skipped.
            if (width == 22 && height == 22 && bytes.size() == 22 * 22 * 4 && found.isNull()) {
                found = QImage(22, 22, QImage::Format_ARGB32);
                for (int i = 0; i < 22 * 22; ++i) {
                    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + i * 4;
                    // Each pixel arrives as A, R, G, B bytes. For example, bytes 0xFF, 0x10, 0x20,
                    // 0x30 give an opaque pixel with red 0x10, green 0x20 and blue 0x30, placed at
                    // column i % 22 and row i / 22.
                    found.setPixel(i % 22, i / 22, qRgba(p[1], p[2], p[3], p[0]));
                }
            }
        }
        argument.endArray();
        return found;
    }

    // The turn is held for the fixture's whole lifetime, so it is released only after TearDown has
    // stopped everything.
    std::optional<SessionBusTurn> turn;
    std::optional<ChildProcess> watcher;
    std::optional<PrivateXServer> xServer;
    pid_t helper = -1;
    bool helperExited = false;
    // A value of -1 means not open; TearDown closes only descriptors that are not negative.
    int helperInput = -1;
    int helperOutput = -1;
    bool trayFirst = true;   // false: the panel comes after the island
    bool xembedTray = false; // the panel is an XEmbed tray on the X display, no D-Bus watcher
    int logFd = -1;
    std::string logPath;
    // findItem fills service and itemPath. Each test fills menuPath from the item's Menu property.
    QString service;
    QString itemPath;
    QString menuPath;
};

// Whether every clearly drawn pixel of the picture has `shade` (0 black, 255 white), and there are some.
bool drawnIn(const QImage& image, int shade) {
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Pixels with alpha below 200 count as background or soft edges and are skipped.
            if (pixel.alpha() < 200) {
                continue;
            }
            // Each channel may differ by up to 40, so shade 0 accepts (40, 40, 40). A single
            // opaque mid-grey pixel fails the whole picture.
            if (std::abs(pixel.red() - shade) > 40 || std::abs(pixel.green() - shade) > 40 ||
                std::abs(pixel.blue() - shade) > 40) {
                return false;
            }
            ++drawn;
        }
    }
    // At least 10 opaque pixels are required, so a blank or nearly transparent picture does not
    // pass.
    return drawn >= 10;
}

TEST_F(StatusBarTray, PanelShowsOneItemWhoseMenuDrivesTheStore) {
    ASSERT_NO_FATAL_FAILURE(findItem());
    EXPECT_EQ(toolTipTitle(), QStringLiteral("Quillmere 灵动岛控制中心"));
    // What the panel lists and reads out for the item.
    EXPECT_EQ(itemProperty(QStringLiteral("Title")).toString(), QStringLiteral("Quillmere"));
    EXPECT_EQ(itemProperty(QStringLiteral("Id")).toString(), QStringLiteral("Quillmere"));

    menuPath = qvariant_cast<QDBusObjectPath>(itemProperty("Menu")).path();
    ASSERT_FALSE(menuPath.isEmpty());

    MenuNode menu = openMenu();
    // The menu was read, so both attaches have been handled: still one item.
    EXPECT_EQ(helperItems().size(), 1) << helperItems().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(menu.labels(),
              (QStringList{"灵动岛运行中 · iPhone 悬浮胶囊", "---", "关闭灵动岛", "展开灵动岛", "---",
                           "动效快速演示", "---", "打开 Quillmere 控制管理中心...", "退出 Quillmere"}));
    // The count is asserted before children is indexed, so a shorter menu stops the test instead
    // of reading out of range.
    ASSERT_EQ(menu.children.size(), 9u);
    EXPECT_FALSE(menu.children[0].enabled());
    EXPECT_TRUE(menu.children[3].enabled());
    // Indices follow the order just checked, with separators at positions 1, 4 and 6.
    EXPECT_EQ(menu.children[2].shortcut(), (QList<QStringList>{{"Alt", "Shift", "I"}}));
    EXPECT_EQ(menu.children[3].shortcut(), (QList<QStringList>{{"Alt", "Shift", "Space"}}));
    EXPECT_EQ(menu.children[7].shortcut(), (QList<QStringList>{{"Alt", "Shift", "M"}}));
    EXPECT_EQ(menu.children[8].shortcut(), (QList<QStringList>{{"Control", "Q"}}));
    EXPECT_EQ(menu.children[5].labels(), (QStringList{"播放演示音乐律动", "双岛水滴分离（音乐 + 番茄钟）",
                                                      "AirPods 连接电量弹窗", "音量波动 HUD"}));

    click(menu, QStringLiteral("展开灵动岛"));
    menu = openMenu();
    // A new label at index 3 shows that the click changed the helper's state and that the next
    // read rebuilt the menu.
    EXPECT_EQ(menu.labels().value(3), QStringLiteral("收起灵动岛"));

    click(menu, QStringLiteral("关闭灵动岛"));
    menu = openMenu();
    ASSERT_EQ(menu.children.size(), 9u);
    EXPECT_EQ(menu.children[0].label(), QStringLiteral("灵动岛已停用"));
    EXPECT_EQ(menu.children[2].label(), QStringLiteral("开启灵动岛"));
    // Switching the island off closed the card too.
    EXPECT_EQ(menu.children[3].label(), QStringLiteral("展开灵动岛"));
    EXPECT_FALSE(menu.children[3].enabled());

    // Quitting ends the helper normally and takes the item out of the tray.
    click(menu, QStringLiteral("退出 Quillmere"));
    int status = -1;
    // WNOHANG keeps waitUntil polling. Once it returns the pid, the helper has been reaped, and
    // helperExited keeps TearDown from waiting on it again.
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(helper, &status, WNOHANG) == helper; }, 20000))
        << "the helper did not quit";
    helperExited = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The entry is rebuilt from service plus itemPath, and it must leave the watcher's list once
    // the helper has gone.
    EXPECT_TRUE(waitUntil([&] {
        return !property(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                         QStringLiteral("RegisteredStatusNotifierItems"))
                    .toStringList()
                    .contains(service + itemPath);
    }));
}

TEST_F(StatusBarTray, IconFollowsThePanelsPalette) {
    ASSERT_NO_FATAL_FAILURE(findItem());

    // A bare X session has Qt's light default palette: the capsule is drawn black.
    const QImage light = iconAt22();
    ASSERT_FALSE(light.isNull()) << "no 22-pixel picture among the item's icons";
    EXPECT_TRUE(drawnIn(light, 0));

    // The line goes to the helper's standard input. The test then expects the icon to be redrawn
    // with white pixels.
    ASSERT_EQ(::write(helperInput, "dark\n", 5), 5);
    EXPECT_TRUE(waitUntil([&] { return drawnIn(iconAt22(), 255); })) << "the icon was not redrawn in white";
}

class StatusBarLateTray : public StatusBarTray {
protected:
    // Because this runs before SetUp, SetUp starts no watcher and passes the wait flag to the
    // helper.
    StatusBarLateTray() { trayFirst = false; }
};

TEST_F(StatusBarLateTray, APanelThatStartsAfterTheIslandGetsTheItem) {
    // As at a login: the island is up and has looked for a tray before the panel comes.
    ASSERT_TRUE(helperSaid("attached")) << "the helper did not come up";
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    ASSERT_NO_FATAL_FAILURE(findItem());
    EXPECT_EQ(toolTipTitle(), QStringLiteral("Quillmere 灵动岛控制中心"));
    menuPath = qvariant_cast<QDBusObjectPath>(itemProperty("Menu")).path();
    ASSERT_FALSE(menuPath.isEmpty());
    EXPECT_EQ(openMenu().labels().value(2), QStringLiteral("关闭灵动岛")) << "its menu works too";
    // Late registration must still leave exactly one item from the helper.
    EXPECT_EQ(helperItems().size(), 1);
}

class StatusBarLateXEmbedTray : public StatusBarTray {
protected:
    StatusBarLateXEmbedTray() {
        // No D-Bus watcher is started for this fixture, so a tray on the X display is the only one
        // the helper can reach.
        trayFirst = false;
        xembedTray = true;
    }
};

TEST_F(StatusBarLateXEmbedTray, AnXEmbedTrayThatStartsAfterTheIslandIsAskedToDockTheIcon) {
    ASSERT_TRUE(helperSaid("attached")) << "the helper did not come up";
    // The tray client runs on the helper's private display. The test waits for its "ready " line,
    // then for a "dock " line showing that a window asked to be docked.
    Environment environment({{"DISPLAY", xServer->display()}});
    LineProcess tray({QUILLMERE_X11_TEST_CLIENT, "tray"}, environment.get());
    ASSERT_TRUE(tray.lineStartingWith("ready "));
    EXPECT_TRUE(tray.lineStartingWith("dock ", 20000)) << "the icon never asked to be docked";
}

} // namespace
