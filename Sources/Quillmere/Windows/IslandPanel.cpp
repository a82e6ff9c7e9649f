#include "Quillmere/Windows/IslandPanel.hpp"

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Linux/DisplayBackend.hpp"
#include "Quillmere/Platform/Linux/Wayland/WaylandLayerSurface.hpp"
#include "Quillmere/Platform/Linux/X11IslandPanelSupport.hpp"
#include "Quillmere/Platform/Linux/X11KeyboardFocus.hpp"
#include "Quillmere/Views/IslandExpandedPagesView.hpp"
#include "Quillmere/Windows/IslandTaskFieldHost.hpp"

#include <QBitmap>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

namespace {

QRect primaryGeometry() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry() : QRect(0, 0, 1440, 900);
}

ScrollPhase scrollPhase(Qt::ScrollPhase phase) {
    switch (phase) {
    case Qt::NoScrollPhase:
        return ScrollPhase::none;
    case Qt::ScrollBegin:
        return ScrollPhase::began;
    case Qt::ScrollUpdate:
        return ScrollPhase::changed;
    case Qt::ScrollEnd:
        return ScrollPhase::ended;
    case Qt::ScrollMomentum:
        break;
    }
    return ScrollPhase::none;
}

} // namespace

QRect IslandPanel::toDesktop(const Rect& global) {
    const QRect primary = primaryGeometry();
    const double primaryBottom = primary.y() + primary.height();
    return QRect(static_cast<int>(std::lround(global.x + primary.x())),
                 static_cast<int>(std::lround(primaryBottom - (global.y + global.height))),
                 static_cast<int>(std::lround(global.width)), static_cast<int>(std::lround(global.height)));
}

Point IslandPanel::pointerLocation(const IslandPanel* panel) {
    if (panel != nullptr ? panel->layer_ != nullptr : runningDisplayBackend() == DisplayBackend::wayland) {
        if (panel == nullptr || !panel->pointerInPanel_) {
            return nowhere;
        }
        // As below: the pixel under the pointer, counted from the canvas's top edge.
        const QPointF local = *panel->pointerInPanel_;
        return Point{panel->canvas_.x + local.x(), panel->canvas_.maxY() - std::floor(local.y()) - 0.5};
    }
    const QRect primary = primaryGeometry();
    const QPoint p = QCursor::pos();
    // The pixel under the pointer, counted from the bottom edge like the layout's rectangles.
    return Point{static_cast<double>(p.x() - primary.x()),
                 static_cast<double>(primary.y() + primary.height() - p.y()) - 0.5};
}

IslandPanel::IslandPanel(IslandStore& store, Scheduler& scheduler, IslandWindowController& controller)
    : store_(store), controller_(controller), frames_(scheduler),
      desktop_(std::make_unique<X11DesktopWatcher>()) {
    QSurfaceFormat format = this->format();
    format.setAlphaBufferSize(8);
    setFormat(format);
    const bool onWayland = runningDisplayBackend() == DisplayBackend::wayland;
    // On Wayland the hint keeps Qt from giving the surface a role of its own: ours is the layer
    // surface's. On X11 it would take the window away from the window manager.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
             Qt::NoDropShadowWindowHint | (onWayland ? Qt::BypassWindowManagerHint : Qt::WindowFlags()));
    setTitle(QStringLiteral("Quillmere"));

    rootView_ = std::make_unique<DynamicIslandRootView>(store_, frames_, false);
    rootView_->onStartDrag = [this](std::unique_ptr<QMimeData> data) { startDrag(std::move(data)); };
    // Frames come when the screen is ready for one, at its rate, not on a fixed clock.
    frames_.requestDisplayFrame = [this] { requestUpdate(); };
    // The root view asks for a frame whenever what it shows changed; nothing else repaints.
    frames_.onFrame = [this] { update(); };

    desktop_->onCompositorChanged = [this](bool) {
        outline_.reset();
        setBoundingShape(winId(), std::nullopt);
        update();
    };
    desktop_->onWindowManagerChanged = [this] {
        // A new window manager starts from the window's properties; give them again.
        configurePanelWindow(winId());
        setGeometry(toDesktop(canvas_));
        if (shown_) {
            QRasterWindow::show();
            raise();
        }
        applyInputArea();
    };

    // For scripts/measure: a line per frame, so a change can be timed from outside the process
    // up to the frame that shows it. Unset, a frame costs one comparison more.
    if (const QByteArray tracePath = qgetenv("QUILLMERE_TRACE_FRAMES"); !tracePath.isEmpty()) {
        frameTrace_ = ::open(tracePath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }

    create();
    if (onWayland) {
        // The role comes with the first placement, which gives the surface its size.
        layer_ = std::make_unique<WaylandLayerSurface>(*this);
        connect(layer_.get(), &WaylandLayerSurface::remade, this, [this] {
            applyInputArea();
            update();
        });
    } else {
        configurePanelWindow(winId());
        setInputRegion(winId(), {});
    }

    // The keyboard can still arrive after it was given back (a focused field window that hides
    // hands it to its parent); while the card does not type, it goes straight back.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (!allowKeyInput_ && window != nullptr && (window == this || isAncestorOf(window))) {
            returnKeyboardFocus(focusBeforeKeyInput_);
        }
    });
    taskField_ = std::make_unique<IslandTaskFieldHost>(
        *this, [this] { return rootView_->expandedCard(); },
        [this](bool allow) { controller_.setAllowKeyInput(allow); },
        [this] {
            noteKeyboardOwner();
            controller_.updateMouseCapture(pointerLocation(this));
        });
}

