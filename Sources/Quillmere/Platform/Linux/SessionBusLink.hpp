#pragma once

#ifndef Q_MOC_RUN
#include "Quillmere/Platform/Scheduler.hpp"
#endif

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace quillmere {

// The program's own connection to the session bus, made again when the bus comes back after
// it died (a crashed or restarted dbus-daemon). Qt's default session connection cannot be
// revived once closed, so everything that should outlive the bus talks through this one.
// While there is no bus, a connection is tried with growing pauses through the scheduler.
class SessionBusLink final : public QObject {
    Q_OBJECT

public:
    // `address` nullopt: the session bus of the environment.
    explicit SessionBusLink(Scheduler& scheduler, std::optional<QString> address = std::nullopt);
    ~SessionBusLink() override;
    SessionBusLink(const SessionBusLink&) = delete;
    SessionBusLink& operator=(const SessionBusLink&) = delete;

    // The current connection; a closed one while the bus is away.
    QDBusConnection connection() const { return connection_; }
    bool isConnected() const { return connection_.isConnected(); }

    // The bus went away; the old connection is closed for good.
    std::function<void()> onLost;
    // A bus answers at the address again, on this new connection.
    std::function<void(QDBusConnection)> onRestored;

    // Longest pause between two tries while the bus is away.
    static constexpr double maxRetrySeconds = 8;

private slots:
    void disconnected();

private:
    bool connectNow();
    void scheduleRetry();

    Scheduler& scheduler_;
    std::optional<QString> address_;
    QDBusConnection connection_;
    int made_ = 0;
    double retrySeconds_ = 0;
    TaskHandle retry_;
};

} // namespace quillmere
