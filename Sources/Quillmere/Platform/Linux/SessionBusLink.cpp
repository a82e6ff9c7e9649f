#include "Quillmere/Platform/Linux/SessionBusLink.hpp"

#include <algorithm>

namespace quillmere {

namespace {

const QString kLocalPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString kLocalInterface = QStringLiteral("org.freedesktop.DBus.Local");
constexpr double kFirstRetrySeconds = 0.25;

} // namespace

SessionBusLink::SessionBusLink(Scheduler& scheduler, std::optional<QString> address)
    : scheduler_(scheduler), address_(std::move(address)), connection_(QString()) {
    connectNow();
}

SessionBusLink::~SessionBusLink() {
    retry_.cancel();
    if (connection_.isConnected()) {
        connection_.disconnect(QString(), kLocalPath, kLocalInterface, QStringLiteral("Disconnected"), this,
                               SLOT(disconnected()));
    }
    const QString name = connection_.name();
    connection_ = QDBusConnection(QString());
    if (!name.isEmpty()) {
        QDBusConnection::disconnectFromBus(name);
    }
}

bool SessionBusLink::connectNow() {
    // A fresh name each time: Qt hands back the old, closed connection under a name once used.
    const QString name = QStringLiteral("quillmere-session-%1").arg(++made_);
    QDBusConnection candidate = address_ ? QDBusConnection::connectToBus(*address_, name)
                                         : QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!candidate.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return false;
    }
    // The library tells every connection it has lost its bus with this local signal.
    candidate.connect(QString(), kLocalPath, kLocalInterface, QStringLiteral("Disconnected"), this,
                      SLOT(disconnected()));
    const QString old = connection_.name();
    connection_ = candidate;
    if (!old.isEmpty()) {
        QDBusConnection::disconnectFromBus(old);
    }
    retrySeconds_ = 0;
    return true;
}

void SessionBusLink::disconnected() {
    if (connection_.isConnected() || retry_.isPending()) {
        return; // an old connection's last word
    }
    if (onLost) {
        auto callback = onLost;
        callback();
    }
    scheduleRetry();
}

void SessionBusLink::scheduleRetry() {
    retrySeconds_ = retrySeconds_ == 0 ? kFirstRetrySeconds : std::min(retrySeconds_ * 2, maxRetrySeconds);
    retry_ = scheduler_.after(retrySeconds_, [this] {
        if (!connectNow()) {
            scheduleRetry();
            return;
        }
        if (onRestored) {
            auto callback = onRestored;
            callback(connection_);
        }
    });
}

} // namespace quillmere
