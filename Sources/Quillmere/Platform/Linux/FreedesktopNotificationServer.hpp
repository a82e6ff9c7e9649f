#pragma once

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "Quillmere/Platform/NotificationServer.hpp"

#include <memory>
#include <set>
#endif

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QDBusServiceWatcher;

namespace quillmere {

// `org.freedesktop.Notifications` on the session bus (Desktop Notifications 1.2). The name is
// taken only while nobody else holds it; while another server does, its leaving is watched
// and the name taken then. Icons are resolved here (image data, image path, application icon,
// desktop entry), so the rest of the program only sees a picture.
class FreedesktopNotificationServer final : public QObject,
                                            public NotificationServer,
                                            protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";

    // `version` is what GetServerInformation reports.
    FreedesktopNotificationServer(QDBusConnection bus, QString version, QObject* parent = nullptr);
    ~FreedesktopNotificationServer() override;

    void setEnabled(bool enabled) override;
    void close(std::uint32_t id, NotificationCloseReason reason) override;
    void invokeAction(std::uint32_t id, const std::string& actionKey) override;
    // Serves on another connection from now on (the bus died and came back): the open
    // notifications end, and the name is taken on the new bus as the setting says.
    void rebind(QDBusConnection bus);

    // The picture a notification shows, in the order the senders' hints are preferred. Null
    // when none of them loads.
    static std::shared_ptr<const NotificationImage> resolveIcon(const QVariantMap& hints,
                                                                const QString& appIcon);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);
    void ActivationToken(uint id, const QString& activationToken);

private:
    void tryToServe();
    void release();
    void ownerChanged(const QString& newOwner);
    void lookUpOtherServer(const QString& owner);
    void report(NotificationServerStatus status);
    std::uint32_t nextID();

    QDBusConnection bus_;
    QString version_;
    bool enabled_ = false;
    bool serving_ = false;
    bool objectRegistered_ = false;
    std::uint32_t lastID_ = 0;
    std::uint64_t activations_ = 0;
    std::set<std::uint32_t> open_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    NotificationServerStatus status_;
};

} // namespace quillmere
