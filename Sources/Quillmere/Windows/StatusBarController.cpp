/*
 * Builds the tray menu as a list of plain entries computed from the store's current state, then
 * turns that list into a QMenu each time the menu opens. It draws the tray icon to match the
 * panel's brightness and sends menu choices to the store or to the manager opener. The tray icon
 * is made only once a tray has announced itself. The path is attach, then watchForTray, then
 * trayMayHaveAppeared, which checks trayAnnounced, stops watching and calls makeItem. Quitting
 * calls detach, which removes the item and forgets the store.
 */
#include "Quillmere/Windows/StatusBarController.hpp"

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Linux/X11IslandPanelSupport.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"
#include "Quillmere/Windows/ApplicationQuit.hpp"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace quillmere {

namespace {

using Kind = StatusMenuEntry::Kind;

// The service name and object path of the StatusNotifierWatcher, used both to watch for it and to
// query it.
const QString trayWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString trayWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// The property query below blocks the main thread for up to this long when the watcher does not
// answer.
constexpr int trayQueryTimeoutMs = 2000;

// Sets every field except children; item and separator are thin wrappers over this.
StatusMenuEntry makeEntry(Kind kind, QString title, StatusMenuAction action = StatusMenuAction::none,
                          QKeySequence shortcut = {}, bool enabled = true) {
    StatusMenuEntry result;
    result.kind = kind;
    result.title = std::move(title);
    result.enabled = enabled;
    result.shortcut = std::move(shortcut);
    result.action = action;
    return result;
}

StatusMenuEntry item(QString title, StatusMenuAction action, QKeySequence shortcut = {},
                     bool enabled = true) {
    return makeEntry(Kind::item, std::move(title), action, std::move(shortcut), enabled);
}

StatusMenuEntry separator() {
    return makeEntry(Kind::separator, {});
}

// The same Alt+Shift combinations as the global hot keys; in the menu they act only while it is open.
QKeySequence altShift(Qt::Key key) {
    return QKeySequence(Qt::ALT | Qt::SHIFT | key);
}

// Copies the view with an explicit length because a std::string_view need not end in a null.
QString mountModeTitle(MountMode mode) {
    const std::string_view text = title(mode);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Titles follow the state: with the island off, the status line reads as stopped and the first
// toggle reads as turning it on. The expand toggle is greyed out because its enabled flag is the
// island's enabled flag. The status line has no action and is always disabled.
std::vector<StatusMenuEntry> statusMenuEntries(const IslandStore* store) {
    if (store == nullptr) {
        return {};
    }
    const IslandSettings& settings = store->settings();
    const bool enabled = settings.isEnabled;
    const QString status = enabled ? QStringLiteral("灵动岛运行中 · ") + mountModeTitle(settings.mountMode)
                                   : QStringLiteral("灵动岛已停用");
    const bool expanded = store->isExpanded();

    // The submenu carries its items in children; rebuildMenu moves them into the kept demo menu
    // rather than building a new submenu.
    StatusMenuEntry demos = makeEntry(Kind::submenu, QStringLiteral("动效快速演示"));
    demos.children = {
        item(QStringLiteral("播放演示音乐律动"), StatusMenuAction::demoMusic),
        item(QStringLiteral("双岛水滴分离（音乐 + 番茄钟）"), StatusMenuAction::demoSplit),
        item(QStringLiteral("AirPods 连接电量弹窗"), StatusMenuAction::demoBluetooth),
        item(QStringLiteral("音量波动 HUD"), StatusMenuAction::demoVolume),
    };
    return {
        item(status, StatusMenuAction::none, {}, false),
        separator(),
        item(enabled ? QStringLiteral("关闭灵动岛") : QStringLiteral("开启灵动岛"),
             StatusMenuAction::toggleIsland, altShift(Qt::Key_I)),
        item(expanded ? QStringLiteral("收起灵动岛") : QStringLiteral("展开灵动岛"),
             StatusMenuAction::toggleExpand, altShift(Qt::Key_Space), enabled),
        separator(),
        std::move(demos),
        separator(),
        item(QStringLiteral("打开 Quillmere 控制管理中心..."), StatusMenuAction::openManager,
             altShift(Qt::Key_M)),
        item(QStringLiteral("退出 Quillmere"), StatusMenuAction::quit, QKeySequence(Qt::CTRL | Qt::Key_Q)),
    };
}

bool panelIsDark(const QPalette& palette) {
    // Lightness runs from 0 to 255, so a window colour with lightness 40 counts as dark and gets a
    // white icon; 128 and above count as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QIcon statusItemIcon(bool darkPanel) {
    const QColor color = darkPanel ? QColor(Qt::white) : QColor(Qt::black);
    loadSymbolFonts();
    QIcon icon;
    // Five sizes at two scales give ten pixmaps. For example, size 22 at scale 2 is a 44 by 44
    // pixel image with device pixel ratio 2, so it reports a logical size of 22.
    for (const int size : {16, 22, 24, 32, 48}) {
        for (const int scale : {1, 2}) {
            QImage image(size * scale, size * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            // The glyph's em box fills the icon square.
            drawSymbol(painter, "capsule.inset.filled", QPointF(size / 2.0, size / 2.0), size / 1.2, color);
            // Painting must be finished before the image is turned into a pixmap.
            painter.end();
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

StatusBarController& StatusBarController::shared() {
    // Never destroyed: the tray icon must not outlive the application object's platform parts,
    // so teardown is detach(), which quitting calls.
    static auto* instance = new StatusBarController;
    return *instance;
}

StatusBarController::~StatusBarController() = default;

void StatusBarController::attach(IslandStore& store) {
    store_ = &store;
    // Later attaches stop here after switching the store. QSystemTrayIcon needs a QApplication, so
    // a core or GUI-only application never gets an item.
    if (statusItem_ != nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    // Watching first, then looking: a tray that comes in between is not missed.
    watchForTray();
    trayMayHaveAppeared();
}

void StatusBarController::trayMayHaveAppeared() {
    // If any check fails, the watchers stay in place and the next signal tries again. An item that
    // already exists makes this a no-op, so repeated signals cannot make a second one.
    if (statusItem_ != nullptr || store_ == nullptr || !trayAnnounced() ||
        !QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    // Watching stops before the item is made, so a late signal finds statusItem_ set and returns.
    stopWatchingForTray();
    makeItem();
}

bool StatusBarController::trayAnnounced() const {
    // A tray reported by the X11 watcher is enough, and the D-Bus query is skipped.
    if (desktopWatcher_ != nullptr && desktopWatcher_->trayPresent()) {
        return true;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(trayWatcherService).value()) {
        return false;
    }
    // The watcher alone is no tray: a panel (its host) must have signed in with it.
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(trayWatcherService, trayWatcherPath,
                                                QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("Get"))
                     << trayWatcherService << QStringLiteral("IsStatusNotifierHostRegistered"),
                 QDBus::Block, trayQueryTimeoutMs);
    // Only a real reply whose first argument wraps true counts. An error reply or a timeout counts
    // as no tray.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toBool();
}

void StatusBarController::watchForTray() {
    if (trayWatcher_ == nullptr) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            // Reacts only to registrations of the watcher service. Each one leads to a fresh
            // check, because the host may sign in later.
            trayWatcher_ = std::make_unique<QDBusServiceWatcher>(trayWatcherService, bus,
                                                                 QDBusServiceWatcher::WatchForRegistration);
            connect(trayWatcher_.get(), &QDBusServiceWatcher::serviceRegistered, this,
                    &StatusBarController::trayMayHaveAppeared);
            // The result is remembered so that stopWatchingForTray disconnects only a connection
            // that exists.
            hostSignalConnected_ = bus.connect(trayWatcherService, trayWatcherPath, trayWatcherService,
                                               QStringLiteral("StatusNotifierHostRegistered"), this,
                                               SLOT(trayMayHaveAppeared()));
        }
    }
    // The X11 tray watcher is made only on the xcb platform.
    if (desktopWatcher_ == nullptr && QGuiApplication::platformName() == QStringLiteral("xcb")) {
        desktopWatcher_ = std::make_unique<X11DesktopWatcher>();
        // Only a tray appearing leads to a check; a tray leaving is ignored. The lambda captures
        // this and is cleared before the watcher goes.
        desktopWatcher_->onTrayChanged = [this](bool present) {
            if (present) {
                trayMayHaveAppeared();
            }
        };
    }
}

void StatusBarController::stopWatchingForTray() {
    if (hostSignalConnected_) {
        QDBusConnection::sessionBus().disconnect(trayWatcherService, trayWatcherPath, trayWatcherService,
                                                 QStringLiteral("StatusNotifierHostRegistered"), this,
                                                 SLOT(trayMayHaveAppeared()));
        hostSignalConnected_ = false;
    }
    // Called from either watcher's own signal, possibly: each goes once that has returned.
    if (trayWatcher_ != nullptr) {
        // Drops this watcher's connections to the controller first, so nothing reaches
        // trayMayHaveAppeared while deletion waits for the event loop.
        trayWatcher_->disconnect(this);
        trayWatcher_.release()->deleteLater();
    }
    if (desktopWatcher_ != nullptr) {
        // Cleared so a report arriving before the deferred deletion does nothing.
        desktopWatcher_->onTrayChanged = nullptr;
        desktopWatcher_.release()->deleteLater();
    }
}

void StatusBarController::makeItem() {
    // demoMenu_ is a child of menu_, so it is destroyed with it and its QPointer then reads null.
    menu_ = std::make_unique<QMenu>();
    demoMenu_ = new QMenu(menu_.get());
    // Every opening rebuilds the entries from the store's state at that moment.
    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusBarController::rebuildMenu);
    // Filled once before the tray sees it, so the submenu is exported along with the menu.
    rebuildMenu();

    statusItem_ = std::make_unique<QSystemTrayIcon>();
    statusItem_->setToolTip(QStringLiteral("Quillmere 灵动岛控制中心"));
    statusItem_->setContextMenu(menu_.get());
    redrawIcon();
    // Application-wide, so palette changes reach eventFilter and the icon is redrawn.
    QCoreApplication::instance()->installEventFilter(this);
    // UniqueConnection keeps a single detach connection when makeItem runs again after a detach
    // and a new attach.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &StatusBarController::detach, Qt::UniqueConnection);
    statusItem_->show();
}

void StatusBarController::detach() {
    stopWatchingForTray();
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    // The item goes before the menu it uses as its context menu.
    statusItem_.reset();
    menu_.reset();
    store_ = nullptr;
}

std::vector<StatusMenuEntry> StatusBarController::menuEntries() const {
    return statusMenuEntries(store_.data());
}

// The first switch handles actions that need no store; everything else needs a live store.
void StatusBarController::perform(StatusMenuAction action) {
    switch (action) {
    case StatusMenuAction::none:
        return;
    case StatusMenuAction::openManager:
        // A set onOpenManager takes precedence over the store's own request.
        if (onOpenManager) {
            onOpenManager();
        } else if (store_ != nullptr && store_->onOpenManagerRequested) {
            store_->onOpenManagerRequested();
        }
        return;
    case StatusMenuAction::quit:
        quitApplication();
        return;
    default:
        break;
    }
    // The QPointer reads null once the store has been destroyed, and then nothing happens.
    IslandStore* store = store_.data();
    if (store == nullptr) {
        return;
    }
    switch (action) {
    case StatusMenuAction::toggleIsland:
        store->toggleIslandEnabled();
        break;
    case StatusMenuAction::toggleExpand:
        store->toggleExpanded();
        break;
    case StatusMenuAction::demoMusic:
        store->demoPlayMusic();
        break;
    case StatusMenuAction::demoSplit:
        store->demoSplitIsland();
        break;
    case StatusMenuAction::demoBluetooth:
        store->demoBluetoothHUD();
        break;
    case StatusMenuAction::demoVolume:
        store->demoVolumeHUD();
        break;
    default:
        break;
    }
}

void StatusBarController::rebuildMenu() {
    // Actions created here are the menu's children and go with clear(); the demo submenu is
    // refilled in place.
    menu_->clear();
    demoMenu_->clear();
    // Entries with no action get no connection, like the disabled status line. The lambda copies
    // the action value, so it does not depend on the entry list, which is a temporary.
    const auto fill = [this](QMenu& menu, const StatusMenuEntry& entry) {
        QAction* action = menu.addAction(entry.title);
        action->setEnabled(entry.enabled);
        action->setShortcut(entry.shortcut);
        if (entry.action != StatusMenuAction::none) {
            // The connection's context is this, so it ends when either the action or the
            // controller is destroyed.
            connect(action, &QAction::triggered, this, [this, which = entry.action] { perform(which); });
        }
    };
    for (const StatusMenuEntry& entry : menuEntries()) {
        switch (entry.kind) {
        case Kind::separator:
            menu_->addSeparator();
            break;
        case Kind::submenu:
            // Title and enabled state are refreshed from the entry on every rebuild.
            demoMenu_->setTitle(entry.title);
            demoMenu_->setEnabled(entry.enabled);
            for (const StatusMenuEntry& child : entry.children) {
                fill(*demoMenu_, child);
            }
            menu_->addMenu(demoMenu_);
            break;
        case Kind::item:
            fill(*menu_, entry);
            break;
        }
    }
}

void StatusBarController::redrawIcon() {
    // Uses the application palette as it is at the moment of the call.
    statusItem_->setIcon(statusItemIcon(panelIsDark(QGuiApplication::palette())));
}

bool StatusBarController::eventFilter(QObject* watched, QEvent* event) {
    // Either palette event on the application triggers a redraw. The event is always passed on to
    // the base class and never consumed.
    if (watched == QCoreApplication::instance() && statusItem_ != nullptr &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)) {
        redrawIcon();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillmere
