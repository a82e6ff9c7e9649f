#pragma once

#include "Quillmere/Platform/FileActions.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace quillmere {

// Reveal through the file manager's `org.freedesktop.FileManager1` interface, or, where none
// answers, by opening the folder with `xdg-open`; sharing through KDE Connect's daemon, whose
// reachable paired devices are the share targets. Everything is asynchronous on the main thread.
class FreedesktopFileActions final : public QObject, public FileActions {
public:
    struct Options {
        // A file manager may be started by the bus for the call, which takes a while.
        int revealTimeoutMs = 10000;
        int shareTimeoutMs = 5000;
    };

    explicit FreedesktopFileActions(QDBusConnection sessionBus = QDBusConnection::sessionBus());
    FreedesktopFileActions(QDBusConnection sessionBus, Options options);

    // Calls go to another connection from now on (the bus died and came back).
    void rebind(QDBusConnection sessionBus) { bus_ = std::move(sessionBus); }

    void reveal(const std::string& path) override;
    void shareTargets(std::function<void(std::vector<ShareTarget>)> done) override;
    void share(const SharePayload& payload, const std::string& targetId,
               std::function<void(bool taken)> done) override;

    // The file:// URI of an absolute path, every byte outside the unreserved set and "/"
    // percent-encoded, so names that are not UTF-8 keep their bytes.
    static QString fileUri(const std::string& absolutePath);

private:
    void call(const QDBusMessage& message, int timeoutMs, std::function<void(const QDBusMessage&)> done);

    QDBusConnection bus_;
    Options options_;
};

} // namespace quillmere
