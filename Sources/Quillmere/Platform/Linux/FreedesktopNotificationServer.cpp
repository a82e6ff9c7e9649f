/*
 * Serves desktop notifications on a D-Bus connection and hands them to the rest of the program
 * through callbacks. setEnabled registers this object, tries once to claim the notification
 * service name without queueing or allowing replacement, and keeps a service watcher so that later
 * owner changes either retry the claim or report another server. A second server is asked for its
 * name in the background and reported under it. Notify turns each message into a size-bounded
 * DesktopNotification, records its id in open_, and passes it to onNotify from the event loop
 * after the reply. close, CloseNotification and invokeAction answer senders with signals for ids
 * that are still open, and release closes every open id.
 */
#include "Quillmere/Platform/Linux/FreedesktopNotificationServer.hpp"

#include "Quillmere/Platform/Linux/DesktopApplications.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QUrl>
#include <cstring>

namespace quillmere {

namespace {

// Every image produced here is bounded by the same side length, whether it is decoded, taken from
// a theme or scaled.
constexpr int iconSize = NotificationImage::maxSide;

// A null image gives nullptr, so callers can chain fallbacks; larger images shrink with aspect
// kept (if iconSize were 48, a 96×32 picture would become 48×16), and rows are copied one by one
// into a tightly packed width×height×4 RGBA buffer.
std::shared_ptr<const NotificationImage> fromQImage(QImage image) {
    if (image.isNull()) {
        return nullptr;
    }
    if (image.width() > iconSize || image.height() > iconSize) {
        image = image.scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    image = image.convertToFormat(QImage::Format_RGBA8888);
    auto result = std::make_shared<NotificationImage>();
    result->width = image.width();
    result->height = image.height();
    result->rgba.resize(static_cast<std::size_t>(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(result->rgba.data() + static_cast<std::size_t>(y) * image.width() * 4,
                    image.constScanLine(y), static_cast<std::size_t>(image.width()) * 4);
    }
    return result;
}

// A picture file, read at icon size; the reader's own allocation limit guards against bombs.
QImage readPicture(const QString& path) {
    // A relative path gives an empty image, which fromQImage then turns into nullptr.
    if (!QDir::isAbsolutePath(path)) {
        return {};
    }
    QImageReader reader(path);
    // The size comes from the header before decoding; when it is unknown, the picture is read at
    // full size and fromQImage scales it afterwards.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > iconSize || size.height() > iconSize)) {
        reader.setScaledSize(size.scaled(iconSize, iconSize, Qt::KeepAspectRatio));
    }
    return reader.read();
}

// A file URL or absolute path as a path; anything else (another scheme, a name) as nothing.
std::optional<QString> localPath(const QString& text) {
    // Only URLs that QUrl reports as local become paths; other file URLs give nothing.
    if (text.startsWith(QStringLiteral("file://"))) {
        const QUrl url(text);
        return url.isLocalFile() ? std::optional(url.toLocalFile()) : std::nullopt;
    }
    // Plain text counts only as an absolute path; a bare name gives nullopt, and the caller treats
    // it as an icon theme name.
    return QDir::isAbsolutePath(text) ? std::optional(text) : std::nullopt;
}

// A name of the icon theme. Symbolic icons are drawn for light backgrounds; on the black
// island they are turned white.
QImage themeIcon(const QString& name) {
    // A slash cannot be part of a theme name, so such text is not looked up.
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        return {};
    }
    // The plain name is tried before its symbolic variant, so a coloured icon wins when both
    // exist.
    for (const QString& candidate : QStringList{name, name + QStringLiteral("-symbolic")}) {
        const QIcon icon = QIcon::fromTheme(candidate);
        if (icon.isNull()) {
            continue;
        }
        QImage image = icon.pixmap(iconSize, iconSize).toImage();
        if (image.isNull()) {
            continue;
        }
        // Each pixel keeps its alpha and gets white RGB; ARGB32 is used so each scanline can be
        // read as QRgb values.
        if (candidate.endsWith(QStringLiteral("-symbolic"))) {
            image = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    line[x] = qRgba(255, 255, 255, qAlpha(line[x]));
                }
            }
        }
        return image;
    }
    // When the theme has neither name, the loader for installed applications is asked with the
    // current theme.
    const std::string plain = name.toStdString();
    return DesktopApplications::loadIcon(plain, iconSize, DesktopApplications::currentIconTheme());
}

