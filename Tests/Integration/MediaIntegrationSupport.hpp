#pragma once

// Peers for the media integration tests: an event-loop wait, a loopback HTTP server, the MPRIS
// test player process, and a lock that keeps tests sharing the session bus apart.

#include "../Quillmere/MediaTestSupport.hpp"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace quillmere::testing {

// Runs the event loop until `predicate` holds; false after `timeoutMs`.
template <typename Predicate> bool waitUntil(Predicate predicate, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline QByteArray encoded(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An HTTP/1.0 server on 127.0.0.1 that answers GET requests from a table of paths.
class LoopbackHttpServer {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        QByteArray extraHeaders; // "Location: /x\r\n" and the like
        bool sendLength = true;  // without it the body ends when the connection closes
        bool hold = false;       // answer only when released
    };

    LoopbackHttpServer() {
        // Sockets need the application's event loop from the start.
        ensureGuiApplication();
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool listening() const { return server_.isListening(); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }
    std::map<std::string, Route> routes;
    int hits(const std::string& path) const {
        const auto it = hits_.find(path);
        return it == hits_.end() ? 0 : it->second;
    }
    // Answers the held requests for `path`.
    void release(const std::string& path) {
        auto held = std::move(held_[path]);
        held_.erase(path);
        for (auto& socket : held) {
            if (socket) {
                Route route = routes[path];
                route.hold = false;
                answer(socket, route);
            }
        }
    }

private:
    void onData(QTcpSocket* socket) {
        auto& buffer = buffers_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) {
            return;
        }
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffers_.erase(socket);
        const std::string path = requestLine.size() >= 2 ? requestLine[1].toStdString() : "";
        ++hits_[path];
        const auto it = routes.find(path);
        if (it == routes.end()) {
            answer(socket, Route{.status = 404, .body = "not found"});
        } else if (it->second.hold) {
            held_[path].push_back(socket);
        } else {
            answer(socket, it->second);
        }
    }

    static void answer(QTcpSocket* socket, const Route& route) {
        QByteArray head = "HTTP/1.0 " + QByteArray::number(route.status) + " X\r\n";
        if (route.sendLength) {
            head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        }
        head += route.extraHeaders + "Connection: close\r\n\r\n";
        socket->write(head + route.body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
    std::map<std::string, std::vector<QPointer<QTcpSocket>>> held_;
    std::map<std::string, int> hits_;
};

// The MPRIS test player (Tests/Integration/mpris_test_player.py) as a child process.
class TestPlayer {
public:
    explicit TestPlayer(const QStringList& arguments) {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(
            QStringList{QStringLiteral(QUILLMERE_FIXTURES_DIR "/../Integration/mpris_test_player.py")} +
            arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) {
                output_.push_back(QJsonDocument::fromJson(process_.readLine()).object());
            }
        });
        process_.start();
    }
    ~TestPlayer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    TestPlayer(const TestPlayer&) = delete;
    TestPlayer& operator=(const TestPlayer&) = delete;

    // Until the player owns its bus name.
    bool waitReady() {
        return waitUntil([this] {
            return std::any_of(output_.begin(), output_.end(),
                               [](const QJsonObject& o) { return o.contains("ready"); });
        });
    }
    void command(const QJsonObject& request) {
        process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
    }
    // The arguments of the method calls that reached the player, by method.
    std::vector<QJsonArray> calls(const QString& method) const {
        std::vector<QJsonArray> found;
        for (const auto& o : output_) {
            if (o.value("call").toString() == method) {
                found.push_back(o.value("args").toArray());
            }
        }
        return found;
    }
    // Until the player has carried out a command of ours ({"done": name}).
    bool waitUntilDone(const QString& command) {
        return waitUntil([&] {
            return std::any_of(output_.begin(), output_.end(),
                               [&](const QJsonObject& o) { return o.value("done").toString() == command; });
        });
    }
    // The same without running the event loop, so what the player sends meanwhile piles up
    // unhandled, as it does in front of a busy program.
    bool blockUntilDone(const QString& command) {
        const auto done = [&] {
            return std::any_of(output_.begin(), output_.end(),
                               [&](const QJsonObject& o) { return o.value("done").toString() == command; });
        };
        for (int waits = 0; !done() && waits < 60; ++waits) {
            process_.waitForReadyRead(1000);
        }
        return done();
    }
    bool waitForCall(const QString& method, std::size_t count = 1) {
        return waitUntil([&] { return calls(method).size() >= count; });
    }
    void quit() {
        command({{"cmd", "quit"}});
        waitUntil([this] { return process_.state() == QProcess::NotRunning; });
    }

private:
    QProcess process_;
    std::vector<QJsonObject> output_;
};

// Tests that put players on the shared session bus take turns: every player is seen by every
// MPRIS client on the bus, so two such tests at once would see each other's.
class SessionBusTurn {
public:
    SessionBusTurn() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string path =
            std::string(runtime != nullptr ? runtime : "/tmp") + "/quillmere-mpris-tests.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX);
        }
    }
    ~SessionBusTurn() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    SessionBusTurn(const SessionBusTurn&) = delete;
    SessionBusTurn& operator=(const SessionBusTurn&) = delete;

private:
    int fd_ = -1;
};

} // namespace quillmere::testing
