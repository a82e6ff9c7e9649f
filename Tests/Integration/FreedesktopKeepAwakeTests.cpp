// Keep-awake against stand-ins for the screen saver on a private session bus and for logind on
// a private "system" bus, both buses of the test's own.

#include "FreedesktopTestSupport.hpp"
#include "Quillmere/Platform/Linux/FreedesktopKeepAwake.hpp"
#include "X11TestSupport.hpp"

#include <QTimer>
#include <gtest/gtest.h>
#include <xcb/screensaver.h>

using namespace quillmere;
using namespace quillmere::testing;

namespace {

const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kLogind = QStringLiteral("org.freedesktop.login1");

// An inhibition's answer, waited for with a deadline; nothing also when none came.
std::optional<std::uint32_t> inhibitNow(FreedesktopKeepAwake& awake, const std::string& reason) {
    std::optional<std::optional<std::uint32_t>> answer;
    awake.inhibit(reason, [&](std::optional<std::uint32_t> id) { answer = id; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); })) << "no answer";
    return answer.value_or(std::nullopt);
}

class FreedesktopKeepAwakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("dbus-daemon");
        ASSERT_TRUE(ensureGuiApplication());
        ASSERT_FALSE(dir.path().empty());
        session.emplace(dir.path(), "session");
        system.emplace(dir.path(), "system");
        ASSERT_TRUE(session->connected() && system->connected()) << "the private buses did not start";
    }

    std::unique_ptr<DesktopServices> start(PrivateBus& bus, const QStringList& arguments) {
        auto services = std::make_unique<DesktopServices>(bus, arguments);
        EXPECT_TRUE(services->ready()) << "the stand-in services did not start";
        return services;
    }

    TemporaryDirectory dir{"quillmere-keepawake"};
    std::optional<PrivateBus> session;
    std::optional<PrivateBus> system;
};

TEST_F(FreedesktopKeepAwakeTest, TheScreenSaversCookieIsTheIdAtEitherOfItsPaths) {
    for (const QString& path :
         {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")}) {
        SCOPED_TRACE(path.toStdString());
        auto screenSaver = start(*session, {"--screensaver", path});
        auto logind = start(*system, {"--logind"});
        {
            FreedesktopKeepAwake awake(session->connection(), system->connection());
            EXPECT_EQ(inhibitNow(awake, "Timer running"), 7001u);
            EXPECT_EQ(inhibitNow(awake, "显示常亮"), 7002u);
            ASSERT_TRUE(screenSaver->waitForCall("Inhibit", 2));
            ASSERT_EQ(screenSaver->calls("Inhibit").back().value("path").toString(), path);
            const auto inhibits = screenSaver->arguments("Inhibit");
            ASSERT_EQ(inhibits.size(), 2u) << "one call at the path that answers";
            EXPECT_EQ(inhibits[0], (QJsonArray{"Quillmere", "Timer running"}));
            EXPECT_EQ(inhibits[1], (QJsonArray{"Quillmere", "显示常亮"}));

            awake.release(7001);
            awake.release(7001);
            awake.release(4242);
            ASSERT_TRUE(screenSaver->ping(session->connection(), kScreenSaver));
            EXPECT_EQ(screenSaver->arguments("UnInhibit"), std::vector<QJsonArray>{QJsonArray{7001}})
                << "an id given back twice, or never handed out, reaches nobody";
        }
        // What is still held is given back when the keep-awake goes.
        ASSERT_TRUE(screenSaver->waitForCall("UnInhibit", 2));
        EXPECT_EQ(screenSaver->arguments("UnInhibit").back().at(0).toInt(), 7002);
        EXPECT_TRUE(logind->calls("Inhibit").empty());
    }
}

TEST_F(FreedesktopKeepAwakeTest, WithoutAnAnsweringScreenSaverLogindsLockIsHeldAsADescriptor) {
    // No screen saver at all, one that refuses, and one that never answers.
    const std::vector<QStringList> screenSavers = {
        {},
        {"--screensaver", "/org/freedesktop/ScreenSaver", "--screensaver-mode", "refuse"},
        {"--screensaver", "/org/freedesktop/ScreenSaver", "--screensaver-mode", "hang"},
    };
    for (const auto& arguments : screenSavers) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        std::unique_ptr<DesktopServices> screenSaver;
        if (!arguments.isEmpty()) {
            screenSaver = start(*session, arguments);
        }
        auto logind = start(*system, {"--logind"});
        {
            FreedesktopKeepAwake awake(session->connection(), system->connection());
            // The bus's own limit is 25 s; a hung screen saver must cost about one second, and
            // the main thread goes on meanwhile: the answer comes after a task posted before.
            bool answered = false;
            bool otherWorkRan = false;
            std::optional<std::uint32_t> first;
            QTimer::singleShot(0, [&] { otherWorkRan = true; });
            awake.inhibit("Timer running", [&](std::optional<std::uint32_t> id) {
                EXPECT_TRUE(otherWorkRan) << "the main thread was held up";
                answered = true;
                first = id;
            });
            EXPECT_FALSE(answered) << "no peer answers within the call";
            ASSERT_TRUE(waitUntil([&] { return answered; }, 10000));
            const auto second = inhibitNow(awake, "Download");
            ASSERT_TRUE(first && second);
            EXPECT_NE(*first, 0u);
            EXPECT_NE(*first, *second);
            ASSERT_TRUE(logind->waitForCall("Inhibit", 2));
            EXPECT_EQ(logind->arguments("Inhibit"),
                      (std::vector<QJsonArray>{QJsonArray{"idle", "Quillmere", "Timer running", "block"},
                                               QJsonArray{"idle", "Quillmere", "Download", "block"}}));
            EXPECT_EQ(logind->ping(system->connection(), kLogind), (std::vector<int>{1, 2}))
                << "both locks stay held while the descriptors are ours";

            awake.release(*first);
            awake.release(*first);
            EXPECT_EQ(logind->ping(system->connection(), kLogind), (std::vector<int>{2}));
        }
        EXPECT_EQ(logind->ping(system->connection(), kLogind), (std::vector<int>{}))
            << "the destructor closes what is still held";
    }
}

