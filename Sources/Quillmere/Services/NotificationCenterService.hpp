#pragma once

#include "Quillmere/Platform/NotificationServer.hpp"
#include "QuillmereCore/DesktopNotification.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillmere {

// The desktop's notifications as the island handles them: which are still open for their
// senders, what became of each, and the history of the recent ones. The history lives in
// memory only: notifications carry private text (messages, codes) that must not reach a disk.
//
// A notification whose banner ran out stays open while it has actions or is resident, so its
// buttons still work from the history; a plain one closes as expired and stays in the history
// as a record. Transient ones never enter the history.
class NotificationCenterService {
public:
    static constexpr std::size_t historyLimit = 50;

    // What ended a notification's time on the banner.
    enum class Outcome {
        expired,   // its time ran out
        dismissed, // the user closed it
        skipped,   // never shown: do-not-disturb, island off, or too many waiting
    };

    explicit NotificationCenterService(NotificationServer& server);
    ~NotificationCenterService();
    NotificationCenterService(const NotificationCenterService&) = delete;
    NotificationCenterService& operator=(const NotificationCenterService&) = delete;

    // Serve or stop serving; stopping tells every sender that its notifications are gone.
    void setServing(bool serving);

    void finish(std::uint32_t id, Outcome outcome);
    // A tap: the default action when there is one, else a dismissal.
    void activate(std::uint32_t id);
    void invokeAction(std::uint32_t id, const std::string& actionKey);
    void removeFromHistory(std::uint32_t id);
    void clearHistory();

    // Newest first, at most `historyLimit`. Closed entries keep no actions.
    const std::vector<DesktopNotification>& history() const { return history_; }
    const NotificationServerStatus& status() const { return status_; }
    bool isOpen(std::uint32_t id) const { return open_.count(id) != 0; }

    // A new notification, or a new version of one that is still open (same id).
    std::function<void(const DesktopNotification&)> onNotificationPosted;
    // Closed by something other than the island's own call: its sender, or serving ended.
    std::function<void(std::uint32_t id)> onNotificationWithdrawn;
    std::function<void(const std::vector<DesktopNotification>&)> onHistoryChanged;
    std::function<void(const NotificationServerStatus&)> onStatusChanged;

private:
    void received(const DesktopNotification& notification);
    void withdrawn(std::uint32_t id);
    void close(std::uint32_t id, NotificationCloseReason reason);
    // Puts it at the front of the history, as a closed record unless it is still open.
    void remember(DesktopNotification notification);
    void publishHistory();

    NotificationServer& server_;
    bool serving_ = false;
    std::map<std::uint32_t, DesktopNotification> open_;
    std::vector<DesktopNotification> history_;
    NotificationServerStatus status_;
};

} // namespace quillmere
