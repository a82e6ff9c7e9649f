#include "Quillmere/Platform/Linux/FreedesktopFileActions.hpp"

#include "Quillmere/Platform/Linux/DetachedProcess.hpp"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <tuple>

namespace fs = std::filesystem;

namespace quillmere {

namespace {

const QString kKdeConnectService = QStringLiteral("org.kde.kdeconnect");

// A device id becomes part of an object path, so only what a path element may hold is taken;
// anything else from the bus is not a device we can address.
bool validPathElement(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace

FreedesktopFileActions::FreedesktopFileActions(QDBusConnection sessionBus)
    : FreedesktopFileActions(std::move(sessionBus), Options{}) {}

FreedesktopFileActions::FreedesktopFileActions(QDBusConnection sessionBus, Options options)
    : bus_(std::move(sessionBus)), options_(options) {}

QString FreedesktopFileActions::fileUri(const std::string& absolutePath) {
    const QByteArray bytes(absolutePath.data(), static_cast<qsizetype>(absolutePath.size()));
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

void FreedesktopFileActions::reveal(const std::string& path) {
    if (path.empty()) {
        return;
    }
    std::error_code error;
    fs::path target = fs::absolute(fs::path(path), error).lexically_normal();
    if (error) {
        return;
    }
    if (!target.has_filename() && target.has_relative_path()) {
        target = target.parent_path(); // "dir/" names the folder itself
    }
    // A file that is still there is shown selected; one that vanished since it was put on the
    // shelf can only be shown by opening the folder it was in, if that is still there.
    QString method;
    fs::path shown;
    fs::path folder;
    if (fs::symlink_status(target, error).type() != fs::file_type::not_found && !error) {
        method = QStringLiteral("ShowItems");
        shown = target;
        folder = target.parent_path();
    } else if (fs::is_directory(target.parent_path(), error)) {
        method = QStringLiteral("ShowFolders");
        shown = target.parent_path();
        folder = shown;
    } else {
        return;
    }

    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    message << QStringList{fileUri(shown.string())} << QString();
    call(message, options_.revealTimeoutMs, [folder = folder.string()](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            startDetached({"xdg-open", folder});
        }
    });
}

void FreedesktopFileActions::shareTargets(std::function<void(std::vector<ShareTarget>)> done) {
    QDBusMessage names = QDBusMessage::createMethodCall(
        kKdeConnectService, QStringLiteral("/modules/kdeconnect"),
        QStringLiteral("org.kde.kdeconnect.daemon"), QStringLiteral("deviceNames"));
    // onlyReachable, onlyPaired: the daemon's defaults are not applied over the bus.
    names << true << true;
    call(names, options_.shareTimeoutMs, [done = std::move(done)](const QDBusMessage& reply) {
        std::vector<ShareTarget> targets;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("a{ss}")) {
            const auto map = qdbus_cast<QMap<QString, QString>>(reply.arguments().constFirst());
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (validPathElement(it.key())) {
                    const QString name = it.value().trimmed();
                    targets.push_back(
                        {it.key().toStdString(), (name.isEmpty() ? it.key() : name).toStdString()});
                }
            }
        }
        // By name, as a person looks for one; the id keeps equal names apart and in one order.
        std::sort(targets.begin(), targets.end(), [](const ShareTarget& a, const ShareTarget& b) {
            return std::tie(a.name, a.id) < std::tie(b.name, b.id);
        });
        done(std::move(targets));
    });
}

void FreedesktopFileActions::share(const SharePayload& payload, const std::string& targetId,
                                   std::function<void(bool)> done) {
    const QString device = QString::fromStdString(targetId);
    if (!validPathElement(device)) {
        // Answered like any other: later, from the event loop.
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    const bool file = payload.kind == SharePayload::Kind::file;
    QDBusMessage send = QDBusMessage::createMethodCall(
        kKdeConnectService,
        QStringLiteral("/modules/kdeconnect/devices/") + device + QStringLiteral("/share"),
        QStringLiteral("org.kde.kdeconnect.device.share"),
        file ? QStringLiteral("shareUrl") : QStringLiteral("shareText"));
    send << QString::fromStdString(payload.value);
    call(send, options_.shareTimeoutMs, [done = std::move(done)](const QDBusMessage& sent) {
        done(sent.type() == QDBusMessage::ReplyMessage);
    });
}

void FreedesktopFileActions::call(const QDBusMessage& message, int timeoutMs,
                                  std::function<void(const QDBusMessage&)> done) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, timeoutMs), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

} // namespace quillmere