std::shared_ptr<const NotificationImage> imageData(const QVariant& value) {
    // Raw image data arrives as a D-Bus structure; any plain value is rejected here.
    if (value.userType() != qMetaTypeId<QDBusArgument>()) {
        return nullptr;
    }
    const auto argument = value.value<QDBusArgument>();
    // Reading a struct of other types would abort halfway; its signature is checked first.
    if (argument.currentType() != QDBusArgument::StructureType ||
        argument.currentSignature() != QStringLiteral("(iiibiiay)")) {
        return nullptr;
    }
    int width = 0;
    int height = 0;
    int rowstride = 0;
    bool hasAlpha = false;
    int bitsPerSample = 0;
    int channels = 0;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> rowstride >> hasAlpha >> bitsPerSample >> channels >> bytes;
    argument.endStructure();
    // The fields are handed on unchanged; fromImageData decides whether they describe a usable
    // image.
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    return NotificationImage::fromImageData(width, height, rowstride, hasAlpha, bitsPerSample, channels,
                                            data);
}

bool boolHint(const QVariantMap& hints, const char* key) {
    const QVariant value = hints.value(QLatin1String(key));
    // Only a real boolean true counts; the string "true" or the integer 1 gives false.
    return value.userType() == QMetaType::Bool && value.toBool();
}

// The first listed key holding a string wins, even if a later key holds one too.
QString stringHint(const QVariantMap& hints, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QVariant value = hints.value(QLatin1String(key));
        if (value.userType() == QMetaType::QString) {
            return value.toString();
        }
    }
    return {};
}

NotificationUrgency urgencyHint(const QVariantMap& hints) {
    bool ok = false;
    const QVariant value = hints.value(QStringLiteral("urgency"));
    // A missing hint or a structure leaves ok false and gives normal; a number maps as 0 → low, 1
    // → normal, 2 or 5 → critical.
    const int level =
        value.isValid() && value.userType() != qMetaTypeId<QDBusArgument>() ? value.toInt(&ok) : 1;
    if (!ok) {
        return NotificationUrgency::normal;
    }
    return level <= 0   ? NotificationUrgency::low
           : level >= 2 ? NotificationUrgency::critical
                        : NotificationUrgency::normal;
}

// Cuts to at most maxBytes without splitting a UTF-8 sequence. For "aé€" with maxBytes 4, byte 4
// is a continuation byte of €, so end steps back to 3 and "aé" remains.
std::string cut(const QString& text, std::size_t maxBytes) {
    std::string utf8 = text.toStdString();
    if (utf8.size() > maxBytes) {
        std::size_t end = maxBytes;
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
            --end;
        }
        utf8.resize(end);
    }
    return utf8;
}

} // namespace

// The fallback theme is changed for the whole process, and only when it is still hicolor.
FreedesktopNotificationServer::FreedesktopNotificationServer(QDBusConnection bus, QString version,
                                                             QObject* parent)
    : QObject(parent), bus_(std::move(bus)), version_(std::move(version)) {
    // Without a desktop theme Qt looks only in hicolor, which holds few of the names senders use.
    if (QIcon::fallbackThemeName() == QStringLiteral("hicolor") &&
        QDir(QStringLiteral("/usr/share/icons/Adwaita")).exists()) {
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    }
}

// Releases the name, closes any open notifications and reports off before the object goes away.
FreedesktopNotificationServer::~FreedesktopNotificationServer() {
    setEnabled(false);
}

// The order is image data, then the image-path hint, then appIcon, then the desktop entry's
// application icon; the first that yields an image is used.
std::shared_ptr<const NotificationImage> FreedesktopNotificationServer::resolveIcon(const QVariantMap& hints,
                                                                                    const QString& appIcon) {
    for (const char* key : {"image-data", "image_data", "icon_data"}) {
        if (auto image = imageData(hints.value(QLatin1String(key)))) {
            return image;
        }
    }
    // A file URL or absolute path is read as a picture; anything else is an icon theme's name.
    const auto pictureOrIcon = [](const QString& name) -> std::shared_ptr<const NotificationImage> {
        if (name.isEmpty()) {
            return {};
        }
        const auto path = localPath(name);
        return fromQImage(path ? readPicture(*path) : themeIcon(name));
    };
    if (auto image = pictureOrIcon(stringHint(hints, {"image-path", "image_path"}))) {
        return image;
    }
    if (auto image = pictureOrIcon(appIcon)) {
        return image;
    }
    const QString desktopEntry = stringHint(hints, {"desktop-entry"});
    // The desktop id is checked before it is used to look up files.
    if (!desktopEntry.isEmpty() && isValidDesktopId(desktopEntry.toStdString())) {
        return fromQImage(DesktopApplications::applicationIcon(desktopEntry.toStdString(),
                                                               DesktopApplications::dataDirs(), iconSize,
                                                               DesktopApplications::currentIconTheme()));
    }
    return nullptr;
}

// ---- the name --------------------------------------------------------------------------------------

