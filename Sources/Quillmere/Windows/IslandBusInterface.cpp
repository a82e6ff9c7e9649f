/*
 * Publishes the running island on the session bus. Static helpers map an operation name to a call
 * on IslandStore through a table of member-function pointers, and write the store's observable
 * fields as pretty-printed JSON. Each instance holds the store through a QPointer, which Qt clears
 * when the store is destroyed, so every getter and slot checks it first and falls back to an empty
 * string, false or 0. The constructor takes a snapshot of the properties and then listens to the
 * store's changed signal. For seven of its fields, it compares the properties with that snapshot
 * and sends one PropertiesChanged signal holding only the values that differ.
 */
#include "Quillmere/Windows/IslandBusInterface.hpp"

#include "Quillmere/IslandStore.hpp"
#include "QuillmereCore/JSONSupport.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <cmath>
#include <map>

namespace quillmere {

namespace {

using DemoAction = void (IslandStore::*)();

// Built on the first call as a function-local static. The keys are the operation names a script
// passes. Because std::map keeps its keys sorted, demoNames and the error text in Demo list them
// alphabetically, not in the order written here.
const std::map<std::string, DemoAction>& demoTable() {
    static const std::map<std::string, DemoAction> table{
        {"demoPlayMusic", &IslandStore::demoPlayMusic},
        {"demoSneakPeek", &IslandStore::demoSneakPeek},
        {"demoSplitIsland", &IslandStore::demoSplitIsland},
        {"demoAppLaunch", &IslandStore::demoAppLaunch},
        {"demoSilentRing", &IslandStore::demoSilentRing},
        {"demoFaceID", &IslandStore::demoFaceID},
        {"demoIncomingCall", &IslandStore::demoIncomingCall},
        {"demoVolumeHUD", &IslandStore::demoVolumeHUD},
        {"demoBrightnessHUD", &IslandStore::demoBrightnessHUD},
        {"demoBluetoothHUD", &IslandStore::demoBluetoothHUD},
        {"demoBatteryHUD", &IslandStore::demoBatteryHUD},
        {"demoAirDrop", &IslandStore::demoAirDrop},
        {"demoToggleLyrics", &IslandStore::demoToggleLyrics},
        {"demoToggleExpand", &IslandStore::demoToggleExpand},
        {"stopDemoIfActive", &IslandStore::stopDemoIfActive},
    };
    return table;
}

// Each element type must provide toJSON(). An empty vector yields an empty JSON array, never null.
template <typename T> json::Value array(const std::vector<T>& values) {
    json::Value result = json::Value::array();
    for (const auto& value : values) {
        result.push_back(value.toJSON());
    }
    return result;
}

// The desktop notification on show, how many the history holds and who serves them.
json::Value notificationsJSON(const IslandStore& store) {
    json::Value result = json::Value::object();
    // get<Notification> gives null for any other kind of alert, so "active" is null both when no
    // alert shows and when the alert on show is not a notification.
    const auto* onShow =
        store.activeAlert() ? store.activeAlert()->kind.get<TransientAlertKind::Notification>() : nullptr;
    result["active"] =
        onShow != nullptr
            ? json::Value{{"id", onShow->id}, {"appName", onShow->appName}, {"summary", onShow->summary}}
            : json::Value(nullptr);
    result["historyCount"] = store.notificationHistory().size();
    const NotificationServerStatus& status = store.notificationServerStatus();
    // Indexed by the state's integer value, so this list has to stay in step with the order of
    // that enumeration. A state beyond the fourth would read past the array.
    static constexpr const char* states[] = {"off", "serving", "otherServer", "unavailable"};
    result["server"] = states[static_cast<int>(status.state)];
    result["otherServer"] = status.otherServer;
    return result;
}

json::Value rect(const Rect& r) {
    return json::Value{{"x", json::number(r.x)},
                       {"y", json::number(r.y)},
                       {"width", json::number(r.width)},
                       {"height", json::number(r.height)}};
}

} // namespace

// The snapshot is taken before connecting, so the first announcement reports only what differs
// from the moment of construction. Store changes to fields outside the switch never cause a
// comparison.
IslandBusInterface::IslandBusInterface(IslandStore& store, QObject* parent, std::string backend)
    : QObject(parent), store_(&store), backend_(std::move(backend)) {
    announced_ = currentProperties();
    connect(&store, &IslandStore::changed, this, [this](StoreField field) {
        // These are the fields the eight properties are read from. For example, settings feeds
        // IsEnabled, and activeAlert feeds both ActiveAlert and ActiveNotification.
        switch (field) {
        case StoreField::resolvedState:
        case StoreField::isExpanded:
        case StoreField::selectedTab:
        case StoreField::activeAlert:
        case StoreField::media:
        case StoreField::settings:
        case StoreField::notificationHistory:
            announceChanges();
            break;
        default:
            break;
        }
    });
}

// Computed once from the demo table's keys and kept for the life of the process.
const std::vector<std::string>& IslandBusInterface::demoNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const auto& [name, action] : demoTable()) {
            result.push_back(name);
        }
        return result;
    }();
    return names;
}

