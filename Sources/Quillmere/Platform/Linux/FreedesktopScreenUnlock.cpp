/*
 * Reports each end of a screen lock of our own login session by running the callback given to
 * start(). start() subscribes to the screen saver's ActiveChanged at both known paths on the
 * session bus, then asks logind on the system bus for our session's object path. When that answer
 * arrives, watchSession() reads LockedHint once and subscribes to the session's Lock, Unlock and
 * PropertiesChanged. Every route ends in sessionLocked() or sessionUnlocked(), which share
 * locked_. stop() bumps generation_ so that asynchronous answers from an earlier start() are
 * dropped, and it removes every bus subscription.
 */
#include "Quillmere/Platform/Linux/FreedesktopScreenUnlock.hpp"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <cstdlib>
#include <unistd.h>

namespace quillmere {

namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// GNOME, Xfce and MATE use the first path, KDE both.
const QString kScreenSaverPaths[] = {QStringLiteral("/org/freedesktop/ScreenSaver"),
                                     QStringLiteral("/ScreenSaver")};
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

FreedesktopScreenUnlock::FreedesktopScreenUnlock(QDBusConnection sessionBus, QDBusConnection systemBus,
                                                 std::optional<std::string> loginSessionId)
    : sessionBus_(std::move(sessionBus)), systemBus_(std::move(systemBus)),
      loginSessionId_(std::move(loginSessionId)) {
    // Only when the caller gave no id; an empty XDG_SESSION_ID counts as absent, which leaves the
    // GetSessionByPID query below.
    if (!loginSessionId_) {
        if (const char* id = std::getenv("XDG_SESSION_ID"); id != nullptr && *id != '\0') {
            loginSessionId_ = id;
        }
    }
}

FreedesktopScreenUnlock::~FreedesktopScreenUnlock() {
    stop();
}

void FreedesktopScreenUnlock::start(std::function<void()> unlocked) {
    // The callback is swapped before the listening_ check, so a second start() replaces it without
    // subscribing twice.
    unlocked_ = std::move(unlocked);
    if (listening_) {
        return;
    }
    listening_ = true;
    // Both paths are subscribed. A desktop serving both announces one unlock twice, but the second
    // finds locked_ already false and is ignored.
    if (sessionBus_.isConnected()) {
        for (const QString& path : kScreenSaverPaths) {
            sessionBus_.connect(kScreenSaverService, path, kScreenSaverInterface,
                                QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActiveChanged(bool)));
        }
    }
    // Without the system bus nothing ever sets locked_ to true, so screen saver signals alone
    // never report an unlock.
    if (!systemBus_.isConnected()) {
        return;
    }
    // Other sessions on the machine lock and unlock too; only ours counts.
    QDBusMessage question;
    if (loginSessionId_) {
        question = QDBusMessage::createMethodCall(kLogindService, kLogindManagerPath, kLogindManager,
                                                  QStringLiteral("GetSession"));
        question << QString::fromStdString(*loginSessionId_);
    } else {
        question = QDBusMessage::createMethodCall(kLogindService, kLogindManagerPath, kLogindManager,
                                                  QStringLiteral("GetSessionByPID"));
        question << static_cast<uint>(::getpid());
    }
    // The watcher is parented to this, so it is freed with the object if no answer ever comes;
    // otherwise the lambda frees it with deleteLater.
    auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(question), this);
    // Captured now: a stop(), or a stop() followed by a new start(), changes generation_ before
    // the answer lands, and the stale answer is then ignored.
    const int generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *call;
                // An invalid reply (no logind, unknown session) or an empty path leaves only the
                // screen saver route, which reports nothing without a logind lock.
                if (generation == generation_ && listening_ && reply.isValid() &&
                    !reply.value().path().isEmpty()) {
                    watchSession(reply.value().path());
                }
            });
}

void FreedesktopScreenUnlock::watchSession(const QString& path) {
    // Kept so that disconnectAll() removes exactly these three matches.
    sessionPath_ = path;
    // A session that is locked already when we start has its unlock still to come.
    QDBusMessage question =
        QDBusMessage::createMethodCall(kLogindService, path, kProperties, QStringLiteral("Get"));
    question << kLogindSession << QStringLiteral("LockedHint");
    auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(question), this);
    const int generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *call;
                // A lock or unlock that came meanwhile is newer than this answer.
                if (generation == generation_ && listening_ && !locked_ && reply.isValid() &&
                    reply.value().variant().metaType().id() == QMetaType::Bool) {
                    // A non-bool or failed answer leaves locked_ unknown until the first Lock
                    // signal or LockedHint change.
                    locked_ = reply.value().variant().toBool();
                }
            });
    systemBus_.connect(kLogindService, path, kLogindSession, QStringLiteral("Lock"), this,
                       SLOT(sessionLocked()));
    systemBus_.connect(kLogindService, path, kLogindSession, QStringLiteral("Unlock"), this,
                       SLOT(sessionUnlocked()));
    systemBus_.connect(kLogindService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                       SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void FreedesktopScreenUnlock::disconnectAll() {
    if (sessionBus_.isConnected()) {
        for (const QString& path : kScreenSaverPaths) {
            sessionBus_.disconnect(kScreenSaverService, path, kScreenSaverInterface,
                                   QStringLiteral("ActiveChanged"), this,
                                   SLOT(screenSaverActiveChanged(bool)));
        }
    }
    // An empty sessionPath_ means logind never answered, so there are no system-bus matches to
    // remove.
    if (!sessionPath_.isEmpty() && systemBus_.isConnected()) {
        systemBus_.disconnect(kLogindService, sessionPath_, kLogindSession, QStringLiteral("Lock"), this,
                              SLOT(sessionLocked()));
        systemBus_.disconnect(kLogindService, sessionPath_, kLogindSession, QStringLiteral("Unlock"), this,
                              SLOT(sessionUnlocked()));
        systemBus_.disconnect(kLogindService, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"),
                              this, SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    // Cleared so loginSessionPath() reads empty again after stop().
    sessionPath_.clear();
}

void FreedesktopScreenUnlock::stop() {
    ++generation_;
    // Cleared even when not listening, so a signal already queued cannot reach the old callback.
    unlocked_ = nullptr;
    if (listening_) {
        disconnectAll();
        listening_ = false;
    }
}

void FreedesktopScreenUnlock::screenSaverActiveChanged(bool active) {
    // A screen saver may blank the screen without locking it; only its end after a lock that
    // logind announced is an unlock.
    if (!active) {
        sessionUnlocked();
    }
}

void FreedesktopScreenUnlock::sessionLocked() {
    locked_ = true;
}

void FreedesktopScreenUnlock::sessionUnlocked() {
    // This covers both unknown and false. Example: locked_ is nullopt at start and the screen
    // saver ends, so nothing happens. After a Lock, the first of Unlock, LockedHint false or
    // ActiveChanged(false) runs the callback, and the others return here.
    if (locked_ != true) {
        return;
    }
    locked_ = false;
    if (unlocked_) {
        unlocked_();
    }
}

void FreedesktopScreenUnlock::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                       const QStringList&) {
    const auto hint = changed.find(QStringLiteral("LockedHint"));
    // Changes to other interfaces, and a LockedHint that is not a bool, are ignored.
    if (interface != kLogindSession || hint == changed.end() || hint->metaType().id() != QMetaType::Bool) {
        return;
    }
    if (hint->toBool()) {
        sessionLocked();
    } else {
        sessionUnlocked();
    }
}

} // namespace quillmere