IslandPanel::~IslandPanel() {
    if (frameTrace_ >= 0) {
        ::close(frameTrace_);
    }
    taskField_.reset();
    layer_.reset();
    frames_.requestDisplayFrame = nullptr;
    frames_.onFrame = nullptr;
}

void IslandPanel::setFrame(const Rect& canvas) {
    canvas_ = canvas;
    if (layer_) {
        placeLayer();
    } else {
        setGeometry(toDesktop(canvas));
    }
    applyInputArea();
}

void IslandPanel::placeLayer() {
    // No window on Wayland knows where it is: the layer surface is placed on its screen, by
    // margins from that screen's top-left corner.
    const QRect desktop = toDesktop(canvas_);
    QScreen* screen = QGuiApplication::screenAt(desktop.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QPoint offset = desktop.topLeft() - (screen != nullptr ? screen->geometry().topLeft() : QPoint());
    resize(desktop.size());
    const LayerPlacement placement{screen, desktop.size(), offset};
    if (layer_->attached()) {
        layer_->place(placement);
    } else {
        layer_->attach(placement);
    }
}

void IslandPanel::orderFront() {
    shown_ = true;
    if (layer_) {
        if (!layer_->attached()) {
            placeLayer();
        }
        // Only a surface with its role may show: a buffer on a surface without one rules the
        // role out for good.
        if (layer_->attached() && !QRasterWindow::isVisible()) {
            QRasterWindow::show();
        }
        applyInputArea();
        update();
        return;
    }
    // The window manager forgets a hidden window's desktop and state: give them before mapping.
    configurePanelWindow(winId());
    QRasterWindow::show();
    raise();
    applyInputArea();
}

void IslandPanel::orderOut() {
    shown_ = false;
    if (layer_) {
        // Mapped, but nothing drawn and every click falls through.
        applyInputArea();
        update();
        return;
    }
    QRasterWindow::hide();
}

bool IslandPanel::isVisible() const {
    return layer_ ? shown_ && QRasterWindow::isVisible() : QRasterWindow::isVisible();
}

void IslandPanel::setInputArea(std::optional<Rect> area) {
    if (inputArea_ == area) {
        return;
    }
    inputArea_ = area;
    applyInputArea();
}

void IslandPanel::applyInputArea() {
    if (layer_) {
        // The mask is the surface's input region, in its logical pixels. An empty QRegion means
        // no mask, the whole window, to Qt: nowhere is a pixel outside the surface.
        QRegion region(QRect(-1, -1, 1, 1));
        if (shown_ && inputArea_) {
            const QRect window = toDesktop(canvas_);
            const QRect area = toDesktop(*inputArea_).intersected(window).translated(-window.topLeft());
            if (!area.isEmpty()) {
                region = QRegion(area);
            }
        }
        setMask(region);
        return;
    }
    std::vector<QRect> rects;
    if (inputArea_) {
        const QRect window = toDesktop(canvas_);
        const QRect area = toDesktop(*inputArea_).intersected(window).translated(-window.topLeft());
        const double scale = devicePixelRatio();
        if (!area.isEmpty()) {
            rects.push_back(QRect(static_cast<int>(std::floor(area.x() * scale)),
                                  static_cast<int>(std::floor(area.y() * scale)),
                                  static_cast<int>(std::ceil(area.width() * scale)),
                                  static_cast<int>(std::ceil(area.height() * scale))));
        }
    }
    setInputRegion(winId(), rects);
}

void IslandPanel::setAllowKeyInput(bool allow) {
    if (allow && !allowKeyInput_) {
        noteKeyboardOwner();
    }
    const bool gaveUp = allowKeyInput_ && !allow;
    allowKeyInput_ = allow;
    setFlag(Qt::WindowDoesNotAcceptFocus, !allow);
    if (allow) {
        requestActivate();
    } else if (gaveUp) {
        taskField_->dropFocus();
        // The keyboard goes back where it was, unless the user has already taken it elsewhere.
        // The field's window may have gone first, leaving the focus with no window at all.
        if (focusedWindow() == 0 || holdsKeyboardFocus(winId())) {
            returnKeyboardFocus(focusBeforeKeyInput_);
        }
    }
}

void IslandPanel::noteKeyboardOwner() {
    // The text field's window can take the keyboard as it shows or is clicked, before the card
    // asks for it; so the owner is also noted as the field shows and the pointer comes to it.
    if (!allowKeyInput_ && !holdsKeyboardFocus(winId())) {
        focusBeforeKeyInput_ = focusedWindow();
    }
}

bool IslandPanel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::UpdateRequest:
        frames_.displayFrame();
        break;
    case QEvent::Enter:
    case QEvent::Leave:
        if (event->type() == QEvent::Leave) {
            hits_.pointerLeft();
            pointerInPanel_.reset();
        } else {
            pointerInPanel_ = static_cast<QEnterEvent*>(event)->position();
        }
        controller_.updateMouseCapture(pointerLocation(this));
        break;
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // A card dragged out and back is not dropped on its own shelf again.
        const bool ownDrag = drag->source() != nullptr;
        if (!ownDrag && drag->mimeData() != nullptr && DynamicIslandRootView::canAccept(*drag->mimeData())) {
            rootView_->setDropTargeted(true);
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (rootView_->isDropTargeted()) {
            drag->acceptProposedAction();
        }
        return true;
    }
    case QEvent::DragLeave:
        rootView_->setDropTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const bool taken = drop->mimeData() != nullptr && rootView_->drop(*drop->mimeData());
        rootView_->setDropTargeted(false);
        if (taken) {
            drop->acceptProposedAction();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        break;
    }
    return QRasterWindow::event(event);
}