// Calls the store's member function through the stored pointer. An unknown name runs nothing and
// returns false, and Demo turns that into an error reply.
bool IslandBusInterface::runDemo(IslandStore& store, const std::string& name) {
    const auto it = demoTable().find(name);
    if (it == demoTable().end()) {
        return false;
    }
    (store.*(it->second))();
    return true;
}

// Needs no bus instance. An encoding failure escapes as json::EncodeError, which State catches.
std::string IslandBusInterface::stateJSON(const IslandStore& store, std::string_view backend) {
    json::Value state = json::Value::object();
    state["backend"] = std::string(backend);
    state["settings"] = store.settings().toJSON();
    state["selectedTab"] = std::string(rawValue(store.selectedTab()));
    state["isExpanded"] = store.isExpanded();
    state["isPinnedExpanded"] = store.isPinnedExpanded();
    state["isHoveringIsland"] = store.isHoveringIsland();
    state["isHoveringWakeZone"] = store.isHoveringWakeZone();
    state["isDraggingFilesAtTop"] = store.isDraggingFilesAtTop();
    state["isFullscreenHidden"] = store.isFullscreenHidden();
    state["activeCall"] = store.activeCall().toJSON();
    state["recording"] = store.recording().toJSON();
    state["media"] = store.media().toJSON();
    state["hasMediaArtwork"] = store.mediaArtwork() != nullptr;
    state["lyricLines"] = array(store.lyricLines());
    state["lyricsStatusNote"] = store.lyricsStatusNote();
    state["timer"] = store.timer().toJSON();
    state["stopwatch"] = store.stopwatch().toJSON();
    if (const auto& alert = store.activeAlert()) {
        state["activeAlert"] =
            json::Value{{"id", json::uuid(alert->id)},
                        {"kind", std::string(alert->kind.caseName())},
                        {"transitionKey", alert->kind.transitionKey()},
                        {"createdAt", json::date(alert->createdAt, json::DateEncoding::iso8601)},
                        // A banner that waits for the user has no end.
                        {"duration", std::isfinite(alert->duration) ? json::number(alert->duration)
                                                                    : json::Value(nullptr)}};
    } else {
        // Written as an explicit null, so a reader always finds the key.
        state["activeAlert"] = nullptr;
    }
    state["shelfItems"] = array(store.shelfItems());
    state["recentClipboardSnippets"] = store.recentClipboardSnippets();
    state["scheduleItems"] = array(store.scheduleItems());
    state["calendarEvents"] = array(store.calendarEvents());
    state["isCalendarAuthorized"] = store.isCalendarAuthorized();
    state["isCaffeinated"] = store.isCaffeinated();
    state["isFocusModeOn"] = store.isFocusModeOn();
    state["telemetry"] = store.telemetry().toJSON();
    state["bluetoothDevices"] = array(store.bluetoothDevices());
    state["privacyState"] = store.privacyState().toJSON();
    state["currentVolume"] = json::float32(store.currentVolume());
    state["isMuted"] = store.isMuted();
    state["currentAudioDeviceName"] = store.currentAudioDeviceName();
    state["currentAudioDeviceSymbol"] = store.currentAudioDeviceSymbol();
    state["surfaceMode"] = std::string(rawValue(store.resolvedState().surfaceMode));
    const IslandLayoutMetrics& layout = store.layoutMetrics();
    state["layoutMetrics"] = json::Value{{"canvasRect", rect(layout.canvasRect)},
                                         {"interactiveScreenRect", rect(layout.interactiveScreenRect)},
                                         {"wakeSensorScreenRect", rect(layout.wakeSensorScreenRect)}};
    state["launchAtLoginStatusText"] = store.launchAtLoginStatusText();
    state["launchAtLoginEnabled"] = store.launchAtLoginEnabled();
    state["notifications"] = notificationsJSON(store);
    state["lastStatusNote"] =
        store.lastStatusNote() ? json::Value(*store.lastStatusNote()) : json::Value(nullptr);
    return json::writePretty(state);
}

// Once the store is gone, the properties read as an empty string, false or 0 instead of failing.
QString IslandBusInterface::surfaceMode() const {
    return store_ ? QString::fromUtf8(rawValue(store_->resolvedState().surfaceMode)) : QString();
}

