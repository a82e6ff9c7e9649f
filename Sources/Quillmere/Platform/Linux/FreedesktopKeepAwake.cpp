#include "Quillmere/Platform/Linux/FreedesktopKeepAwake.hpp"

#include "Quillmere/Platform/Linux/X11EventStream.hpp"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <array>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/screensaver.h>

namespace quillmere {

namespace {

const QString kApplicationName = QStringLiteral("Quillmere");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
// Desktops differ in where they put the object: KDE and GNOME's proxy use the first path,
// some older screen savers only the second.
const std::array<QString, 2> kScreenSaverPaths = {QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                  QStringLiteral("/ScreenSaver")};

// Errors that say the screen saver is not there at all (or hangs), so a second path would
// only cost another timeout.
bool screenSaverAbsent(const QDBusMessage& reply) {
    switch (QDBusError(reply).type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
        return true;
    default:
        return false;
    }
}

} // namespace

FreedesktopKeepAwake::FreedesktopKeepAwake(QDBusConnection sessionBus, QDBusConnection systemBus,
                                           int callTimeoutMs, std::optional<std::string> display)
    : session_(std::move(sessionBus)), system_(std::move(systemBus)), timeoutMs_(callTimeoutMs),
      display_(std::move(display)), calls_(std::make_unique<QObject>()) {}

FreedesktopKeepAwake::~FreedesktopKeepAwake() {
    calls_.reset();
    for (const auto& [id, hold] : held_) {
        giveBack(hold);
    }
    if (suspendingX_) {
        suspendX(false);
    }
}

void FreedesktopKeepAwake::inhibit(const std::string& reason, Done done) {
    const QString text = QString::fromStdString(reason);
    inhibitScreenSaver(text, 0, std::move(done));
}

void FreedesktopKeepAwake::call(QDBusConnection& bus, const QDBusMessage& message,
                                std::function<void(const QDBusMessage&)> done) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMs_), calls_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, calls_.get(),
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         done(watcher->reply());
                     });
}

void FreedesktopKeepAwake::inhibitScreenSaver(const QString& reason, std::size_t pathIndex, Done done) {
    if (!session_.isConnected() || pathIndex >= kScreenSaverPaths.size()) {
        inhibitLogind(reason, std::move(done));
        return;
    }
    const QString path = kScreenSaverPaths[pathIndex];
    QDBusMessage message = QDBusMessage::createMethodCall(kScreenSaverService, path, kScreenSaverService,
                                                          QStringLiteral("Inhibit"));
    message << kApplicationName << reason;
    call(session_, message,
         [this, reason, pathIndex, path, done = std::move(done)](const QDBusMessage& reply) {
             if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("u")) {
                 const std::uint32_t cookie = reply.arguments().constFirst().toUInt();
                 // The cookie is the id, unless it cannot be one: zero, or equal to an id of ours.
                 const std::uint32_t id = cookie != 0 && held_.count(cookie) == 0 ? cookie : freeOwnId();
                 heldBy(Hold{.screenSaverPath = path, .cookie = cookie, .descriptor = -1}, id, done);
             } else if (screenSaverAbsent(reply)) {
                 inhibitLogind(reason, done); // a second path would only cost another timeout
             } else {
                 inhibitScreenSaver(reason, pathIndex + 1, done);
             }
         });
}

void FreedesktopKeepAwake::inhibitLogind(const QString& reason, Done done) {
    if (!system_.isConnected()) {
        done(std::nullopt);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    message << QStringLiteral("idle") << kApplicationName << reason << QStringLiteral("block");
    call(system_, message, [this, done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("h")) {
            done(std::nullopt);
            return;
        }
        // The lock lasts as long as some copy of the descriptor is open; the reply's copy
        // closes with the reply, ours stays until release.
        const auto received = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
        const int descriptor =
            received.isValid() ? ::fcntl(received.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
        if (descriptor < 0) {
            done(std::nullopt);
            return;
        }
        Hold hold;
        hold.descriptor = descriptor;
        heldBy(hold, freeOwnId(), done);
    });
}

void FreedesktopKeepAwake::heldBy(Hold hold, std::uint32_t id, const Done& done) {
    held_[id] = std::move(hold);
    if (!suspendingX_) {
        suspendX(true);
    }
    done(id);
}

// The suspension is the client's: it ends when we say so or when our connection closes, so a
// crash cannot leave the display awake for good.
bool FreedesktopKeepAwake::suspendX(bool on) {
    if (!triedX_) {
        triedX_ = true;
        auto x = std::make_unique<X11Connection>(X11EventStream::resolveDisplay(display_));
        if (x->usable()) {
            xcb_connection_t* c = x->get();
            const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_screensaver_id);
            if (extension != nullptr && extension->present != 0) {
                // Suspend came with version 1.1.
                const XcbReply<xcb_screensaver_query_version_reply_t> version(
                    xcb_screensaver_query_version_reply(c, xcb_screensaver_query_version(c, 1, 1), nullptr));
                if (version && (version->server_major_version > 1 ||
                                (version->server_major_version == 1 && version->server_minor_version >= 1))) {
                    x_ = std::move(x);
                }
            }
        }
    }
    if (!x_) {
        return false;
    }
    xcb_screensaver_suspend(x_->get(), on ? 1 : 0);
    xcb_flush(x_->get());
    suspendingX_ = on;
    return true;
}

void FreedesktopKeepAwake::release(std::uint32_t id) {
    const auto it = held_.find(id);
    if (it == held_.end()) {
        return;
    }
    const Hold hold = it->second;
    held_.erase(it);
    giveBack(hold);
    if (held_.empty() && suspendingX_) {
        suspendX(false);
    }
}

// Our own ids count down from the top, where screen savers' cookies (counters from small
// numbers, or random) rarely are; a collision is skipped.
std::uint32_t FreedesktopKeepAwake::freeOwnId() {
    while (nextOwnId_ == 0 || held_.count(nextOwnId_) != 0) {
        --nextOwnId_;
    }
    return nextOwnId_--;
}

void FreedesktopKeepAwake::giveBack(const Hold& hold) {
    if (hold.descriptor >= 0) {
        ::close(hold.descriptor);
        return;
    }
    // Not waited for: the screen saver also drops the inhibitions of a client that leaves.
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, hold.screenSaverPath,
                                                       kScreenSaverService, QStringLiteral("UnInhibit"));
    call << hold.cookie;
    session_.send(call);
}

} // namespace quillmere