void IslandPanel::startDrag(std::unique_ptr<QMimeData> data) {
    auto* drag = new QDrag(this); // Qt deletes it after the drag
    drag->setMimeData(data.release());
    controller_.setOwnDragInProgress(true);
    drag->exec(Qt::CopyAction);
    controller_.setOwnDragInProgress(false);
    // The drag took the button's release: the press that started it ends here.
    hits_.pointerReleased(layer_ ? pointerInPanel_.value_or(QPointF(-1, -1))
                                 : mapFromGlobal(QPointF(QCursor::pos())));
}

void IslandPanel::paintFrame(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    hits_.beginFrame(painter);
    PaintContext context{painter, &hits_, devicePixelRatio()};
    rootView_->paint(context,
                     QRectF(0, 0, DynamicIslandRootView::canvasWidth, DynamicIslandRootView::canvasHeight));
}

void IslandPanel::paintEvent(QPaintEvent*) {
    // Once the frame is done, the real text field follows the card's (it may have moved, come
    // or gone); out of the paint, as it may hand the keyboard over.
    QMetaObject::invokeMethod(
        this, [this] { taskField_->follow(); }, Qt::QueuedConnection);
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, width(), height()), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (layer_ && !shown_) {
        // Ordered out: the surface stays, transparent.
        return;
    }
    // A Wayland compositor always blends.
    if (layer_ || desktop_->compositorActive()) {
        paintFrame(painter);
        // The backing store's picture, which the painter draws into in place of the window.
        if (QPaintDevice* device = painter.paintEngine()->paintDevice();
            device != nullptr && device->devType() == QInternal::Image) {
            taskField_->takeBackdrop(*static_cast<const QImage*>(device), devicePixelRatio());
        }
        framePainted();
        return;
    }
    // No compositor blends the window with what lies below, so the window itself takes the
    // island's outline: what is not drawn is not there.
    const double scale = devicePixelRatio();
    QImage frame(
        QSize(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale))),
        QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(scale);
    frame.fill(Qt::transparent);
    {
        QPainter framePainter(&frame);
        paintFrame(framePainter);
    }
    painter.drawImage(QPointF(0, 0), frame);
    taskField_->takeBackdrop(frame, scale);
    applyOutline(frame);
    framePainted();
}

