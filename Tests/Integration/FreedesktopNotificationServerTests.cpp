// The notification server on a private session bus, against real clients: notify-send, gdbus
// and a python application that reports every signal it sees.

#include "FreedesktopTestSupport.hpp"
#include "Quillmere/Platform/Linux/FreedesktopNotificationServer.hpp"
#include "Quillmere/Platform/Linux/SessionBusLink.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"

#include <QDBusConnectionInterface>
#include <QIcon>
#include <QImage>
#include <QProcessEnvironment>
#include <QUrl>
#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::testing;

namespace {

const QString kClientScript =
    QStringLiteral(QUILLMERE_FIXTURES_DIR "/../Integration/notification_test_client.py");

// A program run with the private bus as its session bus.
class BusProgram {
public:
    BusProgram(const PrivateBus& bus, const QString& program, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(bus.address()));
        process_.setProcessEnvironment(environment);
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine();
                text_ += QString::fromUtf8(line);
                const QJsonDocument json = QJsonDocument::fromJson(line);
                if (json.isObject()) {
                    output_.push_back(json.object());
                }
            }
        });
        process_.start();
    }
    ~BusProgram() { stop(); }
    BusProgram(const BusProgram&) = delete;
    BusProgram& operator=(const BusProgram&) = delete;

    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool finished() {
        return waitUntil([this] { return process_.state() == QProcess::NotRunning; });
    }
    void send(const QJsonObject& command) {
        process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
    }
    // The first output object holding `key`, once it came.
    std::optional<QJsonObject> await(const QString& key, std::size_t skip = 0) {
        std::optional<QJsonObject> found;
        waitUntil([&] {
            std::size_t seen = 0;
            for (const auto& o : output_) {
                if (o.contains(key) && seen++ == skip) {
                    found = o;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<QJsonArray> signalsNamed(const QString& name) const {
        std::vector<QJsonArray> found;
        for (const auto& o : output_) {
            if (o.value("signal").toString() == name) {
                found.push_back(o.value("args").toArray());
            }
        }
        return found;
    }
    // Where the first signal of this name came among everything printed.
    std::ptrdiff_t position(const QString& name) const {
        const auto found = std::find_if(output_.begin(), output_.end(), [&](const QJsonObject& o) {
            return o.value("signal").toString() == name;
        });
        return found - output_.begin();
    }
    bool waitForSignals(const QString& name, std::size_t count) {
        return waitUntil([&] { return signalsNamed(name).size() >= count; });
    }
    // Everything printed, the last line too when it did not end in a line break.
    QString text() { return text_ + QString::fromUtf8(process_.readAllStandardOutput()); }

private:
    QProcess process_;
    std::vector<QJsonObject> output_;
    QString text_;
};

class NotificationServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("dbus-daemon", "notify-send", "gdbus");
        ASSERT_TRUE(ensureGuiApplication());
        session.emplace(dir.path(), "session");
        ASSERT_TRUE(session->connected()) << "the private bus did not start";
    }

    // A server on the private bus that collects what it receives.
    std::unique_ptr<FreedesktopNotificationServer> serve() {
        auto server =
            std::make_unique<FreedesktopNotificationServer>(session->connection(), QStringLiteral("0.1"));
        server->onNotify = [this](const DesktopNotification& n) { received.push_back(n); };
        server->onWithdrawn = [this](std::uint32_t id) { withdrawn.push_back(id); };
        server->onStatusChanged = [this](const NotificationServerStatus& s) { statuses.push_back(s); };
        server->setEnabled(true);
        return server;
    }
    std::unique_ptr<BusProgram> client() {
        auto program = std::make_unique<BusProgram>(*session, QStringLiteral("/usr/bin/python3"),
                                                    QStringList{kClientScript, QStringLiteral("client"),
                                                                QStringLiteral("--bus"),
                                                                QString::fromStdString(session->address())});
        EXPECT_TRUE(program->await(QStringLiteral("ready"))) << "the python client did not start";
        return program;
    }
    bool receivedCount(std::size_t count) {
        return waitUntil([&] { return received.size() >= count; });
    }
    NotificationServerStatus::State state() const {
        return statuses.empty() ? NotificationServerStatus::State::off : statuses.back().state;
    }
    bool nameOwned() const {
        return session->connection()
            .interface()
            ->isServiceRegistered(QString::fromLatin1(FreedesktopNotificationServer::serviceName))
            .value();
    }

    TemporaryDirectory dir{"quillmere-notifications"};
    std::optional<PrivateBus> session;
    std::vector<DesktopNotification> received;
    std::vector<std::uint32_t> withdrawn;
    std::vector<NotificationServerStatus> statuses;
};

} // namespace

TEST_F(NotificationServerTest, NotifySendArrivesWithEveryFieldAndIdsFromOne) {
    auto server = serve();
    ASSERT_EQ(state(), NotificationServerStatus::State::serving);
    BusProgram first(*session, QStringLiteral("notify-send"),
                     {QStringLiteral("-a"), QStringLiteral("Editor"), QStringLiteral("-i"),
                      QStringLiteral("document-save"), QStringLiteral("-u"), QStringLiteral("critical"),
                      QStringLiteral("-t"), QStringLiteral("3000"), QStringLiteral("-h"),
                      QStringLiteral("string:sound-name:message-new-instant"), QStringLiteral("已保存"),
                      QStringLiteral("report.pdf 已保存到 <b>文档</b>")});
    ASSERT_TRUE(first.finished());
    BusProgram second(*session, QStringLiteral("notify-send"),
                      {QStringLiteral("-u"), QStringLiteral("low"), QStringLiteral("-t"),
                       QStringLiteral("2500"), QStringLiteral("-e"), QStringLiteral("-i"),
                       QStringLiteral("/no/such/picture.png"), QStringLiteral("第二条")});
    ASSERT_TRUE(second.finished());
    ASSERT_TRUE(receivedCount(2));

    const DesktopNotification& n = received[0];
    EXPECT_EQ(n.id, 1u);
    EXPECT_EQ(n.appName, "Editor");
    EXPECT_EQ(n.summary, "已保存");
    EXPECT_EQ(n.body, (std::vector<NotificationTextRun>{{"report.pdf 已保存到 "}, {"文档", true}}));
    EXPECT_EQ(n.urgency, NotificationUrgency::critical);
    EXPECT_EQ(n.duration, std::nullopt) << "critical waits for the user";
    EXPECT_EQ(n.soundName, "message-new-instant");
    EXPECT_EQ(n.iconName, "document-save");
    if (QIcon::hasThemeIcon(QStringLiteral("document-save")) ||
        QIcon::hasThemeIcon(QStringLiteral("document-save-symbolic"))) {
        EXPECT_NE(n.image, nullptr) << "the theme's document-save icon";
    }

    EXPECT_EQ(received[1].id, 2u);
    EXPECT_EQ(received[1].urgency, NotificationUrgency::low);
    EXPECT_EQ(received[1].duration, 2.5);
    EXPECT_TRUE(received[1].isTransient);
    EXPECT_EQ(received[1].image, nullptr) << "a picture that is not there is no icon";

    // A picture file named by URL, larger than an icon: scaled down to icon size.
    QImage picture(300, 150, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = QString::fromStdString((dir.path() / "图片.png").string());
    ASSERT_TRUE(picture.save(path));
    BusProgram third(*session, QStringLiteral("notify-send"),
                     {QStringLiteral("-i"), QUrl::fromLocalFile(path).toString(), QStringLiteral("第三条")});
    ASSERT_TRUE(third.finished());
    ASSERT_TRUE(receivedCount(3));
    ASSERT_NE(received[2].image, nullptr);
    EXPECT_EQ(received[2].image->width, 96);
    EXPECT_EQ(received[2].image->height, 48);
}

TEST_F(NotificationServerTest, NotifySendPrintsTheActionChosenOnTheIsland) {
    auto server = serve();
    BusProgram sender(*session, QStringLiteral("notify-send"),
                      {QStringLiteral("--action=open=打开"), QStringLiteral("--action=later=稍后"),
                       QStringLiteral("--wait"), QStringLiteral("下载完成"), QStringLiteral("report.pdf")});
    ASSERT_TRUE(receivedCount(1));
    ASSERT_EQ(received[0].actions, (std::vector<NotificationAction>{{"open", "打开"}, {"later", "稍后"}}));
    server->invokeAction(received[0].id, "open");
    server->close(received[0].id, NotificationCloseReason::dismissed);
    ASSERT_TRUE(sender.finished()) << "notify-send --wait ends once it is closed";
    EXPECT_EQ(sender.text().trimmed(), QStringLiteral("open"));
}

TEST_F(NotificationServerTest, APythonClientSeesEverySignalAndReason) {
    auto server = serve();
    auto app = client();
    for (const char* summary : {"expires", "dismissed", "answered", "withdrawn"}) {
        app->send(
            {{"notify", QJsonObject{{"summary", summary}, {"actions", QJsonArray{"default", "打开"}}}}});
    }
    ASSERT_TRUE(receivedCount(4));
    const std::uint32_t a = received[0].id;
    const std::uint32_t b = received[1].id;
    const std::uint32_t c = received[2].id;
    const std::uint32_t d = received[3].id;
    server->close(a, NotificationCloseReason::expired);
    server->close(b, NotificationCloseReason::dismissed);
    server->invokeAction(c, "default");
    server->close(c, NotificationCloseReason::dismissed);
    app->send({{"close", static_cast<int>(d)}});
    ASSERT_TRUE(app->waitForSignals(QStringLiteral("NotificationClosed"), 4));
    EXPECT_EQ(app->signalsNamed(QStringLiteral("NotificationClosed")),
              (std::vector<QJsonArray>{{int(a), 1}, {int(b), 2}, {int(c), 2}, {int(d), 3}}));
    EXPECT_EQ(app->signalsNamed(QStringLiteral("ActionInvoked")),
              (std::vector<QJsonArray>{{int(c), "default"}}));
    const auto tokens = app->signalsNamed(QStringLiteral("ActivationToken"));
    ASSERT_EQ(tokens.size(), 1u) << "a token comes with the action";
    EXPECT_EQ(tokens[0].at(0).toInt(), int(c));
    EXPECT_TRUE(tokens[0].at(1).toString().startsWith(QStringLiteral("quillmere-")));
    EXPECT_LT(app->position(QStringLiteral("ActivationToken")),
              app->position(QStringLiteral("ActionInvoked")))
        << "the token comes first, so the sender has it when it acts";
    EXPECT_EQ(withdrawn, std::vector<std::uint32_t>{d}) << "only the sender's own close is a withdrawal";

    // Closed ones are gone: no second signal, no action, and a replacement gets a new id.
    server->close(a, NotificationCloseReason::expired);
    server->invokeAction(b, "default");
    app->send({{"close", static_cast<int>(a)}});
    ASSERT_TRUE(app->await(QStringLiteral("closed-call"), 1));
    app->send({{"notify", QJsonObject{{"summary", "again"}, {"replaces", static_cast<int>(a)}}}});
    ASSERT_TRUE(receivedCount(5));
    EXPECT_NE(received[4].id, a);
    app->send(
        {{"notify", QJsonObject{{"summary", "in place"}, {"replaces", static_cast<int>(received[4].id)}}}});
    ASSERT_TRUE(receivedCount(6));
    EXPECT_EQ(received[5].id, received[4].id) << "an open one is replaced in place";
    EXPECT_EQ(app->signalsNamed(QStringLiteral("NotificationClosed")).size(), 4u);
    EXPECT_TRUE(app->signalsNamed(QStringLiteral("ActionInvoked")).size() == 1);

    app->send({{"capabilities", true}});
    app->send({{"info", true}});
    const auto capabilities = app->await(QStringLiteral("capabilities"));
    const auto info = app->await(QStringLiteral("info"));
    ASSERT_TRUE(capabilities && info);
    EXPECT_EQ(capabilities->value("capabilities").toArray(),
              (QJsonArray{"body", "body-markup", "actions", "icon-static", "persistence", "sound"}));
    EXPECT_EQ(info->value("info").toArray(), (QJsonArray{"Quillmere", "The Quillmere team", "0.1", "1.2"}));
}

TEST_F(NotificationServerTest, GdbusReplacesAndClosesByCall) {
    auto server = serve();
    const auto call = [&](const QStringList& arguments) {
        BusProgram gdbus(
            *session, QStringLiteral("gdbus"),
            QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("--object-path"),
                        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("--method"),
                        // "--" ends the options, so a timeout of -1 is an argument.
                        arguments.first(), QStringLiteral("--")} +
                arguments.mid(1));
        EXPECT_TRUE(gdbus.finished());
        return gdbus.text().trimmed();
    };
    const QStringList notify{QStringLiteral("org.freedesktop.Notifications.Notify"),
                             QStringLiteral("终端"),
                             QStringLiteral("0"),
                             QStringLiteral(""),
                             QStringLiteral("构建完成"),
                             QStringLiteral("0 个错误"),
                             QStringLiteral("[]"),
                             QStringLiteral("{'urgency': <byte 2>}"),
                             QStringLiteral("-1")};
    EXPECT_EQ(call(notify), QStringLiteral("(uint32 1,)"));
    QStringList replace = notify;
    replace[2] = QStringLiteral("1");
    replace[4] = QStringLiteral("构建完成（第二次）");
    EXPECT_EQ(call(replace), QStringLiteral("(uint32 1,)"));
    ASSERT_TRUE(receivedCount(2));
    EXPECT_EQ(received[1].summary, "构建完成（第二次）");
    EXPECT_EQ(received[1].urgency, NotificationUrgency::critical);
    EXPECT_EQ(call({QStringLiteral("org.freedesktop.Notifications.CloseNotification"), QStringLiteral("1")}),
              QStringLiteral("()"));
    ASSERT_TRUE(waitUntil([&] { return !withdrawn.empty(); }));
    EXPECT_EQ(withdrawn, std::vector<std::uint32_t>{1});
}

TEST_F(NotificationServerTest, HostileInputIsBoundedAndNeverBreaksTheServer) {
    auto server = serve();
    auto app = client();
    const QString megabyte(1 << 20, QLatin1Char('x'));
    const QJsonObject cases[] = {
        {{"summary", "1 MB body"}, {"body", megabyte}},
        {{"summary", "broken markup"},
         {"body", "<b>bold <i>both</b> <a href='x'>link</a> < 3 &bogus; <img src='/etc/passwd'/>"}},
        {{"summary", "short image"}, {"image", QJsonArray{64, 64, 256, true, 8, 4, 100}}},
        {{"summary", "image of another type"}, {"bad-image", true}},
        {{"summary", "negative timeout"}, {"timeout", -5000}},
        {{"summary", "huge timeout"}, {"timeout", 2147483647}},
        {{"summary", "urgency as text"},
         {"hints", QJsonObject{{"urgency", "critical"}, {"transient", "yes"}}}},
        {{"summary", "odd action list"}, {"actions", QJsonArray{"default", "打开", "dangling"}}},
        {{"summary", "good image"}, {"image", QJsonArray{2, 2, 8, true, 8, 4, 16}}},
    };
    for (const QJsonObject& c : cases) {
        app->send({{"notify", c}});
    }
    ASSERT_TRUE(receivedCount(std::size(cases)));
    EXPECT_LE(plainText(received[0].body).size(), notificationBodyMaxBytes);
    EXPECT_EQ(plainText(received[1].body), "bold both link < 3 &bogus; ");
    EXPECT_EQ(received[2].image, nullptr);
    EXPECT_EQ(received[3].image, nullptr);
    EXPECT_EQ(received[4].duration, 5.0);
    EXPECT_EQ(received[5].duration, 2147483.647);
    EXPECT_EQ(received[6].urgency, NotificationUrgency::normal);
    EXPECT_FALSE(received[6].isTransient);
    EXPECT_EQ(received[7].actions, (std::vector<NotificationAction>{{"default", "打开"}}));
    ASSERT_NE(received[8].image, nullptr);
    EXPECT_EQ(received[8].image->width, 2);

    // A client that is gone before its action: the answer goes out to nobody and the server
    // carries on.
    const std::uint32_t orphan = received[7].id;
    app->stop();
    server->invokeAction(orphan, "default");
    server->close(orphan, NotificationCloseReason::dismissed);
    auto next = client();
    next->send({{"notify", QJsonObject{{"summary", "still here"}}}});
    ASSERT_TRUE(next->await(QStringLiteral("id")));
}

TEST_F(NotificationServerTest, TakesTheNameOnlyWhenFreeAndGivesItBack) {
    BusProgram other(*session, QStringLiteral("/usr/bin/python3"),
                     {kClientScript, QStringLiteral("server"), QStringLiteral("--bus"),
                      QString::fromStdString(session->address()), QStringLiteral("--name"),
                      QStringLiteral("mako")});
    ASSERT_TRUE(other.await(QStringLiteral("ready")));
    auto server = serve();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(state(), NotificationServerStatus::State::otherServer);
    ASSERT_TRUE(waitUntil([&] { return statuses.back().otherServer == "mako"; }))
        << "the other server is named as it names itself";

    // A notification meanwhile goes to the other server, not to us.
    BusProgram sender(*session, QStringLiteral("notify-send"), {QStringLiteral("给别人")});
    sender.finished();
    EXPECT_TRUE(received.empty());

    other.stop();
    ASSERT_TRUE(waitUntil([&] { return state() == NotificationServerStatus::State::serving; }))
        << "the name is taken once the other server leaves";
    EXPECT_TRUE(nameOwned());

    server->setEnabled(false);
    EXPECT_EQ(state(), NotificationServerStatus::State::off);
    EXPECT_FALSE(nameOwned()) << "switched off, the name is free for others";
    server->setEnabled(true);
    EXPECT_EQ(state(), NotificationServerStatus::State::serving);
    server.reset();
    EXPECT_FALSE(nameOwned()) << "quitting gives it back";
}

TEST_F(NotificationServerTest, ABusThatDiesIsNoticedAndTheNameTakenAgainWhenABusReturns) {
    ManualScheduler scheduler;
    SessionBusLink link(scheduler, QString::fromStdString(session->address()));
    ASSERT_TRUE(link.isConnected());
    FreedesktopNotificationServer server(link.connection(), QStringLiteral("0.1"));
    server.onNotify = [this](const DesktopNotification& n) { received.push_back(n); };
    server.onStatusChanged = [this](const NotificationServerStatus& s) { statuses.push_back(s); };
    server.setEnabled(true);
    ASSERT_EQ(state(), NotificationServerStatus::State::serving);
    int lost = 0;
    int restored = 0;
    link.onLost = [&] {
        ++lost;
        server.rebind(link.connection());
    };
    link.onRestored = [&](QDBusConnection connection) {
        ++restored;
        server.rebind(std::move(connection));
    };

    session.reset();
    ASSERT_TRUE(waitUntil([&] { return lost == 1; })) << "the bus's death went unnoticed";
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(state(), NotificationServerStatus::State::unavailable);
    scheduler.advance(10 * SessionBusLink::maxRetrySeconds);
    EXPECT_EQ(restored, 0) << "no bus, nothing to connect to";

    session.emplace(dir.path(), "session");
    ASSERT_TRUE(session->connected());
    scheduler.advance(SessionBusLink::maxRetrySeconds);
    ASSERT_EQ(restored, 1);
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(state(), NotificationServerStatus::State::serving);
    EXPECT_TRUE(nameOwned());
    BusProgram sender(*session, QStringLiteral("notify-send"), {QStringLiteral("回来了")});
    ASSERT_TRUE(receivedCount(1)) << "a notification on the new bus arrives";
    EXPECT_EQ(received.back().summary, "回来了");
    EXPECT_EQ(lost, 1);
}
