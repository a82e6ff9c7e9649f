#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <string>

namespace quillmere {

// Tells when the screen is unlocked, from whichever of these the desktop has: the screen
// saver's ActiveChanged(false) on the session bus, or our logind session's Unlock signal or
// LockedHint turning false on the system bus. An unlock counts only after a lock of our logind
// session (its Lock signal, or LockedHint true, also when it was already set at start): a
// screen saver that merely blanked the screen unlocked nothing. One unlock is reported once
// however many of them announce it. Main thread.
class FreedesktopScreenUnlock : public QObject {
    Q_OBJECT
public:
    // `loginSessionId` names our logind session; nullopt takes $XDG_SESSION_ID, and without it
    // logind is asked for the session of this process.
    FreedesktopScreenUnlock(QDBusConnection sessionBus, QDBusConnection systemBus,
                            std::optional<std::string> loginSessionId = std::nullopt);
    ~FreedesktopScreenUnlock() override;

    // Starts listening; `unlocked` runs on each unlock. Replaces an earlier one.
    void start(std::function<void()> unlocked);
    // Stops listening; `unlocked` does not run afterwards.
    void stop();

    // The logind session object being watched; empty until logind answered.
    const QString& loginSessionPath() const { return sessionPath_; }

private slots:
    void screenSaverActiveChanged(bool active);
    void sessionLocked();
    void sessionUnlocked();
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);

private:
    void watchSession(const QString& path);
    void disconnectAll();

    QDBusConnection sessionBus_;
    QDBusConnection systemBus_;
    std::optional<std::string> loginSessionId_;
    std::function<void()> unlocked_;
    QString sessionPath_;
    // Unknown until logind answers or announces a lock: nothing to unlock yet.
    std::optional<bool> locked_;
    // Changes on stop(), so an answer from logind to an earlier start() is dropped.
    int generation_ = 0;
    bool listening_ = false;
};

} // namespace quillmere