void IslandPanel::framePainted() {
    if (frameTrace_ >= 0) {
        traceFrame();
    }
    if (onFramePainted) {
        onFramePainted();
    }
}

void IslandPanel::traceFrame() {
    // "<CLOCK_MONOTONIC ns> <surface mode>[ volume <percent>]": steady_clock is CLOCK_MONOTONIC
    // here, the clock a script compares with.
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    char line[96];
    char* end = std::to_chars(line, line + 40, now).ptr;
    *end++ = ' ';
    const std::string_view mode = rawValue(store_.resolvedState().surfaceMode);
    end = std::copy(mode.begin(), mode.begin() + std::min<std::size_t>(mode.size(), 24), end);
    const auto& alert = store_.activeAlert();
    if (const auto* volume = alert ? alert->kind.get<TransientAlertKind::Volume>() : nullptr) {
        constexpr std::string_view label = " volume ";
        end = std::copy(label.begin(), label.end(), end);
        end = std::to_chars(end, line + sizeof(line) - 1, std::lround(volume->scalar * 100)).ptr;
    }
    *end++ = '\n';
    // A line is one write on an append-only file: whole lines, even if the reader is behind.
    [[maybe_unused]] const auto written = ::write(frameTrace_, line, static_cast<std::size_t>(end - line));
}

void IslandPanel::applyOutline(const QImage& frame) {
    const QRegion outline(QBitmap::fromImage(frame.createAlphaMask(Qt::ThresholdAlphaDither)));
    if (outline_ && *outline_ == outline) {
        return;
    }
    outline_ = outline;
    setBoundingShape(winId(), outline);
}

void IslandPanel::mousePressEvent(QMouseEvent* event) {
    pointerInPanel_ = event->position();
    if (event->button() == Qt::LeftButton) {
        hits_.pointerPressed(event->position());
    }
}

void IslandPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        hits_.pointerReleased(event->position());
    }
}

void IslandPanel::mouseMoveEvent(QMouseEvent* event) {
    pointerInPanel_ = event->position();
    hits_.pointerMoved(event->position());
    controller_.updateMouseCapture(pointerLocation(this));
}

void IslandPanel::wheelEvent(QWheelEvent* event) {
    const bool precise = !event->pixelDelta().isNull();
    // A wheel notch is 120 eighths of a degree; as lines it compares with the line threshold.
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    // What scrolls inside the card (the schedule's list, the shelf's row) comes before the
    // card's own gestures.
    IslandExpandedPagesView* card = rootView_->expandedCard();
    if (card != nullptr && card->wheel(event->position(), delta, precise)) {
        event->accept();
        return;
    }
    controller_.handleScrollGesture(delta.x(), delta.y(), scrollPhase(event->phase()),
                                    event->phase() == Qt::ScrollMomentum, precise, event->inverted());
    event->accept();
}

} // namespace quillmere
