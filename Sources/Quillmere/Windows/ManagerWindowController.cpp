#include "Quillmere/Windows/ManagerWindowController.hpp"

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Linux/X11IslandPanelSupport.hpp"
#include "Quillmere/Views/ManagerWindowView.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace quillmere {

namespace {

void activateOnDesktop(QWidget& window) {
    window.raise();
    window.activateWindow();
    requestWindowActivation(window.winId());
}

} // namespace

ManagerWindowController::ManagerWindowController(QObject* parent)
    : QObject(parent), activate(&activateOnDesktop) {}

ManagerWindowController::~ManagerWindowController() {
    if (window_ != nullptr) {
        window_->removeEventFilter(this);
    }
}

QRect ManagerWindowController::centredFrame(const QRect& area, QSize size) {
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(area.center());
    return frame;
}

void ManagerWindowController::attach(IslandStore& store) {
    store_ = &store;
    store.onOpenManagerRequested = [self = QPointer<ManagerWindowController>(this)] {
        if (self != nullptr) {
            self->showWindow();
        }
    };
}

void ManagerWindowController::createWindow() {
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(QStringLiteral("Quillmere 控制管理中心"));
    window_->setMinimumSize(minimumSize);
    view_ = new ManagerWindowView(*store_, window_.get());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(QPoint(0, 0), defaultSize);
    window_->setGeometry(centredFrame(area));
    window_->installEventFilter(this);
}

void ManagerWindowController::showWindow() {
    if (store_ == nullptr) {
        return;
    }
    if (window_ == nullptr) {
        createWindow();
    }
    // Back from the taskbar too: mapping an iconified window asks for its normal state.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    if (activate) {
        activate(*window_);
    }
}

bool ManagerWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Only the user's close, through the window manager. A programmatic one is the application
    // quitting (Qt 6 lets any window that stays visible veto that) and takes its usual course.
    if (watched == window_.get() && event->type() == QEvent::Close && event->spontaneous()) {
        // Both ways keep the native window, which a close Qt carries out would destroy.
        event->ignore();
        // Read at the moment of closing, so a change made in the window itself counts.
        if (store_ == nullptr || store_->settings().hideDockIconWhenClosed) {
            // Hidden, the window is withdrawn from the window manager: no taskbar entry either.
            window_->hide();
        } else {
            // The taskbar entry stays, as a closed console's way back.
            window_->showMinimized();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillmere
