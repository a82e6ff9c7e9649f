#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QDBusServiceWatcher;
class QMenu;
class QPalette;
class QSystemTrayIcon;

namespace quillmere {

class IslandStore;
class X11DesktopWatcher;

// What choosing a menu entry does.
enum class StatusMenuAction {
    none,
    toggleIsland,
    toggleExpand,
    demoMusic,
    demoSplit,
    demoBluetooth,
    demoVolume,
    openManager,
    quit,
};

// One entry of the status menu as it reads at the moment it opens: the same description fills
// the real menu and is what tests look at.
struct StatusMenuEntry {
    enum class Kind { item, separator, submenu };

    Kind kind = Kind::item;
    QString title;
    bool enabled = true;
    QKeySequence shortcut; // shown beside the title; empty for none
    StatusMenuAction action = StatusMenuAction::none;
    std::vector<StatusMenuEntry> children; // the submenu's entries
};

// The menu for the store's present state; empty when there is no store.
std::vector<StatusMenuEntry> statusMenuEntries(const IslandStore* store);

// Whether the desktop draws its panels dark, judged by the application palette: Qt 6.4 has no
// colour-scheme query, and the palette follows the desktop theme.
bool panelIsDark(const QPalette& palette);
// The status item's picture: the island capsule in white for a dark panel or black for a light
// one, at the panel sizes in use (16 to 48 pixels) and at twice those for high-density screens.
QIcon statusItemIcon(bool darkPanel);

// The island's entry in the desktop's system tray, with a menu rebuilt each time it opens.
// One per process, on the main thread; it holds the store weakly.
class StatusBarController : public QObject {
    Q_OBJECT

public:
    static StatusBarController& shared();

    // Remembers the store and puts the item into the system tray. Later calls only switch the
    // store. Without a tray the controller watches for one (a panel's StatusNotifierWatcher on
    // the session bus, or an XEmbed tray on the X display): a session often starts its panel
    // after its programs. Without a widget application no item is made and the rest of the
    // program goes on as usual.
    void attach(IslandStore& store);
    // Takes the item out of the tray and forgets the store.
    void detach();

    // The menu as it would open now: empty while no store is attached or the store is gone.
    std::vector<StatusMenuEntry> menuEntries() const;

    // Runs what a menu entry says. With the store gone everything but opening the manager and
    // quitting does nothing.
    void perform(StatusMenuAction action);

    // Opens the manager window. When unset, the store's own request for it is used.
    std::function<void()> onOpenManager;

    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    QMenu* menu() const { return menu_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StatusBarController() = default;
    ~StatusBarController() override;

    void rebuildMenu();
    void redrawIcon();
    void makeItem();
    void watchForTray();
    void stopWatchingForTray();
    // Whether a tray has said it is there: Qt takes its first look at the D-Bus tray as final,
    // so it must not look before one is.
    bool trayAnnounced() const;

private Q_SLOTS:
    void trayMayHaveAppeared();

private:
    QPointer<IslandStore> store_;
    std::unique_ptr<QMenu> menu_;
    // Kept across rebuilds: the tray exports a submenu only when it exists as the menu is handed over.
    QPointer<QMenu> demoMenu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    // While no tray is there.
    std::unique_ptr<QDBusServiceWatcher> trayWatcher_;
    std::unique_ptr<X11DesktopWatcher> desktopWatcher_;
    bool hostSignalConnected_ = false;
};

} // namespace quillmere
