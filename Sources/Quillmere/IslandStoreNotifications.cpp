/*
 * Runs the queue of desktop notification banners shown in the island's alert slot.
 * wireNotifications connects the notification service's callbacks. A posted notification goes to
 * receiveNotification, which does one of four things: it updates a copy already shown or waiting,
 * finishes the notification as skipped when the island is off or focus mode blocks it, shows it at
 * once when the slot is free, or queues it with critical ones first and a bounded length. The
 * notification on show is kept in shownNotification_ beside activeAlert_. noteAlertSlotChanged
 * keeps these two in step and, after notificationGap, schedules showNextNotification to drain the
 * queue. User actions clear the banner before they are forwarded to the service.
 */
#include "Quillmere/IslandStore.hpp"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Returns nullptr when there is no alert; otherwise it returns what the alert's kind gives for the
// Notification alternative.
const DesktopNotification* notificationOn(const std::optional<TransientAlertPayload>& alert) {
    return alert ? alert->kind.get<TransientAlertKind::Notification>() : nullptr;
}

} // namespace

void IslandStore::wireNotifications() {
    // QPointer turns null once the store is destroyed, so a callback that fires afterwards does
    // nothing instead of touching a dead store.
    QPointer<IslandStore> self(this);
    notificationService_->onNotificationPosted = [self](const DesktopNotification& n) {
        if (self) {
            self->receiveNotification(n, true);
        }
    };
    notificationService_->onNotificationWithdrawn = [self](std::uint32_t id) {
        if (self) {
            self->withdrawNotification(id);
        }
    };
    // History and status go through assign, so observers hear about them only when the list or
    // status actually differs.
    notificationService_->onHistoryChanged = [self](const std::vector<DesktopNotification>& history) {
        if (self) {
            self->assign(self->notificationHistory_, history, StoreField::notificationHistory);
        }
    };
    notificationService_->onStatusChanged = [self](const NotificationServerStatus& status) {
        if (self) {
            self->assign(self->notificationServerStatus_, status, StoreField::notificationServerStatus);
        }
    };
}

// The fresh flag affects only whether the sound plays; the service callbacks always pass true.
void IslandStore::receiveNotification(const DesktopNotification& n, bool fresh) {
    // A new version of the one on show or of one that waits takes its place.
    if (shownNotification_ && shownNotification_->id == n.id) {
        showNotificationBanner(n);
        return;
    }
    for (auto& waiting : waitingNotifications_) {
        if (waiting.id == n.id) {
            // A waiting copy is replaced in place and keeps its place in the queue.
            waiting = n;
            return;
        }
    }
    const bool critical = n.urgency == NotificationUrgency::critical;
    if (!settings_.isEnabled || (isFocusModeOn_ && !critical)) {
        // Blocked notifications are finished with the service right away, so none stays open
        // waiting for a banner.
        notificationService_->finish(n.id, NotificationCenterService::Outcome::skipped);
        return;
    }
    // The sound plays at arrival, even when the banner itself is queued for later.
    if (fresh && n.soundName && !n.suppressSound) {
        platform_.sound.play(*n.soundName);
    }
    // A pending queue task means waiting notifications are already due after the gap, so a
    // newcomer must queue behind them rather than jump ahead.
    if (!activeAlert_ && !notificationQueueTask_.isPending()) {
        showNotificationBanner(n);
        return;
    }
    if (critical) {
        // Critical ones go before the others, in the order they came.
        const auto firstOrdinary =
            std::find_if(waitingNotifications_.begin(), waitingNotifications_.end(),
                         [](const auto& w) { return w.urgency != NotificationUrgency::critical; });
        // For example, with waiting [C1, O1, O2], a new critical C2 goes in before O1, giving [C1,
        // C2, O1, O2].
        waitingNotifications_.insert(firstOrdinary, n);
    } else {
        waitingNotifications_.push_back(n);
    }
    // When every waiting notification is critical, the oldest one, at the front, is evicted
    // instead. Each evicted notification is finished as skipped.
    while (waitingNotifications_.size() > maxWaitingNotifications) {
        // The oldest ordinary one makes room; it is not lost, the history has it.
        auto victim = std::find_if(waitingNotifications_.begin(), waitingNotifications_.end(),
                                   [](const auto& w) { return w.urgency != NotificationUrgency::critical; });
        if (victim == waitingNotifications_.end()) {
            victim = waitingNotifications_.begin();
        }
        const std::uint32_t id = victim->id;
        waitingNotifications_.erase(victim);
        notificationService_->finish(id, NotificationCenterService::Outcome::skipped);
    }
}

