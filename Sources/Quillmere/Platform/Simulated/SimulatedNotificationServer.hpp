#pragma once

#include "Quillmere/Platform/NotificationServer.hpp"

#include <set>
#include <string>
#include <vector>

namespace quillmere {

// A notification service a test drives: `post` plays a sending application, and every answer
// the island gives back is recorded in `events`.
class SimulatedNotificationServer final : public NotificationServer {
public:
    struct Event {
        enum class Type { closed, actionInvoked };
        Type type;
        std::uint32_t id;
        NotificationCloseReason reason = NotificationCloseReason::undefined; // closed
        std::string actionKey;                                               // actionInvoked

        friend bool operator==(const Event&, const Event&) = default;
    };

    bool enabled = false;
    // While set, another program holds the service and enabling does not serve.
    std::string otherServer;
    std::vector<Event> events;
    std::set<std::uint32_t> open;

    void setEnabled(bool value) override {
        enabled = value;
        reportStatus();
    }
    void close(std::uint32_t id, NotificationCloseReason reason) override {
        if (open.erase(id) != 0) {
            events.push_back({Event::Type::closed, id, reason, {}});
        }
    }
    void invokeAction(std::uint32_t id, const std::string& actionKey) override {
        if (open.count(id) != 0) {
            events.push_back({Event::Type::actionInvoked, id, NotificationCloseReason::undefined, actionKey});
        }
    }

    // Sends a notification as an application would; its id is given when 0.
    std::uint32_t post(DesktopNotification notification) {
        if (notification.id == 0) {
            notification.id = ++lastID_;
        }
        open.insert(notification.id);
        if (onNotify) {
            onNotify(notification);
        }
        return notification.id;
    }
    // The application withdraws one (CloseNotification).
    void withdraw(std::uint32_t id) {
        if (open.erase(id) != 0) {
            events.push_back({Event::Type::closed, id, NotificationCloseReason::closedByCall, {}});
            if (onWithdrawn) {
                onWithdrawn(id);
            }
        }
    }
    void reportStatus() {
        if (!onStatusChanged) {
            return;
        }
        using State = NotificationServerStatus::State;
        onStatusChanged(!enabled              ? NotificationServerStatus{State::off, {}}
                        : otherServer.empty() ? NotificationServerStatus{State::serving, {}}
                                              : NotificationServerStatus{State::otherServer, otherServer});
    }

private:
    std::uint32_t lastID_ = 0;
};

} // namespace quillmere