bool IslandBusInterface::isExpanded() const {
    return store_ && store_->isExpanded();
}

QString IslandBusInterface::selectedTab() const {
    return store_ ? QString::fromUtf8(rawValue(store_->selectedTab())) : QString();
}

QString IslandBusInterface::activeAlert() const {
    if (!store_ || !store_->activeAlert()) {
        return {};
    }
    return QString::fromUtf8(store_->activeAlert()->kind.caseName());
}

QString IslandBusInterface::mediaTitle() const {
    return store_ ? QString::fromStdString(store_->media().title) : QString();
}

bool IslandBusInterface::isEnabled() const {
    return store_ && store_->settings().isEnabled;
}

// An id of 0 stands for "no notification", and it is also what a non-notification alert reports.
uint IslandBusInterface::activeNotification() const {
    if (!store_ || !store_->activeAlert()) {
        return 0;
    }
    const auto* n = store_->activeAlert()->kind.get<TransientAlertKind::Notification>();
    return n != nullptr ? n->id : 0;
}

uint IslandBusInterface::notificationHistoryCount() const {
    return store_ ? static_cast<uint>(store_->notificationHistory().size()) : 0;
}

// The keys are the D-Bus property names declared with Q_PROPERTY. announceChanges matches old and
// new values by these keys.
QVariantMap IslandBusInterface::currentProperties() const {
    return {{"SurfaceMode", surfaceMode()},
            {"IsExpanded", isExpanded()},
            {"SelectedTab", selectedTab()},
            {"ActiveAlert", activeAlert()},
            {"MediaTitle", mediaTitle()},
            {"IsEnabled", isEnabled()},
            {"ActiveNotification", activeNotification()},
            {"NotificationHistoryCount", notificationHistoryCount()}};
}

// For example, if only the media title goes from "A" to "B", changed holds just MediaTitle = "B"
// and one signal is sent. If a store change leaves every property equal, for instance a tab change
// that yields the same string, no signal goes out and the snapshot stays as it was.
void IslandBusInterface::announceChanges() {
    const QVariantMap now = currentProperties();
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it) {
        // A key missing from the snapshot yields an invalid QVariant, which differs from any valid
        // value, so that key counts as changed.
        if (announced_.value(it.key()) != it.value()) {
            changed.insert(it.key(), it.value());
        }
    }
    if (changed.isEmpty()) {
        return;
    }
    // The whole snapshot is replaced, not just the keys that changed. Since every key was
    // compared, the result is the same.
    announced_ = now;
    QDBusMessage signal = QDBusMessage::createSignal(
        objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The arguments follow the standard PropertiesChanged layout: the interface name, the changed
    // values, and an empty list of invalidated names.
    signal << QString::fromLatin1(interfaceName) << changed << QStringList();
    connection_.send(signal);
}

// When the call does not arrive over D-Bus, an encoding failure just yields an empty string with
// no error reply.
QString IslandBusInterface::State() {
    if (!store_) {
        return {};
    }
    try {
        return QString::fromStdString(stateJSON(*store_, backend_));
    } catch (const json::EncodeError& error) {
        // A value with no JSON form is the caller's failure, never the island's end.
        if (calledFromDBus()) {
            sendErrorReply(QStringLiteral("org.quillmere.Island1.Error.Encoding"),
                           QString::fromUtf8(error.what()));
        }
        return {};
    }
}

void IslandBusInterface::Demo(const QString& name) {
    if (!store_) {
        return;
    }
    // name.toStdString() converts to UTF-8, matching the table's keys. For the name "foo", the
    // reply reads: no demonstration named "foo"; known: demoAirDrop, demoAppLaunch, and so on.
    if (!runDemo(*store_, name.toStdString())) {
        QString known;
        for (const auto& demo : demoNames()) {
            known += (known.isEmpty() ? "" : ", ") + QString::fromStdString(demo);
        }
        sendErrorReply(QStringLiteral("org.quillmere.Island1.Error.UnknownDemo"),
                       QStringLiteral("no demonstration named \"%1\"; known: %2").arg(name, known));
    }
}

void IslandBusInterface::ToggleExpanded() {
    if (store_) {
        store_->toggleExpanded(std::nullopt);
    }
}

void IslandBusInterface::ToggleIslandEnabled() {
    if (store_) {
        store_->toggleIslandEnabled();
    }
}

// Does nothing when the store has no handler installed. Reopen below behaves the same way while
// onReopen is unset.
void IslandBusInterface::OpenManager() {
    if (store_ && store_->onOpenManagerRequested) {
        store_->onOpenManagerRequested();
    }
}

void IslandBusInterface::Reopen() {
    if (onReopen) {
        onReopen();
    }
}

} // namespace quillmere
