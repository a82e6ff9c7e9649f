/*
 * Bridges a NotificationServer and the island. The server's callbacks feed new, withdrawn and
 * status events in, and the UI's calls decide when a notification is closed through the server and
 * when it is copied into the history. open_ holds the latest version of each id the island can
 * still answer for. history_ is kept newest first with one entry per id, and each change to it is
 * followed by publishHistory.
 */
#include "Quillmere/Services/NotificationCenterService.hpp"

#include <algorithm>

namespace quillmere {

NotificationCenterService::NotificationCenterService(NotificationServer& server) : server_(server) {
    // Status is cached in status_ before listeners hear of it, so status() agrees with what they
    // were told.
    server_.onNotify = [this](const DesktopNotification& n) { received(n); };
    server_.onWithdrawn = [this](std::uint32_t id) { withdrawn(id); };
    server_.onStatusChanged = [this](const NotificationServerStatus& status) {
        status_ = status;
        if (onStatusChanged) {
            onStatusChanged(status_);
        }
    };
}

NotificationCenterService::~NotificationCenterService() {
    // Cleared because the lambdas capture this and the server is only referenced here, not owned.
    server_.onNotify = nullptr;
    server_.onWithdrawn = nullptr;
    server_.onStatusChanged = nullptr;
}

void NotificationCenterService::setServing(bool serving) {
    if (serving == serving_) {
        return;
    }
    serving_ = serving;
    if (serving) {
        server_.setEnabled(true);
        return;
    }
    // The server tells the senders; here the island forgets what it can no longer answer for.
    server_.setEnabled(false);
    // open_ is emptied before any onNotificationWithdrawn fires, so isOpen already answers false
    // for each id. History entries lose their actions because no sender can answer them now.
    std::vector<std::uint32_t> ids;
    for (const auto& [id, n] : open_) {
        ids.push_back(id);
    }
    open_.clear();
    for (auto& n : history_) {
        n.actions.clear();
    }
    for (const std::uint32_t id : ids) {
        if (onNotificationWithdrawn) {
            onNotificationWithdrawn(id);
        }
    }
    publishHistory();
}

void NotificationCenterService::received(const DesktopNotification& notification) {
    // Replaces any earlier version. Its history record is dropped below and comes back through
    // remember when the banner finishes.
    open_[notification.id] = notification;
    // A new version of one that already finished shows again; the history keeps the one copy.
    const auto before = history_.size();
    std::erase_if(history_, [&](const auto& n) { return n.id == notification.id; });
    if (history_.size() != before) {
        publishHistory();
    }
    if (onNotificationPosted) {
        onNotificationPosted(notification);
    }
}

void NotificationCenterService::withdrawn(std::uint32_t id) {
    open_.erase(id);
    const auto before = history_.size();
    std::erase_if(history_, [&](const auto& n) { return n.id == id; });
    if (history_.size() != before) {
        publishHistory();
    }
    if (onNotificationWithdrawn) {
        onNotificationWithdrawn(id);
    }
}

void NotificationCenterService::close(std::uint32_t id, NotificationCloseReason reason) {
    open_.erase(id);
    server_.close(id, reason);
}

void NotificationCenterService::finish(std::uint32_t id, Outcome outcome) {
    const auto found = open_.find(id);
    if (found == open_.end()) {
        return;
    }
    // Copied because close erases the map entry that found points into.
    DesktopNotification n = found->second;
    if (n.isTransient) {
        close(id, outcome == Outcome::dismissed ? NotificationCloseReason::dismissed
                                                : NotificationCloseReason::expired);
        return;
    }
    // Example: an expired notification with two actions is not closed and stays in open_, so
    // remember keeps its buttons in the history. A plain expired one is closed as expired and
    // stored without actions.
    if (outcome == Outcome::dismissed) {
        close(id, NotificationCloseReason::dismissed);
    } else if (n.actions.empty() && !n.isResident) {
        close(id, NotificationCloseReason::expired);
    }
    remember(std::move(n));
}

void NotificationCenterService::activate(std::uint32_t id) {
    const auto found = open_.find(id);
    if (found == open_.end()) {
        return;
    }
    if (found->second.hasDefaultAction()) {
        invokeAction(id, "default");
    } else {
        finish(id, Outcome::dismissed);
    }
}

void NotificationCenterService::invokeAction(std::uint32_t id, const std::string& actionKey) {
    const auto found = open_.find(id);
    if (found == open_.end()) {
        return;
    }
    // Only keys the notification itself offered are forwarded; any other key, or a closed id, does
    // nothing.
    const bool known = std::any_of(found->second.actions.begin(), found->second.actions.end(),
                                   [&](const auto& a) { return a.key == actionKey; });
    if (!known) {
        return;
    }
    DesktopNotification n = found->second;
    server_.invokeAction(id, actionKey);
    // A resident notification stays open after its action, so its history entry keeps the buttons.
    if (!n.isResident) {
        close(id, NotificationCloseReason::dismissed);
    }
    if (!n.isTransient) {
        remember(std::move(n));
    }
}

void NotificationCenterService::removeFromHistory(std::uint32_t id) {
    const auto before = history_.size();
    std::erase_if(history_, [&](const auto& n) { return n.id == id; });
    if (history_.size() == before) {
        return;
    }
    if (open_.count(id) != 0) {
        close(id, NotificationCloseReason::dismissed);
    }
    publishHistory();
}

void NotificationCenterService::clearHistory() {
    if (history_.empty()) {
        return;
    }
    for (const auto& n : history_) {
        if (open_.count(n.id) != 0) {
            close(n.id, NotificationCloseReason::dismissed);
        }
    }
    history_.clear();
    publishHistory();
}

void NotificationCenterService::remember(DesktopNotification notification) {
    if (open_.count(notification.id) == 0) {
        notification.actions.clear();
    }
    std::erase_if(history_, [&](const auto& n) { return n.id == notification.id; });
    history_.insert(history_.begin(), std::move(notification));
    // Trimmed from the back. Example: remembering a 51st entry drops the oldest, and if that id is
    // still open the server is told it expired.
    while (history_.size() > historyLimit) {
        const std::uint32_t oldest = history_.back().id;
        history_.pop_back();
        if (open_.count(oldest) != 0) {
            close(oldest, NotificationCloseReason::expired);
        }
    }
    publishHistory();
}

void NotificationCenterService::publishHistory() {
    if (onHistoryChanged) {
        onHistoryChanged(history_);
    }
}

} // namespace quillmere