void IslandStore::showNotificationBanner(const DesktopNotification& n) {
    // Cancelling first stops the previous banner's timer, so a banner that replaces another gets
    // its full duration.
    alertDismissTask_.cancel();
    const double duration = n.duration.value_or(AlertDuration::untilDismissed);
    TransientAlertPayload payload = makeAlert({n}, duration);
    const UUID alertID = payload.id;
    // Recorded before the alert is published, so anything that reacts to the activeAlert change
    // already finds it as the shown notification.
    shownNotification_ = n;
    setActiveAlert(std::move(payload));
    recomputeState();
    // A non-finite duration schedules no dismissal, and the banner stays until something clears
    // it.
    if (!std::isfinite(duration)) {
        return;
    }
    QPointer<IslandStore> self(this);
    const std::uint32_t id = n.id;
    alertDismissTask_ = platform_.scheduler.after(duration, [self, alertID, id] {
        // The payload id check makes the timer do nothing once the slot holds any other payload,
        // including a newer version of this same notification.
        if (self && self->activeAlert_ && self->activeAlert_->id == alertID) {
            self->clearNotificationBanner(id);
            self->notificationService_->finish(id, NotificationCenterService::Outcome::expired);
        }
    });
}

void IslandStore::clearNotificationBanner(std::uint32_t id) {
    // Only the notification on show is cleared. A waiting or unknown id leaves the current banner
    // alone.
    if (!shownNotification_ || shownNotification_->id != id) {
        return;
    }
    shownNotification_.reset();
    alertDismissTask_.cancel();
    setActiveAlert(std::nullopt);
    recomputeState();
}

// Brings shownNotification_ into line with what the alert slot holds. For example, if a volume
// alert replaces the banner for notification 7, then 7 goes back to the front of the queue. Once
// the slot is empty, a queued show is scheduled and 7 is shown first.
void IslandStore::noteAlertSlotChanged() {
    const DesktopNotification* onShow = notificationOn(activeAlert_);
    if (shownNotification_ && (onShow == nullptr || onShow->id != shownNotification_->id)) {
        // Pushed off by another alert (or the island went off): it comes back when the slot
        // is free again.
        waitingNotifications_.push_front(std::move(*shownNotification_));
        shownNotification_.reset();
    }
    if (onShow != nullptr) {
        // Adopts a notification banner that reached the slot by any path.
        shownNotification_ = *onShow;
    }
    // At most one delayed show is pending at a time, and the gap spaces banners that follow each
    // other.
    if (!activeAlert_ && !waitingNotifications_.empty() && !notificationQueueTask_.isPending()) {
        QPointer<IslandStore> self(this);
        notificationQueueTask_ = platform_.scheduler.after(notificationGap, [self] {
            if (self) {
                self->showNextNotification();
            }
        });
    }
}

void IslandStore::showNextNotification() {
    // Showing a banner fills activeAlert_ with a fresh payload, so the loop ends after one shown
    // notification. It only runs on past skipped ones.
    while (!activeAlert_ && !waitingNotifications_.empty()) {
        DesktopNotification next = std::move(waitingNotifications_.front());
        waitingNotifications_.pop_front();
        const bool critical = next.urgency == NotificationUrgency::critical;
        // The check runs again because the settings or focus mode may have changed while the
        // notification waited.
        if (!settings_.isEnabled || (isFocusModeOn_ && !critical)) {
            notificationService_->finish(next.id, NotificationCenterService::Outcome::skipped);
            continue;
        }
        showNotificationBanner(next);
    }
}

void IslandStore::withdrawNotification(std::uint32_t id) {
    // Removes every queued copy with that id, then clears the banner only if that id is on show.
    std::erase_if(waitingNotifications_, [id](const auto& w) { return w.id == id; });
    clearNotificationBanner(id);
}

void IslandStore::activateNotification(std::uint32_t id) {
    // The banner is cleared before the service hears of the activation.
    clearNotificationBanner(id);
    notificationService_->activate(id);
}

void IslandStore::invokeNotificationAction(std::uint32_t id, const std::string& actionKey) {
    clearNotificationBanner(id);
    notificationService_->invokeAction(id, actionKey);
}

void IslandStore::removeNotificationFromHistory(std::uint32_t id) {
    notificationService_->removeFromHistory(id);
}

void IslandStore::clearNotificationHistory() {
    notificationService_->clearHistory();
}

void IslandStore::toggleNotificationHistory() {
    // Closing only flips the flag. Opening is refused while the island is disabled, and it
    // switches tab and expands before raising the flag.
    if (isShowingNotificationHistory_) {
        assign(isShowingNotificationHistory_, false, StoreField::isShowingNotificationHistory);
        return;
    }
    if (!settings_.isEnabled) {
        return;
    }
    // The history takes the room of the wide utility pages.
    setSelectedTab(ExpandedTab::controlCenter);
    if (!isExpanded_) {
        setIsExpanded(true);
    }
    assign(isShowingNotificationHistory_, true, StoreField::isShowingNotificationHistory);
}

} // namespace quillmere
