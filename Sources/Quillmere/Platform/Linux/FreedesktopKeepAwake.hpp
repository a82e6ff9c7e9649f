#pragma once

#include "Quillmere/Platform/KeepAwake.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QObject;

namespace quillmere {

class X11Connection;

// Keeps the display awake through the desktop's screen saver (`org.freedesktop.ScreenSaver`
// Inhibit on the session bus; its cookie is the id), or, where no screen saver answers,
// through an "idle" inhibitor lock of logind on the system bus, held as an open descriptor
// under an id of our own. On X11 the X server's own blanking (its screen saver and DPMS
// timers, which sessions without a desktop screen saver rely on) is suspended as well while
// anything is held. Calls never block: each waits at most `callTimeoutMs` in the background,
// so a hung peer costs a moment, not the bus's 25 s. Whatever is still held is given back on
// destruction.
class FreedesktopKeepAwake final : public KeepAwake {
public:
    // `display` nullopt takes $DISPLAY; a display that cannot be opened is simply not
    // suspended.
    explicit FreedesktopKeepAwake(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                                  QDBusConnection systemBus = QDBusConnection::systemBus(),
                                  int callTimeoutMs = 1000,
                                  std::optional<std::string> display = std::nullopt);
    ~FreedesktopKeepAwake() override;
    FreedesktopKeepAwake(const FreedesktopKeepAwake&) = delete;
    FreedesktopKeepAwake& operator=(const FreedesktopKeepAwake&) = delete;

    void inhibit(const std::string& reason, std::function<void(std::optional<std::uint32_t>)> done) override;
    void release(std::uint32_t id) override;

    // Whether the X server's screen saver is suspended by us now.
    bool isSuspendingX() const { return suspendingX_; }

private:
    using Done = std::function<void(std::optional<std::uint32_t>)>;
    struct Hold {
        QString screenSaverPath; // empty for a logind lock or the X suspension alone
        std::uint32_t cookie = 0;
        int descriptor = -1;
    };

    void inhibitScreenSaver(const QString& reason, std::size_t pathIndex, Done done);
    void inhibitLogind(const QString& reason, Done done);
    void heldBy(Hold hold, std::uint32_t id, const Done& done);
    void call(QDBusConnection& bus, const QDBusMessage& message,
              std::function<void(const QDBusMessage&)> done);
    std::uint32_t freeOwnId();
    void giveBack(const Hold& hold);
    bool suspendX(bool on);

    QDBusConnection session_;
    QDBusConnection system_;
    int timeoutMs_;
    std::optional<std::string> display_;
    std::map<std::uint32_t, Hold> held_;
    std::uint32_t nextOwnId_ = 0xFFFFFFFFu;
    std::unique_ptr<X11Connection> x_;
    bool triedX_ = false;
    bool suspendingX_ = false;
    // Parent of the calls under way, which go with it: no answer comes after destruction.
    std::unique_ptr<QObject> calls_;
};

} // namespace quillmere
