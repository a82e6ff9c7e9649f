#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

class IslandStore;

// The running island on the session bus, for key bindings, scripts and a second launch:
// a few read-only properties that announce their changes, the whole state as JSON, the
// demonstrations and the card and island switches.
class IslandBusInterface final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quillmere.Island1")
    Q_PROPERTY(QString SurfaceMode READ surfaceMode)
    Q_PROPERTY(bool IsExpanded READ isExpanded)
    Q_PROPERTY(QString SelectedTab READ selectedTab)
    Q_PROPERTY(QString ActiveAlert READ activeAlert)
    Q_PROPERTY(QString MediaTitle READ mediaTitle)
    Q_PROPERTY(bool IsEnabled READ isEnabled)
    Q_PROPERTY(uint ActiveNotification READ activeNotification)
    Q_PROPERTY(uint NotificationHistoryCount READ notificationHistoryCount)

public:
    static constexpr const char* serviceName = "org.quillmere.Island";
    static constexpr const char* objectPath = "/org/quillmere/Island";
    static constexpr const char* interfaceName = "org.quillmere.Island1";

    // `backend` names the windowing system the island runs on ("x11" or "wayland").
    explicit IslandBusInterface(IslandStore& store, QObject* parent = nullptr, std::string backend = "x11");

    // The demonstrations a script can ask for, by their operation names.
    static const std::vector<std::string>& demoNames();
    // Runs one; false for a name that is not a demonstration.
    static bool runDemo(IslandStore& store, const std::string& name);
    // The store's observable fields as one JSON object, with the windowing system's name.
    static std::string stateJSON(const IslandStore& store, std::string_view backend = "x11");

    QString surfaceMode() const;
    bool isExpanded() const;
    QString selectedTab() const;
    QString activeAlert() const;
    QString mediaTitle() const;
    bool isEnabled() const;
    // The id of the desktop notification on the banner, 0 when none shows.
    uint activeNotification() const;
    uint notificationHistoryCount() const;

    // Asked by a second launch of the program.
    std::function<void()> onReopen;

    // Where property changes are announced; the session bus until told otherwise.
    void setConnection(QDBusConnection connection) { connection_ = std::move(connection); }

public slots:
    QString State();
    void Demo(const QString& name);
    void ToggleExpanded();
    void ToggleIslandEnabled();
    void OpenManager();
    void Reopen();

private:
    void announceChanges();
    QVariantMap currentProperties() const;

    QPointer<IslandStore> store_;
    std::string backend_;
    QVariantMap announced_;
    QDBusConnection connection_ = QDBusConnection::sessionBus();
};

} // namespace quillmere