void FreedesktopNotificationServer::rebind(QDBusConnection bus) {
    // The old watcher and the old registrations are dropped on the old bus before the swap;
    // enabled_ is cleared so that setEnabled(true) is not skipped as unchanged.
    const bool enabled = enabled_;
    watcher_.reset();
    release();
    enabled_ = false;
    bus_ = std::move(bus);
    if (enabled) {
        setEnabled(true); // reports what the new bus allows: serving, another server, unavailable
    }
}

void FreedesktopNotificationServer::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (!enabled) {
        watcher_.reset();
        release();
        report({NotificationServerStatus::State::off, {}});
        return;
    }
    // enabled_ stays true here, so a later setEnabled(true) does nothing; rebind is what tries
    // again.
    if (!bus_.isConnected() || bus_.interface() == nullptr) {
        report({NotificationServerStatus::State::unavailable, {}});
        return;
    }
    // The watcher exists before the first attempt, so an owner change that happens during
    // tryToServe is not missed.
    watcher_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(serviceName), bus_,
                                                     QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { ownerChanged(newOwner); });
    tryToServe();
}

// Does nothing while disabled or already serving, so repeated owner signals cannot claim the name
// twice.
void FreedesktopNotificationServer::tryToServe() {
    if (!enabled_ || serving_) {
        return;
    }
    // The object stays registered across failed claims, so a retry only needs the name.
    if (!objectRegistered_) {
        objectRegistered_ =
            bus_.registerObject(QString::fromLatin1(objectPath), this,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    }
    // Never queue and never let ourselves be replaced silently: who shows notifications is
    // decided by who came first, and the user's setting.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus_.interface()->registerService(QString::fromLatin1(serviceName),
                                          QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        serving_ = true;
        report({NotificationServerStatus::State::serving, {}});
        return;
    }
    // The unique name is reported at once; the server's readable name may replace it later.
    const QString owner = bus_.interface()->serviceOwner(QString::fromLatin1(serviceName)).value();
    report({NotificationServerStatus::State::otherServer, owner.toStdString()});
    // An empty owner means the name was freed between the two queries, so the claim is tried
    // again.
    if (!owner.isEmpty()) {
        lookUpOtherServer(owner);
    } else {
        // It left between the two questions; the watcher may already have spoken.
        tryToServe();
    }
}

void FreedesktopNotificationServer::ownerChanged(const QString& newOwner) {
    if (!enabled_) {
        return;
    }
    // An empty new owner means the name is free; our own unique name is ignored, since that change
    // is our own claim.
    if (newOwner.isEmpty()) {
        serving_ = false;
        tryToServe();
    } else if (newOwner != bus_.baseService()) {
        serving_ = false;
        report({NotificationServerStatus::State::otherServer, newOwner.toStdString()});
        lookUpOtherServer(newOwner);
    }
}

