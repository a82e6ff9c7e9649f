/*
 * Builds the island body and its content from IslandStore and animates between states. Every store
 * change, except telemetry samples the island cannot show, calls State::sync. sync retargets the
 * spring-driven geometry and presences against what the last sync saw, then runs syncContent,
 * which cross-fades stacked ContentLayer entries told apart by contentKey, then syncClock.
 * Painting reads those values through geometry(), draws the glass or obsidian outline from a
 * memoised path, then the glow, the content layers and the droplet badge, registering tap regions
 * along the way. Drops go to the shelf service and card drags go to onStartDrag.
 */
#include "Quillmere/Views/DynamicIslandRootView.hpp"

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Views/ArtworkThumb.hpp"
#include "Quillmere/Views/AudioVisualizerView.hpp"
#include "Quillmere/Views/IslandAlertBannersView.hpp"
#include "Quillmere/Views/IslandExpandedPagesView.hpp"
#include "Quillmere/Views/IslandGlassControls.hpp"
#include "Quillmere/Views/IslandShapes.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Effects.hpp"
#include "Quillmere/Views/Kit/Layout.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"
#include "Quillmere/Views/Kit/SymbolEffects.hpp"
#include "Quillmere/Views/Kit/TextReplace.hpp"
#include "Quillmere/Views/Kit/Transitions.hpp"
#include "Quillmere/Views/Kit/Typography.hpp"
#include "Quillmere/Views/TrueDepthLensView.hpp"
#include "QuillmereCore/SystemMonitorService.hpp"

#include <QDateTime>
#include <QMimeData>
#include <QPainter>
#include <QRadialGradient>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>

