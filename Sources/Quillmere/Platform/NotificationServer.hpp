#pragma once

#include "QuillmereCore/DesktopNotification.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillmere {

// The session's notification service as the island offers it: receives notifications from
// applications and reports back what became of them. Ids start at 1 and are never 0.
class NotificationServer {
public:
    virtual ~NotificationServer() = default;

    // On: serve when no other program does, and take over when that one leaves. Off: give the
    // service up. Reports through onStatusChanged.
    virtual void setEnabled(bool enabled) = 0;
    // Tells the sender that this notification is gone; an id that is not open does nothing.
    virtual void close(std::uint32_t id, NotificationCloseReason reason) = 0;
    // Tells the sender that the user chose this action of an open notification.
    virtual void invokeAction(std::uint32_t id, const std::string& actionKey) = 0;

    // A new notification, or (same id) a replacement for one still open.
    std::function<void(const DesktopNotification&)> onNotify;
    // The sender withdrew this open notification; the server has already told the sender.
    std::function<void(std::uint32_t id)> onWithdrawn;
    std::function<void(const NotificationServerStatus&)> onStatusChanged;
};

// Stands in when the desktop offers no notification service at all.
class NoNotificationServer final : public NotificationServer {
public:
    void setEnabled(bool) override {}
    void close(std::uint32_t, NotificationCloseReason) override {}
    void invokeAction(std::uint32_t, const std::string&) override {}
};

} // namespace quillmere