// The query waits at most 2 seconds. Its answer is used only if it is not empty and the status
// still names this owner, so a late reply cannot overwrite a newer state; the name is cut to 64
// characters.
void FreedesktopNotificationServer::lookUpOtherServer(const QString& owner) {
    QDBusMessage question = QDBusMessage::createMethodCall(owner, QString::fromLatin1(objectPath),
                                                           QString::fromLatin1(serviceName),
                                                           QStringLiteral("GetServerInformation"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(question, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, owner](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QString, QString, QString, QString> reply = *call;
        if (reply.isValid() && !reply.argumentAt<0>().isEmpty() &&
            status_.state == NotificationServerStatus::State::otherServer &&
            status_.otherServer == owner.toStdString()) {
            report(
                {NotificationServerStatus::State::otherServer, reply.argumentAt<0>().left(64).toStdString()});
        }
    });
}

// open_ is copied first because close erases from it.
void FreedesktopNotificationServer::release() {
    // Senders still waiting for an answer learn that their notifications are gone.
    for (const std::uint32_t id : std::set<std::uint32_t>(open_)) {
        close(id, NotificationCloseReason::undefined);
    }
    // The name is given up only if we hold it and the bus can still be reached; the object path is
    // unregistered in either case.
    if (serving_ && bus_.isConnected() && bus_.interface() != nullptr) {
        bus_.interface()->unregisterService(QString::fromLatin1(serviceName));
    }
    serving_ = false;
    if (objectRegistered_) {
        bus_.unregisterObject(QString::fromLatin1(objectPath));
        objectRegistered_ = false;
    }
}

// Equal statuses are dropped, so onStatusChanged fires only on real changes.
void FreedesktopNotificationServer::report(NotificationServerStatus status) {
    if (status == status_) {
        return;
    }
    status_ = std::move(status);
    if (onStatusChanged) {
        onStatusChanged(status_);
    }
}

// ---- talking to senders -----------------------------------------------------------------------------

std::uint32_t FreedesktopNotificationServer::nextID() {
    // Zero is skipped because Notify reads a replaces id of 0 as no replacement, and open ids are
    // skipped so two live notifications never share one.
    do {
        ++lastID_;
    } while (lastID_ == 0 || open_.count(lastID_) != 0);
    return lastID_;
}

uint FreedesktopNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                           const QString& summary, const QString& body,
                                           const QStringList& actions, const QVariantMap& hints,
                                           int expireTimeout) {
    // Calls that arrive while we do not hold the name get an error reply; the return value is then
    // not sent.
    if (!serving_) {
        sendErrorReply(QDBusError::ServiceUnknown, QStringLiteral("notifications are not served here"));
        return 0;
    }
    DesktopNotification n;
    // A replacement for a notification that is gone gets an id of its own, so it can never take
    // the id of a later one.
    n.id = replacesId != 0 && open_.count(replacesId) != 0 ? replacesId : nextID();
    n.appName = cut(appName, 128);
    n.summary = cut(summary, notificationSummaryMaxBytes);
    // The markup is read with room for tags and entities; what shows is cut again after.
    n.body = parseNotificationMarkup(cut(body, notificationBodyMaxBytes * 4), notificationBodyMaxBytes);
    // Actions come as key and label pairs; an odd last element is dropped, and pairs beyond
    // notificationMaxActions are ignored.
    for (qsizetype i = 0; i + 1 < actions.size() && n.actions.size() < notificationMaxActions; i += 2) {
        n.actions.push_back({cut(actions[i], 128), cut(actions[i + 1], 128)});
    }
    n.urgency = urgencyHint(hints);
    n.duration = notificationDuration(expireTimeout, n.urgency);
    n.isTransient = boolHint(hints, "transient");
    n.isResident = boolHint(hints, "resident");
    n.image = resolveIcon(hints, appIcon);
    n.imagePath = cut(stringHint(hints, {"image-path", "image_path"}), 1024);
    n.iconName = cut(appIcon, 1024);
    n.desktopEntry = cut(stringHint(hints, {"desktop-entry"}), 256);
    if (const QString sound = stringHint(hints, {"sound-name"}); !sound.isEmpty()) {
        n.soundName = cut(sound, 128);
    }
    n.suppressSound = boolHint(hints, "suppress-sound");
    n.receivedAt = Date::now();
    const std::uint32_t id = n.id;
    // The id is recorded before the queued call, so a CloseNotification that arrives in between is
    // seen.
    open_.insert(id);
    // The island may answer at once (do-not-disturb closes a plain one straight away); the
    // sender must have its id before any signal about it, so the reply goes out first.
    QMetaObject::invokeMethod(
        this,
        [this, n = std::move(n)] {
            // The notification may have been closed before this runs; it is then never passed to
            // onNotify.
            if (open_.count(n.id) != 0 && onNotify) {
                onNotify(n);
            }
        },
        Qt::QueuedConnection);
    return id;
}

// Unknown or already closed ids are ignored without a signal; a known one is closed with
// closedByCall, and onWithdrawn is told of it.
void FreedesktopNotificationServer::CloseNotification(uint id) {
    if (open_.erase(id) == 0) {
        return;
    }
    emit NotificationClosed(id, static_cast<uint>(NotificationCloseReason::closedByCall));
    if (onWithdrawn) {
        onWithdrawn(id);
    }
}

QStringList FreedesktopNotificationServer::GetCapabilities() {
    return {QStringLiteral("body"),        QStringLiteral("body-markup"), QStringLiteral("actions"),
            QStringLiteral("icon-static"), QStringLiteral("persistence"), QStringLiteral("sound")};
}

QString FreedesktopNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                            QString& specVersion) {
    vendor = QStringLiteral("The Quillmere team");
    version = version_;
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("Quillmere");
}

// Erasing first ensures each id gets NotificationClosed at most once, whichever path closes it.
void FreedesktopNotificationServer::close(std::uint32_t id, NotificationCloseReason reason) {
    if (open_.erase(id) == 0) {
        return;
    }
    emit NotificationClosed(id, static_cast<uint>(reason));
}

// The token goes out before ActionInvoked, so a sender that raises a window in answer already has
// it; for pid 1234, id 7 and the third activation it reads "quillmere-1234-7-3".
void FreedesktopNotificationServer::invokeAction(std::uint32_t id, const std::string& actionKey) {
    if (open_.count(id) == 0) {
        return;
    }
    // The sender may bring a window forward in answer; the token names this activation (a
    // startup id, as X11 window managers know them).
    ++activations_;
    emit ActivationToken(id, QStringLiteral("quillmere-%1-%2-%3")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(id)
                                 .arg(activations_));
    emit ActionInvoked(id, QString::fromStdString(actionKey));
}

} // namespace quillmere