namespace quillmere {

namespace {

using Mode = IslandSurfaceMode;
using Primary = PrimaryActivityKind::Case;
using Secondary = SecondaryActivityKind::Case;

// Hover and the headset spin use these fixed springs; the other animations in sync follow the
// user's motion preset through activeSpring.
constexpr SpringParameters hoverSpring{0.24, 0.72};
constexpr SpringParameters spinSpring{0.72, 0.65};

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QColor accentOf(const MediaPlaybackSnapshot& media) {
    return colors::fromIsland(media.accentColor);
}
QColor secondOf(const MediaPlaybackSnapshot& media) {
    return colors::fromIsland(media.secondaryColor);
}

// The body's outline depends only on these numbers, and the path clipper that joins pill, neck
// and droplet is the most expensive step of a frame: a settled island reuses the last outline.
template <typename Shape> class PathMemo {
public:
    // Rebuilds only when nothing is cached yet, or when the shape or origin differs from the
    // cached pair; otherwise make is not called. The returned reference is the memo's own path and
    // stays valid until a later get call with different inputs.
    const QPainterPath& get(const Shape& shape, const QPointF& origin,
                            const std::function<QPainterPath()>& make) {
        if (!valid_ || !(shape == shape_) || origin != origin_) {
            shape_ = shape;
            origin_ = origin;
            path_ = make();
            valid_ = true;
        }
        return path_;
    }

private:
    Shape shape_{};
    QPointF origin_{};
    QPainterPath path_;
    bool valid_ = false;
};

// The glass outline also depends on how far the fading droplet has shrunk, so the scale joins the
// shape in the memo key; both must match for a cached path to be reused.
struct GlassKey {
    UnifiedIslandClusterShape shape;
    double dropletScale = 1;
    friend bool operator==(const GlassKey&, const GlassKey&) = default;
};

// How content comes and goes, by the mode that shows it.
std::pair<Transition, Transition> contentTransitions(Mode mode) {
    // The first of each pair is how new content enters and the second is how it leaves; the
    // default case covers hidden, idle, compact and split.
    switch (mode) {
    case Mode::alert:
        return {Transition::scaleAndFade(0.9), Transition::scaleAndFade(0.92)};
    case Mode::dropTarget:
        return {Transition::scaleAndFade(0.92), Transition::scaleAndFade(0.92)};
    case Mode::expanded:
        return {Transition::scaleAndFade(0.92, {0.5, 0}), Transition::scaleAndFade(0.94, {0.5, 0})};
    default:
        return {Transition::scaleAndFade(0.9), Transition::scaleAndFade(0.9)};
    }
}

// Compact and split show the same row for a primary activity; without one they show the idle row.
QString contentKey(const IslandResolvedState& state, const std::optional<TransientAlertPayload>& alert) {
    // Layers with equal keys count as the same content, and syncContent updates such a layer in
    // place instead of cross-fading. For example, media in compact and media in split both give
    // "compact:" plus the media tag's number, so moving between those modes keeps the row without
    // a fade. An alert of another kind changes the key and fades.
    switch (state.surfaceMode) {
    case Mode::hidden:
        // An empty key makes syncContent retire the old layers without adding a new one.
        return {};
    case Mode::idle:
        return QStringLiteral("idle");
    case Mode::compact:
    case Mode::split:
        if (state.primaryActivity.tag() == Primary::none) {
            return QStringLiteral("idle");
        }
        return QStringLiteral("compact:%1").arg(static_cast<int>(state.primaryActivity.tag()));
    case Mode::alert:
        return QStringLiteral("alert:") + (alert ? qs(alert->kind.transitionKey()) : QString());
    case Mode::dropTarget:
        return QStringLiteral("dropTarget");
    case Mode::expanded:
        return QStringLiteral("expanded");
    }
    // Reached only by a value outside the listed modes.
    return {};
}

StackItem textItem(const QString& text, const TextStyle& style) {
    // Sized to the measured text and of the shrinking kind, so in a crowded row the text is the
    // item that gives way.
    return StackItem::shrinking(typography::measure(text, style), 0);
}
// Six bars of width 2, as every compact row has them.
QSizeF visualizerSize(double displayScale, double height) {
    // Must match AudioVisualizerView::idealSize for six bars of width 2. At scale 1 the grid is 2
    // and 2, giving 6×2 + 5×2 = 22 wide; above scale 1.1 it is 2 and 1.8, giving 21 wide.
    const auto grid = AudioVisualizerView::snappedGrid(2, displayScale);
    return {6 * grid.barWidth + 5 * grid.spacing, height};
}
StackItem symbolItem(double pointSize) {
    return StackItem::fixed(symbolSize(pointSize));
}

void drawRing(QPainter& painter, const QRectF& rect, double lineWidth, double progress, double minimum,
              const QColor& track, const QColor& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the line width keeps the whole stroke inside rect; for example, a 22-point
    // rect with a 2.2 line strokes a 19.8-point circle.
    const QRectF ring = rect.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter.setPen(QPen(track, lineWidth));
    painter.drawEllipse(ring);
    // NaN or infinite progress counts as empty, and the arc is never shorter than minimum. A timer
    // at 0 with a minimum of 0.04 therefore still shows a 4% stub.
    const double clamped = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    painter.setPen(QPen(fill, lineWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(progressArc(ring, std::max(clamped, minimum)));
    painter.restore();
}

} // namespace

struct DynamicIslandRootView::State {
    // Starting values: hover at 1 is unscaled, and a droplet gap of -24 puts the droplet inside
    // the pill. The presences start absent, and the first sync sets their real states without
    // animating.
    State(IslandStore& s, FrameDriver& f, bool preview)
        : store(s), frames(f), isEmbeddedPreview(preview), cluster(&f, false), pillWidth(&f, 0),
          pillHeight(&f, 0), bottomRadius(&f, 0), earRadius(&f, 0), topInset(&f, 0), hover(&f, 1),
          dropletGap(&f, -24), spin(&f, 0), glassDroplet(&f, false), privacyDots(&f, false),
          dropIconBounce(&f, SymbolEffectKind::bounce), morphs(&f) {
        cluster.setTransitions(Transition::scaleAndFade(0.86, {0.5, 0}),
                               Transition::scaleAndFade(0.88, {0.5, 0}));
        glassDroplet.setTransitions(Transition::scaleAndFade(0.4), Transition::scaleAndFade(0.4));
        // The privacy dots shrink to almost nothing as they fade rather than keeping their size.
        privacyDots.setTransitions(Transition::scaleAndFade(0.00001), Transition::scaleAndFade(0.00001));
    }

    // One generation of island content. state and alert are snapshots from when the layer was made
    // or last updated in place, so a layer fading out keeps painting what it showed rather than
    // the store's new state.
    struct ContentLayer {
        QString key;
        IslandResolvedState state; // what it showed while it was current
        std::optional<TransientAlertPayload> alert;
        std::unique_ptr<Presence> presence;
        std::unique_ptr<IslandAlertBannersView> banner;
        std::unique_ptr<IslandExpandedPagesView> card; // a new one at every expansion
    };

    // Content that has faded out is let go on the next frame rather than at the store's next
    // change: a banner or card that lingers keeps its clocks (a sneak peek's dancing bars)
    // asking for frames, and an island at rest may see no change for hours.
    class FadedLayerSweep final : public Animation {
    public:
        // Registered with the frame driver as an animation. While any layer has faded, isActive
        // keeps frames coming; advance then erases those layers, after which the sweep is no
        // longer active.
        FadedLayerSweep(FrameDriver* driver, std::vector<ContentLayer>& layers)
            : Animation(driver), layers_(layers) {}
        void advance(double) override { std::erase_if(layers_, faded); }
        bool isActive() const override { return std::any_of(layers_.begin(), layers_.end(), faded); }

    private:
        static bool faded(const ContentLayer& layer) { return !layer.presence->isVisible(); }
        std::vector<ContentLayer>& layers_;
    };

    // Positions for one frame, rebuilt by geometry() from the animated values on each call;
    // nothing here persists between frames.
    struct Geometry {
        QRectF pill;
        QRectF droplet; // empty without one
        double ear = 0;
        double bottomRadius = 0;
        double gap = 0;
        double dropletDiameter = 0;
        bool showDroplet = false;
    };

    IslandStore& store;
    FrameDriver& frames;
    bool isEmbeddedPreview;

    // The body's animated geometry and presence.
    Presence cluster;
    // Springs that follow the store's layout metrics. geometry() clamps the size values at zero
    // because a spring can overshoot.
    AnimatedValue pillWidth, pillHeight, bottomRadius, earRadius, topInset;
    AnimatedValue hover;
    AnimatedValue dropletGap; // animatedDropletGap
    AnimatedValue spin;       // airPodsSpinDegrees
    Presence glassDroplet;
    Presence privacyDots;
    SymbolEffect dropIconBounce;
    // Made the first time a timer is the primary activity and then handed each new remaining time.
    // It is not cleared when the timer ends, so paintCompact checks that its text is current
    // before using it.
    std::unique_ptr<TextReplace> countdown; // the timer's remaining time, rolling as it counts down
    bool dropTargeted = false;              // isDropTargeted
    MorphNamespace morphs;                  // morphNS; the glass pieces merge by shape, not by name
    std::function<void(std::unique_ptr<QMimeData>)> startDrag; // the view's onStartDrag

    // Oldest first. Only the last entry can be current, and only while its presence is still
    // present; earlier entries are fading out.
    std::vector<ContentLayer> layers;
    // Declared after layers, so layers is constructed before the sweep takes a reference to it.
    FadedLayerSweep fadedLayers{&frames, layers};
    // Keyed by ids such as "media", "call" and "recording", so each visualiser and its redraw task
    // live across frames.
    std::map<QString, std::unique_ptr<AudioVisualizerView>> visualizers;
    std::vector<QString> visualizersUsed;
    // A repeating task that redraws the idle clock; it is pending only while syncClock sees an
    // idle row with the clock enabled.
    TaskHandle clockTicker;

    // What the last change looked like, to tell which animations a new one starts.
    bool synced = false;
    // The last* fields below are written at the end of each sync, after every comparison that
    // reads them.
    Mode lastMode = Mode::hidden;
    IslandLayoutMetrics lastMetrics;
    std::optional<UUID> lastAlertID;
    std::string lastAlertKey;
    double lastDropletDiameter = 0; // a glass droplet still fading out keeps its size

    PathMemo<UnifiedIslandClusterShape> obsidianPath;
    PathMemo<GlassKey> glassPath;
    // The store signal connection. The view's destructor disconnects it before State is freed,
    // because the slot uses state_.
    QMetaObject::Connection connection;
    Lifetime lifetime;
    // Only the addresses of these two fields are used, as owner tags for the pill and droplet tap
    // regions.
    char pillOwner = 0;
    char dropletOwner = 0;

    SpringParameters activeSpring() const { return springParameters(store.settings().motionPreset); }
    // Always the store's current mode, which can differ from what a fading layer still shows.
    Mode mode() const { return store.resolvedState().surfaceMode; }

    void sync();
    void syncContent(SpringParameters spring, bool immediately);
    void syncClock();
    Geometry geometry(const QRectF& bounds) const;

    void paint(PaintContext& ctx, const QRectF& bounds, DynamicIslandRootView& view);
    void paintObsidian(PaintContext& ctx, const Geometry& g);
    void paintGlass(PaintContext& ctx, const Geometry& g);
    void paintShadow(QPainter& painter, const QPainterPath& shape) const;
    void paintGlow(QPainter& painter, const Geometry& g) const;
    void paintContentLayers(PaintContext& ctx, const Geometry& g, DynamicIslandRootView& view);
    void paintContent(PaintContext& ctx, const ContentLayer& layer, const QRectF& pill, bool current,
                      DynamicIslandRootView& view);
    void paintIdle(PaintContext& ctx, const QRectF& pill, bool current);
    void paintCompact(PaintContext& ctx, const IslandResolvedState& state, const QRectF& pill, bool current);
    void paintMedia(PaintContext& ctx, const MediaPlaybackSnapshot& media, bool split, const QRectF& pill,
                    bool current);
    void paintDropTarget(PaintContext& ctx, const QRectF& pill);
    void paintDropletBadge(PaintContext& ctx, const QRectF& droplet);
    void paintArtwork(QPainter& painter, const QRectF& rect, double radius,
                      const MediaPlaybackSnapshot& media);
    void paintVisualizer(PaintContext& ctx, const QString& id, const QRectF& rect,
                         AudioVisualizerView::Fields fields);
    QRectF morphed(const QString& id, const QRectF& rect, bool current) {
        return current ? morphs.frame(id, rect) : rect;
    }
};

// ---- state ---------------------------------------------------------------------------------------

void DynamicIslandRootView::State::sync() {
    const IslandLayoutMetrics& m = store.layoutMetrics();
    const Mode current = mode();
    const SpringParameters spring = activeSpring();
    // The morph namespace shared with banners and cards uses the same spring as the body, so
    // morphing artwork and waveform move with it.
    morphs.setSpring(spring);
    const IslandSettings& settings = store.settings();
    // The embedded preview caps the top inset at 14; for example, a top offset of 30 draws the
    // pill 14 below the preview's top.
    const double inset = isEmbeddedPreview ? std::min(m.topOffset, 14.0) : m.topOffset;
    // Outside split, the droplet is parked its own diameter inside the pill, with a minimum of 24.
    // A 30-point droplet targets -30, and no droplet targets -24.
    const double gapTarget = current == Mode::split ? m.dropletGap : -std::max(m.dropletDiameter, 24.0);
    const auto& alert = store.activeAlert();
    // The first sync counts as a mode change.
    const bool modeChanged = !synced || current != lastMode;

    // The first sync jumps every value to its target, so the island appears already laid out.
    // Later syncs animate, and only when the mode, the layout metrics or the alert's transition
    // key changed, so unrelated store changes leave running springs alone.
    if (!synced) {
        pillWidth.setImmediately(m.pillWidth);
        pillHeight.setImmediately(m.pillHeight);
        bottomRadius.setImmediately(m.bottomCornerRadius);
        earRadius.setImmediately(m.topEarRadius);
        topInset.setImmediately(inset);
        cluster.setPresentImmediately(current != Mode::hidden);
    } else if (current != lastMode || !(m == lastMetrics) ||
               (alert ? alert->kind.transitionKey() : std::string()) != lastAlertKey) {
        pillWidth.animateTo(m.pillWidth, spring);
        pillHeight.animateTo(m.pillHeight, spring);
        bottomRadius.animateTo(m.bottomCornerRadius, spring);
        earRadius.animateTo(m.topEarRadius, spring);
        topInset.animateTo(inset, spring);
        cluster.setPresent(current != Mode::hidden, spring);
    }

    // The droplet is pulled back inside the pill whenever it is not shown, so it emerges from the
    // pill the next time instead of popping up beside it.
    if (modeChanged || (current == Mode::split && m.dropletGap != lastMetrics.dropletGap)) {
        dropletGap.animateTo(gapTarget, spring);
    }
    const bool showDroplet = current == Mode::split && m.dropletDiameter > 0;
    // Kept so that a droplet still fading out has a size in geometry().
    if (showDroplet) {
        lastDropletDiameter = m.dropletDiameter;
    }
    if (synced) {
        glassDroplet.setPresent(showDroplet, spring);
    } else {
        glassDroplet.setPresentImmediately(showDroplet);
    }

    // The island does not grow on hover in the embedded preview, in expanded mode or in
    // drop-target mode.
    const bool hovering = !isEmbeddedPreview && store.isHoveringIsland() && current != Mode::expanded &&
                          current != Mode::dropTarget;
    // Animated on every sync with the fixed hover spring, whatever the motion preset.
    hover.animateTo(hovering ? hoverScale : 1.0, hoverSpring);

    // The dots follow both the settings switch and whether any indicator is active.
    const bool privacy = settings.enablePrivacyIndicators && store.privacyState().hasAny();
    if (synced) {
        privacyDots.setPresent(privacy, spring);
    } else {
        privacyDots.setPresentImmediately(privacy);
    }

    // Each new Bluetooth alert spins the headset once, from a standing start.
    const std::optional<UUID> alertID = alert ? std::optional<UUID>(alert->id) : std::nullopt;
    // Setting 0 before animating restarts the turn even when a previous spin had not finished.
    // Only a mode change or a new alert id triggers it, so repeated syncs during one alert do not
    // restart it.
    if ((modeChanged || alertID != lastAlertID) && alert &&
        alert->kind.tag() == TransientAlertKind::Case::bluetooth) {
        spin.setImmediately(0);
        spin.animateTo(360, spinSpring);
    }

    // Only a primary timer feeds the countdown; a timer shown in the droplet does not.
    if (const auto* timer = store.resolvedState().primaryActivity.get<TimerSnapshot>()) {
        const QString text = qs(timer->formattedRemaining());
        if (countdown) {
            countdown->setText(text, true);
        } else {
            countdown = std::make_unique<TextReplace>(&frames, text);
        }
    }

    // On the first sync, the new content layer appears without a transition.
    syncContent(spring, !synced);

    // Recorded after syncContent and after every comparison above, so the next sync compares
    // against this one.
    lastMode = current;
    lastMetrics = m;
    lastAlertID = alertID;
    lastAlertKey = alert ? alert->kind.transitionKey() : std::string();
    synced = true;
    syncClock();
    // Each sync requests a frame even when no animation started, so content updated in place is
    // redrawn.
    frames.requestFrame();
}

void DynamicIslandRootView::State::syncContent(SpringParameters spring, bool immediately) {
    // Layers whose fade-out has finished are dropped first, so only visible layers remain when the
    // key is checked.
    std::erase_if(layers, [](const ContentLayer& l) { return !l.presence->isVisible(); });
    const IslandResolvedState& state = store.resolvedState();
    const auto& alert = store.activeAlert();
    const QString key = contentKey(state, alert);
    // A layer already fading out is never treated as current, even if it is the last one.
    ContentLayer* currentLayer =
        layers.empty() || !layers.back().presence->isPresent() ? nullptr : &layers.back();

    // Same key as the current layer: its snapshot and banner alert are refreshed, and it stays on
    // screen without a transition.
    if (currentLayer != nullptr && currentLayer->key == key) {
        currentLayer->state = state;
        currentLayer->alert = alert;
        if (currentLayer->banner && alert) {
            currentLayer->banner->setAlert(*alert);
        }
        return;
    }
    // Every remaining layer is retired, including those already leaving, each with the transitions
    // of the mode it showed. An alert therefore leaves the way alerts leave, whatever comes next.
    for (ContentLayer& layer : layers) {
        const auto [in, out] = contentTransitions(layer.state.surfaceMode);
        layer.presence->setTransitions(in, out);
        layer.presence->setPresent(false, spring);
    }
    // Hidden mode adds nothing; the old content simply fades away.
    if (key.isEmpty()) {
        return;
    }
    const auto [in, out] = contentTransitions(state.surfaceMode);
    // The new layer starts absent and is made present below, so its entry transition plays.
    ContentLayer layer{key,     state,  alert, std::make_unique<Presence>(&frames, false, in, out),
                       nullptr, nullptr};
    // A banner is made only when an alert payload exists; an alert-mode layer without one paints
    // nothing.
    if (state.surfaceMode == Mode::alert && alert) {
        layer.banner = std::make_unique<IslandAlertBannersView>(store, &frames, &morphs);
        layer.banner->setAlert(*alert);
    }
    // Each expansion builds a fresh card. Its drag requests go through State::startDrag, which is
    // checked only when a drag starts, so the view can set onStartDrag later.
    if (state.surfaceMode == Mode::expanded) {
        layer.card = std::make_unique<IslandExpandedPagesView>(store, frames, &morphs);
        layer.card->onStartDrag() = [this](std::unique_ptr<QMimeData> data) {
            if (startDrag) {
                startDrag(std::move(data));
            }
        };
    }
    if (immediately) {
        layer.presence->setPresentImmediately(true);
    } else {
        layer.presence->setPresent(true, spring);
    }
    // Pushed last, so it becomes the current layer.
    layers.push_back(std::move(layer));
}

void DynamicIslandRootView::State::syncClock() {
    const IslandResolvedState& state = store.resolvedState();
    // These are the same rows that contentKey calls "idle": idle mode, or compact and split with
    // no primary activity.
    const bool idleRow = state.surfaceMode == Mode::idle ||
                         ((state.surfaceMode == Mode::compact || state.surfaceMode == Mode::split) &&
                          state.primaryActivity.tag() == Primary::none);
    if (idleRow && store.settings().showIdleClock) {
        if (!clockTicker.isPending()) {
            // Ticks every 30 seconds of scheduler time, so the HH:mm clock is at most half a
            // minute behind. A pending ticker is kept rather than restarted.
            clockTicker = store.scheduler().every(30, [this] { frames.requestFrame(); });
        }
    } else {
        clockTicker.cancel();
    }
}

// Reads the springs at their present values, so calling this twice in one frame gives the same
// result.
DynamicIslandRootView::State::Geometry DynamicIslandRootView::State::geometry(const QRectF& bounds) const {
    const IslandLayoutMetrics& m = store.layoutMetrics();
    Geometry g;
    // Whether the droplet takes layout space follows the current mode at once; only its gap and
    // glass fade animate.
    g.showDroplet = mode() == Mode::split && m.dropletDiameter > 0;
    g.dropletDiameter = g.showDroplet ? m.dropletDiameter : 0;
    g.gap = dropletGap.value();
    g.ear = std::max(0.0, earRadius.value());
    g.bottomRadius = std::max(0.0, bottomRadius.value());
    const double w = std::max(0.0, pillWidth.value());
    const double h = std::max(0.0, pillHeight.value());
    // A negative gap, meaning the droplet is still inside the pill, adds no width, so the frame
    // never shrinks below the pill.
    const double total = g.showDroplet ? w + std::max(g.gap, 0.0) + g.dropletDiameter : w;
    const double frameWidth = std::max(w, total);
    // Centres pill and droplet together, snapped to quarter points. For example, centre 300.3 with
    // width 200 gives 200.3; times 4 is 801.2, which rounds to 801, so left is 200.25.
    const double left = std::round((bounds.center().x() - frameWidth / 2) * 4) / 4;
    g.pill = QRectF(left, bounds.top() + topInset.value(), w, h);
    // While hidden but still fading, the droplet keeps lastDropletDiameter and sits at the
    // animated gap, so it slides back into the pill at its old size.
    const double d = g.showDroplet ? g.dropletDiameter : (glassDroplet.isVisible() ? lastDropletDiameter : 0);
    if (d > 0) {
        g.droplet = QRectF(g.pill.right() + g.gap, g.pill.center().y() - d / 2, d, d);
    }
    return g;
}

// ---- painting --------------------------------------------------------------------------------------

void DynamicIslandRootView::State::paint(PaintContext& ctx, const QRectF& bounds,
                                         DynamicIslandRootView& view) {
    QPainter& painter = ctx.painter;
    // Cleared here and refilled by paintVisualizer, so the loop at the end stops only the
    // visualisers not drawn in this paint.
    visualizersUsed.clear();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The preview's caption appears once the body has fully faded out, not as soon as the mode
    // turns hidden.
    if (isEmbeddedPreview && mode() == Mode::hidden && !cluster.isVisible()) {
        const TextStyle caption{11.5, FontWeight::medium};
        const QRectF line(bounds.left(), bounds.top() + 14, bounds.width(), typography::lineHeight(caption));
        typography::draw(painter, QString::fromUtf8(hiddenCaption), caption, line, colors::secondaryLabel(),
                         Alignment::center);
    }

    if (cluster.isVisible()) {
        const Geometry g = geometry(bounds);
        // The frame covers pill and droplet together, so the fade, scale and hover act on the
        // whole cluster.
        const double frameWidth =
            g.showDroplet ? std::max(g.pill.width(), g.droplet.right() - g.pill.left()) : g.pill.width();
        const QRectF frame(g.pill.left(), g.pill.top(), frameWidth, g.pill.height());
        cluster.appearance(frame).apply(painter);
        const double scale = hover.value();
        // Hover scales about the frame's top centre, so the island grows downward and outward
        // while staying pinned at its top.
        const QPointF anchor(frame.center().x(), frame.top());
        painter.translate(anchor);
        painter.scale(scale, scale);
        painter.translate(-anchor);

        if (store.settings().materialTheme == MaterialTheme::liquidGlass) {
            paintGlass(ctx, g);
        } else {
            paintObsidian(ctx, g);
        }

        // Under the content's own regions, so banner and card buttons take their taps first.
        if (ctx.hits != nullptr) {
            // The tap shape is the pill with its bottom radius and no ears.
            ctx.hits->add(
                painter, IslandMorphShape{0, g.bottomRadius}.path(g.pill),
                {.owner = &pillOwner, .lifetime = lifetime.watch(), .onTap = [&view] { view.tapPill(); }});
        }
        painter.save();
        // Glow and content are clipped to the pill's rectangle, so scaling or sliding layers never
        // draw over the ears or the droplet.
        painter.setClipRect(g.pill, Qt::IntersectClip);
        paintGlow(painter, g);
        paintContentLayers(ctx, g, view);
        painter.restore();

        // The badge and its tap region appear only while split mode shows the droplet, not while
        // the droplet fades.
        if (g.showDroplet && !g.droplet.isEmpty()) {
            paintDropletBadge(ctx, g.droplet);
            if (ctx.hits != nullptr) {
                ctx.hits->add(painter, circle(g.droplet),
                              {.owner = &dropletOwner, .lifetime = lifetime.watch(), .onTap = [&view] {
                                   view.tapDroplet();
                               }});
            }
        }
    }
    painter.restore();

    // A visualiser that was not drawn this frame must not keep asking for frames.
    for (auto& [id, visualizer] : visualizers) {
        // Updating a visualiser to not playing cancels its redraw task; otherwise a row that left
        // the screen would keep requesting frames.
        if (std::find(visualizersUsed.begin(), visualizersUsed.end(), id) == visualizersUsed.end() &&
            visualizer->fields().isPlaying) {
            auto fields = visualizer->fields();
            fields.isPlaying = false;
            visualizer->update(fields);
        }
    }
}

void DynamicIslandRootView::State::paintShadow(QPainter& painter, const QPainterPath& shape) const {
    const bool expanded = mode() == Mode::expanded;
    const IslandSettings& settings = store.settings();
    const MediaPlaybackSnapshot& media = store.media();
    // The shadow takes the track's accent only while media plays with ambient glow on, and is
    // black otherwise. Expanded mode uses radius 24 and a 12-point drop, alert uses radius 15, and
    // other modes use radius 10 with a 5-point drop.
    const bool tinted = settings.ambientGlowEnabled && media.isActive && media.isPlaying;
    const QColor color = tinted ? colors::withOpacity(accentOf(media), expanded ? 0.30 : 0.22)
                                : colors::black(expanded ? 0.46 : 0.30);
    const double radius = expanded ? 24 : (mode() == Mode::alert ? 15 : 10);
    drawShadow(painter, shape, {color, radius, QPointF(0, expanded ? 12 : 5)});
}

void DynamicIslandRootView::State::paintObsidian(PaintContext& ctx, const Geometry& g) {
    QPainter& painter = ctx.painter;
    const IslandSettings& settings = store.settings();
    // maxBridgeGap scales with the metaball setting and the display scale, so intensity 1 at scale
    // 1 allows 9.5. neckTension never drops below 0.4. With no droplet shown, the shape gets a
    // zero diameter.
    const UnifiedIslandClusterShape shape{
        .pillWidth = g.pill.width(),
        .pillHeight = g.pill.height(),
        .topEarRadius = g.ear,
        .bottomCornerRadius = g.bottomRadius,
        .dropletDiameter = g.showDroplet ? g.dropletDiameter : 0,
        .currentGap = g.showDroplet ? g.gap : -g.dropletDiameter,
        .maxBridgeGap = 9.5 * settings.metaballIntensity * settings.scaleFactor,
        .neckTension = std::max(settings.metaballIntensity, 0.4),
    };
    // The ears reach outside the pill's frame, one ear to the left of it.
    const QPointF origin(g.pill.left() - g.ear, g.pill.top());
    // The path is built at the origin and then translated, so the memoised path is already in view
    // coordinates; a moved island rebuilds it through the origin check.
    const QPainterPath& body = obsidianPath.get(shape, origin, [&] {
        QPainterPath path = shape.path({});
        path.translate(origin);
        return path;
    });
    const bool expanded = mode() == Mode::expanded;
    paintShadow(painter, body);
    // Hybrid adaptive gives the expanded body a slightly lighter fill at 96% opacity; every other
    // case gets the opaque near-black fill.
    const QColor fill = settings.materialTheme == MaterialTheme::hybridAdaptive && expanded
                            ? colors::rgb(0.035, 0.035, 0.05, 0.96)
                            : colors::rgb(0.018, 0.018, 0.025);
    fillPath(painter, body, fill);
    const QRectF bounds = body.boundingRect();
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // A 1-point rim drawn as a diagonal white gradient across the body's bounds, from 24%
    // (expanded) or 17% white down to 4%.
    painter.setPen(QPen(
        QBrush(colors::diagonal(bounds, colors::white(expanded ? 0.24 : 0.17), colors::white(0.04))), 1));
    painter.drawPath(body);
    painter.restore();
}

void DynamicIslandRootView::State::paintGlass(PaintContext& ctx, const Geometry& g) {
    QPainter& painter = ctx.painter;
    const IslandSettings& settings = store.settings();
    // The scale the droplet's presence reports as it comes and goes; it reshapes the glass, so it
    // belongs in the memo key.
    const double dropletScale = glassDroplet.appearance(g.droplet).scale;
    // The bridge floor follows the metric gap. For example, a gap of 8 sets the floor to 12, so a
    // droplet resting 8 points away stays within bridging range.
    const GlassKey key{
        {.pillWidth = g.pill.width(),
         .pillHeight = g.pill.height(),
         .topEarRadius = g.ear,
         .bottomCornerRadius = g.bottomRadius,
         .dropletDiameter = g.droplet.isEmpty() ? 0 : g.droplet.width(),
         .currentGap = g.gap,
         // Glass that stands this close melts together: the resting droplet stays joined to the
         // pill by a thin glass neck, however weak the metaball setting makes the black one.
         .maxBridgeGap = std::max(9.5 * settings.metaballIntensity * settings.scaleFactor,
                                  1.5 * store.layoutMetrics().dropletGap),
         .neckTension = std::max(settings.metaballIntensity, 0.4)},
        dropletScale,
    };
    const QPointF origin = g.pill.topLeft();
    const QPainterPath& merged = glassPath.get(key, origin, [&] {
        GlassContainer container;
        // The pill piece is widened by one ear on each side, matching the ears that reach outside
        // the pill's frame.
        container.add(IslandMorphShape{g.ear, g.bottomRadius}.path(
            QRectF(g.pill.left() - g.ear, g.pill.top(), g.pill.width() + 2 * g.ear, g.pill.height())));
        if (!g.droplet.isEmpty()) {
            const QPointF c = g.droplet.center();
            // The droplet shrinks about its own centre, so the neck is measured to the shrunken
            // circle. A 30-point width at scale 0.4 gives d = 12, and with a gap of 8 the neck gap
            // is 8 + 9 = 17.
            const double d = g.droplet.width() * dropletScale;
            container.add(circle(QRectF(c.x() - d / 2, c.y() - d / 2, d, d)));
            // The neck is what lets the two pieces of glass flow into each other.
            const QPainterPath neck =
                MetaballBridgeShape{
                    g.pill.width(),         g.pill.height(),      d, g.gap + (g.droplet.width() - d) / 2,
                    key.shape.maxBridgeGap, key.shape.neckTension}
                    .path(QRectF(0, 0, g.pill.width(), g.pill.height()))
                    .translated(origin);
            // No neck piece is added when the bridge shape comes out empty.
            if (!neck.isEmpty()) {
                container.add(neck);
            }
        }
        // The pieces merge into one outline, so the shadow and the glass treat pill, neck and
        // droplet as a single body.
        return container.merged();
    });
    paintShadow(painter, merged);
    const bool expanded = mode() == Mode::expanded;
    GlassStyle style = GlassStyle::regular(expanded ? 0.42 : 0.34);
    style.rimStart = colors::white(0.24);
    drawGlass(painter, merged, style);
}

void DynamicIslandRootView::State::paintGlow(QPainter& painter, const Geometry& g) const {
    const IslandSettings& settings = store.settings();
    const MediaPlaybackSnapshot& media = store.media();
    const bool dropTarget = mode() == Mode::dropTarget;
    // Glow needs ambient glow enabled plus either active media or a drop in progress. A drop
    // target glows cyan and blue instead of in the track's colours.
    if (!settings.ambientGlowEnabled || !(media.isActive || dropTarget)) {
        return;
    }
    const bool expanded = mode() == Mode::expanded;
    const QColor first = dropTarget ? colors::cyan() : accentOf(media);
    const QColor second = dropTarget ? colors::blue() : secondOf(media);
    const double radius = expanded ? 340 : 160;
    // Colour spreads from the pill's top-left corner and reaches clear at 160 points, or 340 when
    // expanded; the clip in paint keeps it inside the pill.
    QRadialGradient gradient(g.pill.topLeft(), radius, g.pill.topLeft(), 8);
    gradient.setColorAt(0, colors::withOpacity(first, expanded ? 0.26 : 0.22));
    gradient.setColorAt(0.5, colors::withOpacity(second, 0.10));
    gradient.setColorAt(1, colors::clear());
    fillPath(painter, continuousRoundedRect(g.pill, g.bottomRadius), gradient);
}

void DynamicIslandRootView::State::paintContentLayers(PaintContext& ctx, const Geometry& g,
                                                      DynamicIslandRootView& view) {
    QPainter& painter = ctx.painter;
    // Leaving layers take no taps: their regions would sit on top of the new content's.
    HitRegions* hits = ctx.hits;
    // Oldest first, so the current layer is drawn last, on top of any fading ones.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const ContentLayer& layer = layers[i];
        if (!layer.presence->isVisible()) {
            continue;
        }
        // Only the last layer, and only while present, counts as current; it alone gets tap
        // regions and morph frames.
        const bool current = i + 1 == layers.size() && layer.presence->isPresent();
        painter.save();
        // Each layer's own presence drives its fade and scale within the pill.
        layer.presence->appearance(g.pill).apply(painter);
        PaintContext layerContext{painter, current ? hits : nullptr, ctx.displayScale};
        paintContent(layerContext, layer, g.pill, current, view);
        painter.restore();
    }
}

void DynamicIslandRootView::State::paintContent(PaintContext& ctx, const ContentLayer& layer,
                                                const QRectF& pill, bool current,
                                                DynamicIslandRootView& view) {
    // Switches on the layer's snapshot rather than the store, so a leaving layer keeps showing its
    // old content.
    switch (layer.state.surfaceMode) {
    case Mode::hidden:
        return;
    case Mode::idle:
        paintIdle(ctx, pill, current);
        return;
    case Mode::compact:
    case Mode::split:
        if (layer.state.primaryActivity.tag() == Primary::none) {
            paintIdle(ctx, pill, current);
        } else {
            paintCompact(ctx, layer.state, pill, current);
        }
        return;
    case Mode::alert:
        if (layer.banner) {
            // The spin is pushed before each banner paint because it animates here, apart from the
            // banner.
            layer.banner->setAirPodsSpinDegrees(spin.value());
            layer.banner->paint(ctx, pill);
        }
        return;
    case Mode::dropTarget:
        paintDropTarget(ctx, pill);
        return;
    case Mode::expanded:
        // With a paintExpandedPages hook set, only the current layer paints through it, and a
        // leaving expanded layer shows nothing. Without the hook, each layer paints its own card.
        if (view.paintExpandedPages) {
            if (current) {
                view.paintExpandedPages(ctx, pill);
            }
        } else if (layer.card) {
            layer.card->paint(ctx, pill);
        }
        return;
    }
}

void DynamicIslandRootView::State::paintIdle(PaintContext& ctx, const QRectF& pill, bool current) {
    QPainter& painter = ctx.painter;
    const IslandSettings& settings = store.settings();
    const TextStyle clockStyle{11.5, FontWeight::semibold, false, true};
    QString clock;
    std::vector<StackItem> items;
    enum class Leading { none, time, dot } leading = Leading::none;
    // The leading item is the clock if enabled, otherwise the breathing dot if chosen, otherwise
    // nothing. The order in which items are pushed fixes each rect's index below.
    if (settings.showIdleClock) {
        leading = Leading::time;
        const auto now = QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(std::llround(store.scheduler().now().unixSeconds() * 1000)));
        clock = now.toString(QStringLiteral("HH:mm"));
        items.push_back(textItem(clock, clockStyle));
    } else if (settings.idleBehavior == IdleBehavior::breathingDot) {
        leading = Leading::dot;
        items.push_back(StackItem::fixed({6, 6}));
    }
    items.push_back(StackItem::spacer(4));
    const bool lens = settings.showHardwareLensDetail;
    if (lens) {
        items.push_back(StackItem::fixed(TrueDepthLensView::idealSize()));
    }
    PrivacyDotsBadge dots{store.privacyState()};
    // Only the current layer draws the dots, so a fading idle row does not show a second set.
    const bool privacy = privacyDots.isVisible() && current;
    if (privacy) {
        items.push_back(StackItem::fixed(dots.idealSize()));
    }
    // arrangeRow returns one rect per item in order, and i walks them in the same order the items
    // were pushed.
    const auto rects = arrangeRow(pill, items, {.spacing = 8, .insets = Insets::symmetric(14, 0)});
    std::size_t i = 0;
    if (leading == Leading::time) {
        typography::draw(painter, clock, clockStyle, rects[i++], colors::white(0.86));
    } else if (leading == Leading::dot) {
        const QRectF dot = rects[i++];
        drawShadow(painter, circle(dot), {colors::cyan(0.75), 3, {}});
        fillPath(painter, circle(dot), colors::diagonal(dot, colors::cyan(), colors::blue()));
    }
    ++i; // spacer
    if (lens) {
        TrueDepthLensView view;
        view.isHovered = store.isHoveringIsland();
        view.paint(ctx, rects[i++]);
    }
    if (privacy) {
        painter.save();
        // The dots' own presence fades them in and out inside the row.
        privacyDots.appearance(rects[i]).apply(painter);
        dots.paint(ctx, rects[i]);
        painter.restore();
    }
}

void DynamicIslandRootView::State::paintVisualizer(PaintContext& ctx, const QString& id, const QRectF& rect,
                                                   AudioVisualizerView::Fields fields) {
    // operator[] inserts an empty slot for a new id, which is filled just below.
    auto& visualizer = visualizers[id];
    if (!visualizer) {
        visualizer = std::make_unique<AudioVisualizerView>(frames, fields);
    } else {
        const auto& old = visualizer->fields();
        // Only these fields are compared; every caller passes 6 bars of width 2.
        if (old.isPlaying != fields.isPlaying || old.primaryColor != fields.primaryColor ||
            old.secondaryColor != fields.secondaryColor || old.maxHeight != fields.maxHeight) {
            visualizer->update(fields);
        }
    }
    // Recorded so the end of paint leaves this visualiser running.
    visualizersUsed.push_back(id);
    visualizer->paint(ctx, rect);
}

void DynamicIslandRootView::State::paintArtwork(QPainter& painter, const QRectF& rect, double radius,
                                                const MediaPlaybackSnapshot& media) {
    // The note is 46% of the thumbnail's width, for example 11.04 points in a 24-point square.
    paintArtworkThumb(painter, rect, radius, store.mediaArtwork().get(), accentOf(media), secondOf(media),
                      rect.width() * 0.46);
}

void DynamicIslandRootView::State::paintMedia(PaintContext& ctx, const MediaPlaybackSnapshot& media,
                                              bool split, const QRectF& pill, bool current) {
    QPainter& painter = ctx.painter;
    const QColor accent = accentOf(media);
    const QColor second = secondOf(media);
    // Media rows read the privacy state directly, so these dots do not fade with the privacyDots
    // presence.
    const bool privacy = store.settings().enablePrivacyIndicators && store.privacyState().hasAny();
    PrivacyDotsBadge dots{store.privacyState()};
    // Split always uses minimal flanks, whatever the setting.
    const CompactMediaStyle style =
        split ? CompactMediaStyle::minimalFlanks : store.settings().compactMediaStyle;
    const auto visualizer = [&](double height) {
        return AudioVisualizerView::Fields{media.isPlaying, accent, second, 6, height, 2};
    };
    const QSizeF vizSize = visualizerSize(ctx.displayScale, 14);
    // NaN or infinite progress counts as 0; any other value is clamped to 0…1.
    const double progress = std::isfinite(media.progress) ? std::clamp(media.progress, 0.0, 1.0) : 0.0;

    switch (style) {
    case CompactMediaStyle::minimalFlanks: {
        // Rect indices: 0 is the artwork, 1 the spacer, 2 the waveform, and 3 the dots when
        // present.
        std::vector<StackItem> items{StackItem::fixed({24, 24}), StackItem::spacer(8),
                                     StackItem::fixed(vizSize)};
        if (privacy) {
            items.push_back(StackItem::fixed(dots.idealSize()));
        }
        const auto rects = arrangeRow(pill, items, {.spacing = 9, .insets = Insets::symmetric(10, 0)});
        // morphed gives the artwork and waveform ids in the morph namespace that the expanded card
        // also uses, so they glide between the two; only the current layer takes part.
        paintArtwork(painter, morphed("media.artwork", rects[0], current), 6, media);
        paintVisualizer(ctx, "media", morphed("media.waveform", rects[2], current), visualizer(14));
        if (privacy) {
            dots.paint(ctx, rects[3]);
        }
        return;
    }
    case CompactMediaStyle::sleekBottomBar: {
        const TextStyle titleStyle{11.5, FontWeight::semibold, true};
        const QString title = qs(media.title);
        const QSizeF viz13(vizSize.width(), 13);
        const double rowHeight = 22;
        StackItem bar = StackItem::fixed({0, 2.5});
        bar.fillsCross = true;
        const StackItem column[] = {StackItem::fill(-1, rowHeight), bar};
        const QRectF inner = Insets{3, 10, 0, 10}.inset(pill);
        // The block is the 22-point row plus 2.5 points of spacing plus the 2.5-point bar, 27
        // points high, placed within the inset pill.
        const QSizeF block(inner.width(), rowHeight + 2.5 + 2.5);
        const QRectF blockRect = placeInLayers(inner, block);
        const auto rows = arrangeColumn(blockRect, column, {.spacing = 2.5});
        std::vector<StackItem> items{StackItem::fixed({22, 22}), textItem(title, titleStyle),
                                     StackItem::spacer(4), StackItem::fixed(viz13)};
        if (privacy) {
            items.push_back(StackItem::fixed(dots.idealSize()));
        }
        const auto rects = arrangeRow(QRectF(rows[0].left(), rows[0].top(), rows[0].width(), rowHeight),
                                      items, {.spacing = 8});
        paintArtwork(painter, morphed("media.artwork", rects[0], current), 6, media);
        typography::draw(painter, title, titleStyle, rects[1], colors::white());
        paintVisualizer(ctx, "media", morphed("media.waveform", rects[3], current), visualizer(13));
        if (privacy) {
            dots.paint(ctx, rects[4]);
        }
        // The track is inset 4 on each side. The filled part is at least 6 wide, so a small
        // capsule shows even at progress 0; a 180-point track at progress 0.5 fills 90.
        const QRectF track(rows[1].left() + 4, rows[1].top(), std::max(0.0, rows[1].width() - 8), 2.5);
        fillPath(painter, capsule(track), colors::white(0.14));
        const QRectF filled(track.left(), track.top(), std::max(track.width() * progress, 6.0),
                            track.height());
        fillPath(painter, capsule(filled), colors::horizontal(filled, accent, second));
        return;
    }
    case CompactMediaStyle::detailedProgress: {
        const TextStyle titleStyle{11, FontWeight::semibold, true};
        const TextStyle elapsedStyle{10, FontWeight::medium, true, true};
        const QString title = qs(media.title);
        const QString elapsed = qs(media.formattedElapsed());
        // The middle fill item takes whatever width the artwork, waveform and dots leave, and the
        // title, time and bar share that width.
        std::vector<StackItem> items{StackItem::fixed({24, 24}), StackItem::fill(0),
                                     StackItem::fixed(vizSize)};
        if (privacy) {
            items.push_back(StackItem::fixed(dots.idealSize()));
        }
        const auto rects = arrangeRow(pill, items, {.spacing = 9, .insets = Insets::symmetric(10, 0)});
        paintArtwork(painter, morphed("media.artwork", rects[0], current), 6, media);
        const double titleHeight = typography::lineHeight(titleStyle);
        const StackItem column[] = {StackItem::fixed({rects[1].width(), titleHeight}),
                                    StackItem::fixed({rects[1].width(), 3.5})};
        // The column is the title line, 2.5 points of spacing and a 3.5-point slot in which the
        // 3-point track is centred.
        const QRectF columnRect = placeInLayers(rects[1], {rects[1].width(), titleHeight + 2.5 + 3.5});
        const auto rows = arrangeColumn(columnRect, column, {.spacing = 2.5, .cross = Alignment::leading});
        // The time is the part to read at a glance: only the title gives way to a long title.
        const StackItem top[] = {textItem(title, titleStyle), StackItem::spacer(2),
                                 StackItem::fixed(typography::measure(elapsed, elapsedStyle))};
        const auto line = arrangeRow(rows[0], top, {.spacing = 5});
        typography::draw(painter, title, titleStyle, line[0], colors::white());
        typography::draw(painter, elapsed, elapsedStyle, line[2], colors::white(0.65));
        const QRectF track(rows[1].left(), rows[1].center().y() - 1.5, rows[1].width(), 3);
        fillPath(painter, capsule(track), colors::white(0.16));
        // The filled width is at least 4; rows[1] has the track's width, so progress 1 fills it
        // exactly.
        const QRectF filled(track.left(), track.top(), std::max(rows[1].width() * progress, 4.0), 3);
        fillPath(painter, capsule(filled), colors::horizontal(filled, accent, second));
        paintVisualizer(ctx, "media", morphed("media.waveform", rects[2], current), visualizer(14));
        if (privacy) {
            dots.paint(ctx, rects[3]);
        }
        return;
    }
    }
}

void DynamicIslandRootView::State::paintCompact(PaintContext& ctx, const IslandResolvedState& state,
                                                const QRectF& pill, bool current) {
    QPainter& painter = ctx.painter;
    const PrimaryActivityKind& primary = state.primaryActivity;
    // Each row below has its spacer at index 2, so the trailing item is rects[3].
    const StackOptions row{.spacing = 8, .insets = Insets::symmetric(12, 0)};
    const TextStyle counter{12.5, FontWeight::bold, true, true};
    const TextStyle label{11.5, FontWeight::semibold};

    switch (primary.tag()) {
    case Primary::call: {
        const QString duration = qs(primary.get<ActiveCallSnapshot>()->formattedDuration());
        // The bars are set playing for the whole call, with no paused look.
        const AudioVisualizerView::Fields viz{true, colors::appleGreen(), colors::mint(), 6, 14, 2};
        const StackItem items[] = {symbolItem(13), textItem(duration, counter), StackItem::spacer(4),
                                   StackItem::fixed(visualizerSize(ctx.displayScale, 14))};
        const auto rects = arrangeRow(pill, items, row);
        drawSymbol(painter, "phone.fill", rects[0], 13, colors::appleGreen(), FontWeight::bold);
        typography::draw(painter, duration, counter, rects[1], colors::appleGreen());
        paintVisualizer(ctx, "call", rects[3], viz);
        return;
    }
    case Primary::recording: {
        const QString elapsed = qs(primary.get<RecordingSnapshot>()->formattedElapsed());
        const AudioVisualizerView::Fields viz{true, colors::coralRed(), colors::orange(), 6, 14, 2};
        const StackItem items[] = {StackItem::fixed({9, 9}), textItem(elapsed, counter), StackItem::spacer(4),
                                   StackItem::fixed(visualizerSize(ctx.displayScale, 14))};
        const auto rects = arrangeRow(pill, items, row);
        fillPath(painter, circle(rects[0]), colors::coralRed());
        typography::draw(painter, elapsed, counter, rects[1], colors::rgb(1.0, 0.36, 0.32));
        paintVisualizer(ctx, "recording", rects[3], viz);
        return;
    }
    case Primary::media:
        paintMedia(ctx, *primary.get<MediaPlaybackSnapshot>(), state.surfaceMode == Mode::split, pill,
                   current);
        return;
    case Primary::timer: {
        const TimerSnapshot& timer = *primary.get<TimerSnapshot>();
        const TextStyle titleStyle{11.5, FontWeight::medium};
        const TextStyle remainingStyle{13.5, FontWeight::bold, true, true};
        const QString title = qs(timer.title);
        const QString remaining = qs(timer.formattedRemaining());
        const StackItem items[] = {StackItem::fixed({22, 22}), textItem(title, titleStyle),
                                   StackItem::spacer(4), textItem(remaining, remainingStyle)};
        const auto rects = arrangeRow(pill, items, row);
        // The ring never shows less than 4%, so a fresh or finished timer still has a visible arc.
        drawRing(painter, rects[0], 2.2, timer.progress(), 0.04, colors::orange(0.25), colors::orange());
        // At 9.5 points the bold outline fills the dial's gaps and the glyph reads as a blob;
        // the glyph's own strokes keep its marks apart.
        drawSymbol(painter, "timer", rects[0], 9.5, colors::orange(), FontWeight::regular);
        typography::draw(painter, title, titleStyle, rects[1], colors::white(0.84));
        // The rolling text is used only in the current layer, and only when its text matches the
        // freshly formatted time. Otherwise the time is drawn plain, so a stale countdown never
        // shows.
        if (current && countdown && countdown->text() == remaining) {
            drawReplacingText(painter, *countdown, remainingStyle, rects[3], colors::orange());
        } else {
            typography::draw(painter, remaining, remainingStyle, rects[3], colors::orange());
        }
        return;
    }
    case Primary::shelf: {
        const QString title = QStringLiteral("暂存架");
        const TextStyle countStyle{11, FontWeight::bold, true};
        const QString count =
            QString::number(primary.get<PrimaryActivityKind::Shelf>()->count) + QStringLiteral(" 项");
        const QSizeF countSize = typography::measure(count, countStyle);
        const StackItem items[] = {symbolItem(13), textItem(title, label), StackItem::spacer(4),
                                   StackItem::fixed({countSize.width() + 14, countSize.height() + 4})};
        const auto rects = arrangeRow(pill, items, row);
        drawSymbol(painter, "tray.and.arrow.down.fill", rects[0], 13, colors::cyan(), FontWeight::semibold);
        typography::draw(painter, title, label, rects[1], colors::white());
        fillPath(painter, capsule(rects[3]), colors::cyan(0.2));
        typography::draw(painter, count, countStyle, rects[3], colors::cyan(), Alignment::center);
        return;
    }
    case Primary::caffeinate: {
        const QString title = QStringLiteral("屏幕常亮保护中");
        const StackItem items[] = {symbolItem(13), textItem(title, label), StackItem::spacer(4),
                                   StackItem::fixed({6, 6})};
        const auto rects = arrangeRow(pill, items, row);
        drawSymbol(painter, "cup.and.saucer.fill", rects[0], 13, colors::appleGreen(), FontWeight::semibold);
        typography::draw(painter, title, label, rects[1], colors::white());
        fillPath(painter, circle(rects[3]), colors::appleGreen());
        return;
    }
    case Primary::telemetry: {
        const SystemTelemetrySnapshot& telemetry = *primary.get<SystemTelemetrySnapshot>();
        // A NaN or infinite CPU ratio shows as 0, and the percent is rounded; for example, 0.456
        // gives "CPU 46%".
        const double ratio = std::isfinite(telemetry.cpuUsageRatio) ? telemetry.cpuUsageRatio : 0.0;
        const QString cpu = QStringLiteral("CPU %1%").arg(static_cast<long long>(std::llround(ratio * 100)));
        const QString rate = qs(TelemetryFormatter::rate(telemetry.downloadBytesPerSec));
        const TextStyle cpuStyle{11.5, FontWeight::semibold, true, true};
        const TextStyle rateStyle{11, FontWeight::medium, true, true};
        const StackItem items[] = {symbolItem(12), textItem(cpu, cpuStyle), StackItem::spacer(4),
                                   textItem(rate, rateStyle)};
        const auto rects = arrangeRow(pill, items, row);
        drawSymbol(painter, "cpu", rects[0], 12, colors::teal(), FontWeight::semibold);
        typography::draw(painter, cpu, cpuStyle, rects[1], colors::white());
        typography::draw(painter, rate, rateStyle, rects[3], colors::cyan());
        return;
    }
    case Primary::none:
        paintIdle(ctx, pill, current);
        return;
    }
}

void DynamicIslandRootView::State::paintDropTarget(PaintContext& ctx, const QRectF& pill) {
    QPainter& painter = ctx.painter;
    const TextStyle titleStyle{14, FontWeight::bold};
    const TextStyle subtitleStyle{11};
    const QString title = QStringLiteral("松开鼠标 · 暂存至灵动岛");
    const QString subtitle = QStringLiteral("支持任意文件、图片、链接或文本，随时发送到手机");
    const double titleHeight = typography::lineHeight(titleStyle);
    const double subtitleHeight = typography::lineHeight(subtitleStyle);
    const QSizeF titleSize = typography::measure(title, titleStyle);
    // The subtitle is longer than the row is wide; the 88-point pill has room for it to wrap
    // onto a second line rather than lose its end.
    const StackOptions rowOptions{.spacing = 14, .insets = Insets::symmetric(18, 0)};
    // First pass: a fill middle item finds how wide the text column can be, which sets the wrap
    // width.
    const StackItem items[] = {StackItem::fixed({48, 48}), StackItem::fill(0), StackItem::fixed({0, 0})};
    const double columnWidth = arrangeRow(pill, items, rowOptions)[1].width();
    // At most two lines at that width.
    const std::vector<QString> subtitleLines = typography::wrapped(subtitle, subtitleStyle, columnWidth, 2);
    double width = titleSize.width();
    for (const QString& line : subtitleLines) {
        width = std::max(width, typography::measure(line, subtitleStyle).width());
    }
    const double subtitleBlock = subtitleHeight * static_cast<double>(subtitleLines.size());
    // Second pass: the text block is sized to its widest line and to the stacked height of title,
    // 3 points and subtitle lines, and it may shrink.
    const StackItem sized[] = {StackItem::fixed({48, 48}),
                               StackItem::shrinking({width, titleHeight + 3 + subtitleBlock}),
                               StackItem::spacer(0)};
    const auto rects = arrangeRow(pill, sized, rowOptions);

    // Inset by half the 1.8 pen, so the dashed outline stays inside the 48-point square.
    const QRectF square = rects[0].adjusted(0.9, 0.9, -0.9, -0.9);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    QPen dashed(QBrush(colors::diagonal(square, colors::cyan(), colors::blue())), 1.8);
    dashed.setDashPattern({6 / 1.8, 4 / 1.8}); // Qt measures dashes in pen widths
    // Square caps would lengthen each dash by the pen width into its gaps (7.8 and 2.2).
    dashed.setCapStyle(Qt::FlatCap);
    painter.setPen(dashed);
    painter.drawPath(continuousRoundedRect(square, 10));
    painter.restore();
    // The icon changes while a drag hovers; setDropTargeted triggers the bounce on each change.
    const SymbolName icon =
        dropTargeted ? SymbolName("arrow.down.doc.fill") : SymbolName("tray.and.arrow.down.fill");
    drawSymbol(painter, icon, rects[0], 21, colors::cyan(), FontWeight::semibold,
               dropIconBounce.appearance(21));

    const StackItem column[] = {StackItem::fixed({rects[1].width(), titleHeight}),
                                StackItem::fixed({rects[1].width(), subtitleBlock})};
    const auto blocks = arrangeColumn(rects[1], column, {.spacing = 3, .cross = Alignment::leading});
    typography::draw(painter, title, titleStyle, blocks[0], colors::white());
    QRectF line(blocks[1].left(), blocks[1].top(), blocks[1].width(), subtitleHeight);
    // Each wrapped line is drawn one line height below the previous one.
    for (const QString& text : subtitleLines) {
        typography::draw(painter, text, subtitleStyle, line, colors::white(0.68));
        line.translate(0, subtitleHeight);
    }
}

void DynamicIslandRootView::State::paintDropletBadge(PaintContext& ctx, const QRectF& droplet) {
    QPainter& painter = ctx.painter;
    const SecondaryActivityKind& secondary = store.resolvedState().secondaryActivity;
    const double d = droplet.width();
    // Sizes below scale with the droplet's diameter d.
    switch (secondary.tag()) {
    case Secondary::timer: {
        const TimerSnapshot& timer = *secondary.get<TimerSnapshot>();
        // The ring sits 5 points in from the droplet's edge, with a 5% minimum arc.
        const QRectF ring = droplet.adjusted(5, 5, -5, -5);
        drawRing(painter, ring, 2.5, timer.progress(), 0.05, colors::orange(0.24), colors::orange());
        drawSymbol(painter, timer.isRunning ? SymbolName("timer") : SymbolName("pause.fill"), droplet,
                   d * 0.34, colors::orange(), FontWeight::bold);
        return;
    }
    case Secondary::recording: {
        const double s = d * 0.38;
        const QRectF dot(droplet.center().x() - s / 2, droplet.center().y() - s / 2, s, s);
        drawShadow(painter, circle(dot), {colors::red(0.8), 4, {}});
        fillPath(painter, circle(dot), colors::coralRed());
        return;
    }
    case Secondary::shelf: {
        drawSymbol(painter, "tray.full.fill", droplet, d * 0.36, colors::cyan(), FontWeight::semibold);
        const TextStyle countStyle{10, FontWeight::bold, true};
        const QString count = QString::number(secondary.get<SecondaryActivityKind::Shelf>()->count);
        const QSizeF size = typography::measure(count, countStyle);
        const QSizeF badge(size.width() + 8, size.height() + 2);
        // The count badge sits above and to the right of centre by 0.22 d, which is 6.6 points
        // each way on a 30-point droplet.
        const QPointF centre = droplet.center() + QPointF(0.22 * d, -0.22 * d);
        const QRectF rect(centre.x() - badge.width() / 2, centre.y() - badge.height() / 2, badge.width(),
                          badge.height());
        fillPath(painter, capsule(rect), colors::blue());
        typography::draw(painter, count, countStyle, rect, colors::white(), Alignment::center);
        return;
    }
    case Secondary::telemetry:
        drawSymbol(painter, "cpu", droplet, d * 0.4, colors::teal(), FontWeight::semibold);
        return;
    case Secondary::caffeinate:
        drawSymbol(painter, "cup.and.saucer.fill", droplet, d * 0.4, colors::appleGreen(),
                   FontWeight::semibold);
        return;
    case Secondary::none:
        return;
    }
}

// ---- the view --------------------------------------------------------------------------------------

DynamicIslandRootView::DynamicIslandRootView(IslandStore& store, FrameDriver& frames, bool isEmbeddedPreview)
    : state_(std::make_unique<State>(store, frames, isEmbeddedPreview)) {
    // What lands on the island goes to the shelf.
    onDropFiles = [&store](std::vector<std::string> fileURLs) {
        // By default, dropped files and text go to the shelf service; drop calls these members, so
        // replacing them redirects drops.
        store.dropShelfService().addFileURLs(fileURLs);
    };
    onDropText = [&store](std::string text) { store.dropShelfService().addTextSnippet(text); };
    // Card drags reach onStartDrag through this lambda, which checks the callback only when a drag
    // begins.
    state_->startDrag = [this](std::unique_ptr<QMimeData> data) {
        if (onStartDrag) {
            onStartDrag(std::move(data));
        }
    };
    state_->connection = QObject::connect(&store, &IslandStore::changed, [this](StoreField field) {
        // A fresh telemetry sample every two seconds shows nowhere on a closed island that
        // is not showing telemetry; repainting for it would keep an idle island busy.
        const IslandResolvedState& resolved = state_->store.resolvedState();
        // Telemetry samples are skipped only when the island is not expanded and neither activity
        // shows telemetry; every other change resyncs.
        if (field == StoreField::telemetry && !state_->store.isExpanded() &&
            resolved.primaryActivity.tag() != PrimaryActivityKind::Case::telemetry &&
            resolved.secondaryActivity.tag() != SecondaryActivityKind::Case::telemetry) {
            return;
        }
        state_->sync();
    });
    // The first sync runs with nothing synced yet, so every value starts at its target without
    // animating.
    state_->sync();
}

DynamicIslandRootView::~DynamicIslandRootView() {
    // Disconnected in the destructor body, before state_ is destroyed, because the slot
    // dereferences state_.
    QObject::disconnect(state_->connection);
}

bool DynamicIslandRootView::isEmbeddedPreview() const {
    return state_->isEmbeddedPreview;
}

void DynamicIslandRootView::paint(PaintContext& context, const QRectF& bounds) {
    state_->paint(context, bounds, *this);
}

QRectF DynamicIslandRootView::pillFrame(const QRectF& bounds) const {
    // Computed from the current animated values, so the frame moves with the island.
    return state_->geometry(bounds).pill;
}

QRectF DynamicIslandRootView::dropletFrame(const QRectF& bounds) const {
    const auto g = state_->geometry(bounds);
    // Empty unless split mode shows the droplet, even while a glass droplet is still fading out.
    return g.showDroplet ? g.droplet : QRectF();
}

void DynamicIslandRootView::tapPill() {
    const Mode mode = state_->mode();
    // Taps in alert, drop-target or expanded mode do nothing here.
    if (mode == Mode::idle || mode == Mode::compact || mode == Mode::split) {
        state_->store.expandSmartlyIfNeeded();
    }
}

void DynamicIslandRootView::tapDroplet() {
    IslandStore& store = state_->store;
    // Each droplet kind opens its own tab, and recording, telemetry and caffeinate share the
    // control centre. With no secondary activity, it behaves like a pill tap.
    switch (store.resolvedState().secondaryActivity.tag()) {
    case Secondary::timer:
        store.toggleExpanded(ExpandedTab::timer);
        return;
    case Secondary::recording:
    case Secondary::telemetry:
    case Secondary::caffeinate:
        store.toggleExpanded(ExpandedTab::controlCenter);
        return;
    case Secondary::shelf:
        store.toggleExpanded(ExpandedTab::shelf);
        return;
    case Secondary::none:
        store.expandSmartlyIfNeeded();
        return;
    }
}

void DynamicIslandRootView::setDropTargeted(bool targeted) {
    // Setting the same state again does nothing, so the icon bounces once per change.
    if (state_->dropTargeted == targeted) {
        return;
    }
    state_->dropTargeted = targeted;
    state_->dropIconBounce.trigger();
    state_->frames.requestFrame();
}

bool DynamicIslandRootView::isDropTargeted() const {
    return state_->dropTargeted;
}

bool DynamicIslandRootView::canAccept(const QMimeData& data) {
    // Empty text is refused, while any URL list is accepted here even before drop filters its
    // entries.
    return data.hasUrls() || (data.hasText() && !data.text().isEmpty());
}

bool DynamicIslandRootView::drop(const QMimeData& data) {
    IslandStore& store = state_->store;
    bool accepted = false;
    // Leaves the drag state behind once something landed, so the island drops its target look.
    const auto added = [&] {
        accepted = true;
        store.setIsDraggingFilesAtTop(false);
    };
    std::vector<std::string> files;
    std::vector<std::string> texts;
    // Invalid and empty URLs are skipped.
    for (const QUrl& url : data.urls()) {
        if (!url.isValid() || url.isEmpty()) {
            continue;
        }
        // A web link is not a file: it is kept as its text, like a dropped snippet.
        if (url.isLocalFile()) {
            // Local files are passed on as fully encoded URL strings.
            files.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        } else {
            texts.push_back(url.toString().toStdString());
        }
    }
    // Plain text is used only when the URLs yielded nothing.
    if (files.empty() && texts.empty() && data.hasText() && !data.text().isEmpty()) {
        texts.push_back(data.text().toStdString());
    }
    // For example, a local file and a web link produce one files call and one text call; accepted
    // becomes true when either callback is set.
    if (!files.empty() && onDropFiles) {
        onDropFiles(files);
        added();
    }
    // Each text is handed over separately, and each counts as a successful drop.
    for (std::string& text : texts) {
        if (onDropText) {
            onDropText(std::move(text));
            added();
        }
    }
    // The target look ends whether or not anything was accepted.
    setDropTargeted(false);
    // False when nothing usable was dropped or when no callback was set.
    return accepted;
}

double DynamicIslandRootView::animatedDropletGap() const {
    return state_->dropletGap.value();
}

double DynamicIslandRootView::airPodsSpinDegrees() const {
    return state_->spin.value();
}

IslandExpandedPagesView* DynamicIslandRootView::expandedCard() {
    auto& layers = state_->layers;
    // Null when no layer is current; the current layer's card is also null unless that layer is an
    // expanded one.
    if (layers.empty() || !layers.back().presence->isPresent()) {
        return nullptr;
    }
    return layers.back().card.get();
}

MorphNamespace& DynamicIslandRootView::morphNamespace() {
    return state_->morphs;
}

} // namespace quillmere