TEST_F(FreedesktopKeepAwakeTest, WhileAnythingIsHeldTheXServersOwnBlankingIsSuspended) {
    QUILLMERE_REQUIRE_PROGRAMS("Xvfb");
    PrivateXServer server("640x480x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    X11TestConnection x(server.display());
    ASSERT_TRUE(x.connected());
    // Whether the X server's screen saver has blanked the screen now, and how long no input
    // has come.
    const auto info = [&] {
        return XcbReply<xcb_screensaver_query_info_reply_t>(xcb_screensaver_query_info_reply(
            x.get(), xcb_screensaver_query_info(x.get(), x.root()), nullptr));
    };
    const auto blanked = [&] {
        const auto reply = info();
        return reply && reply->state == XCB_SCREENSAVER_STATE_ON;
    };
    // The session has no screen saver service of its own: logind's lock alone keeps nothing
    // from blanking the X screen, which the server does after 1 s without input here.
    auto logind = start(*system, {"--logind"});
    FreedesktopKeepAwake awake(session->connection(), system->connection(), 1000, server.display());
    xcb_set_screen_saver(x.get(), 1, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
    const auto first = inhibitNow(awake, "Timer running");
    ASSERT_TRUE(first);
    EXPECT_TRUE(awake.isSuspendingX());
    xcb_force_screen_saver(x.get(), XCB_SCREEN_SAVER_RESET);
    ASSERT_TRUE(waitUntil([&] {
        const auto reply = info();
        return reply && reply->ms_since_user_input > 1500;
    })) << "the server does not count idle time";
    EXPECT_FALSE(blanked()) << "keep-awake left the X server to blank the screen";
    const auto second = inhibitNow(awake, "Download");
    ASSERT_TRUE(second);
    awake.release(*first);
    EXPECT_TRUE(awake.isSuspendingX()) << "the second hold still counts";
    awake.release(*second);
    EXPECT_FALSE(awake.isSuspendingX());
    EXPECT_TRUE(waitUntil(blanked)) << "blanking comes back once nothing is held";
}

TEST_F(FreedesktopKeepAwakeTest, WithNeitherPeerNothingIsHeldAndReleaseIsHarmless) {
    FreedesktopKeepAwake awake(session->connection(), system->connection());
    EXPECT_EQ(inhibitNow(awake, "Timer running"), std::nullopt);
    awake.release(1);

    // Buses that are not there at all.
    FreedesktopKeepAwake unconnected(QDBusConnection(QStringLiteral("quillmere-no-such-bus")),
                                     QDBusConnection(QStringLiteral("quillmere-no-such-bus")));
    EXPECT_EQ(inhibitNow(unconnected, "Timer running"), std::nullopt);
}

} // namespace
