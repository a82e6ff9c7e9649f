/*
 * Paints the transient banners shown inside the island pill and keeps each banner's animation
 * state between alerts. setAlert takes a transition key from the alert's kind. A new key throws
 * away the old Banner, with its springs, symbol and text replacers, effects, clock and buttons,
 * and builds a fresh one; a matching key updates the existing one in place through applyKind.
 * paint builds a Painter over the store, the frame driver and the banner, then dispatches on the
 * payload variant to one layout routine per kind; most of these build a Stack of measured children
 * and let arrangeRow or arrangeColumn hand each painter its rectangle. A tap on the pill goes to
 * handleBannerTap, and buttons drawn afterwards register their own hit regions on top; without a
 * frame driver the view still paints, but no clock or visualizer runs.
 */
#include "Quillmere/Views/IslandAlertBannersView.hpp"

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Views/ArtworkThumb.hpp"
#include "Quillmere/Views/AudioVisualizerView.hpp"
#include "Quillmere/Views/IslandExpandedPagesView.hpp"
#include "Quillmere/Views/IslandGlassControls.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Layout.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"
#include "Quillmere/Views/Kit/SymbolEffects.hpp"
#include "Quillmere/Views/Kit/TextReplace.hpp"
#include "Quillmere/Views/Kit/Transitions.hpp"
#include "Quillmere/Views/Kit/Typography.hpp"
#include "Quillmere/Views/NotificationViews.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace quillmere {

namespace {

using Kind = TransientAlertKind;

// Period of the redraw clock in seconds: 1/30 asks for a frame about every 33 ms.
constexpr double animationClockInterval = 1.0 / 30;
// Spring settings for the bell wiggle and the three state blends; each pair is passed to animateTo
// unchanged.
constexpr SpringParameters bellSpring{0.34, 0.38};
constexpr SpringParameters launchReadySpring{0.34, 0.72};
constexpr SpringParameters airDropDoneSpring{0.3, 0.74};
constexpr SpringParameters faceIDSpring{0.36, 0.7};
// Each wiggle snaps the bell to this angle and springs it back to 0.
constexpr double bellRestAngle = -18;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// NaN and both infinities become the fallback, so the clamps and arithmetic that follow never see
// them.
double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// A level or progress as a whole percentage. A non-finite value reads as nothing done rather
// than as a garbage number.
int percentOf(double fraction) {
    // Worked values: 0.456 gives 45.6, which rounds to 46; 1.3 clamps to 1 and gives 100; NaN
    // gives 0.
    const double f = std::clamp(finiteOr(fraction, 0), 0.0, 1.0);
    return static_cast<int>(std::lround(f * 100));
}

// The same clamp without rounding, used for opacities and the fractions of bars and arcs.
double unit(double value) {
    return std::clamp(finiteOr(value, 0), 0.0, 1.0);
}

// ---- text and stacks ---------------------------------------------------------------------------

struct Text {
    // oneLine marks texts that may shrink and elide; see textItem.
    QString text;
    TextStyle style;
    QColor color;
    bool oneLine = false;
};

// Builds a TextStyle with designated initialisers; both flags are off unless passed.
TextStyle style(double size, FontWeight weight, bool rounded = false, bool digits = false) {
    return {.size = size, .weight = weight, .rounded = rounded, .monospacedDigits = digits};
}

// The width is the whole text measured as one run and the height is one line, so every text is
// sized as a single line.
QSizeF textSize(const Text& text) {
    return {typography::measure(text.text, text.style).width(), typography::lineHeight(text.style)};
}

// One-line texts give way (and elide) when room runs short; the others keep their length and
// are cut by the pill.
StackItem textItem(const Text& text) {
    return text.oneLine ? StackItem::shrinking(textSize(text)) : StackItem::fixed(textSize(text));
}

void drawText(QPainter& painter, const Text& text, const QRectF& rect,
              Alignment alignment = Alignment::leading) {
    // Forwards to typography::draw; texts align to the leading edge unless told otherwise.
    typography::draw(painter, text.text, text.style, rect, text.color, alignment);
}

// A stack being built: each child's size and how to paint it once it has its rectangle.
struct Stack {
    // items and painters run in parallel: painters[i] paints the rectangle arranged for items[i],
    // and add always pushes to both so they stay the same length.
    std::vector<StackItem> items;
    std::vector<std::function<void(const QRectF&)>> painters;

    // An empty painter still takes a slot, which is how spacers reserve room without drawing.
    void add(StackItem item, std::function<void(const QRectF&)> painter = {}) {
        items.push_back(item);
        painters.push_back(std::move(painter));
    }
    // In a column, a one-line text takes the column's width, so it elides when the column
    // has been given less than its ideal width.
    void addText(QPainter& painter, Text text, bool inColumn = false) {
        StackItem item = textItem(text);
        item.fillsCross = inColumn && text.oneLine;
        // The closure holds the QPainter by reference, so the stack must be painted while that
        // painter is alive; the text is moved into the closure.
        add(item, [&painter, t = std::move(text)](const QRectF& r) { drawText(painter, t, r); });
    }
    // A spacer with no painter; minimum is the least length it keeps between its neighbours.
    void gap(double minimum = 0) { add(StackItem::spacer(minimum)); }

    // Arranges and paints in one pass; the rectangles are not kept.
    void paintRow(const QRectF& bounds, const StackOptions& options) const {
        run(arrangeRow(bounds, items, options));
    }
    void paintColumn(const QRectF& bounds, const StackOptions& options) const {
        run(arrangeColumn(bounds, items, options));
    }
    // Measures without painting, so a nested stack can be sized before it is added to its parent.
    QSizeF columnSize(const StackOptions& options) const { return measureColumn(items, options); }

private:
    void run(const std::vector<QRectF>& rects) const {
        // Bounded by both sizes, so a rectangle list of another length never indexes past either
        // vector.
        for (std::size_t i = 0; i < rects.size() && i < painters.size(); ++i) {
            // Spacers carry no painter and are skipped.
            if (painters[i]) {
                painters[i](rects[i]);
            }
        }
    }
};

// A column of texts as one child of a row: as wide as its widest line, shrinking with it.
void addTextColumn(Stack& row, QPainter& painter, std::vector<Text> lines, double spacing) {
    // minWidth is the widest text that cannot shrink, because only one-line texts elide.
    Stack column;
    double minWidth = 0;
    for (auto& line : lines) {
        if (!line.oneLine) {
            minWidth = std::max(minWidth, textSize(line).width());
        }
        // inColumn is true so one-line texts take the column's width and elide inside it.
        column.addText(painter, std::move(line), true);
    }
    const StackOptions options{.spacing = spacing, .cross = Alignment::leading};
    const QSizeF size = column.columnSize(options);
    // Minimum width is the smaller of minWidth and the ideal width. Example: a fixed label 80 wide
    // over a one-line name 140 wide gives a column 140 wide that the row can squeeze to 80 while
    // the name elides. The column is moved into the closure so it lives until the row paints.
    row.add(StackItem::shrinking(size, std::min(minWidth, size.width())),
            [column = std::move(column), options](const QRectF& r) { column.paintColumn(r, options); });
}

// ---- shapes ------------------------------------------------------------------------------------

QRectF centred(const QRectF& frame, QSizeF size) {
    // Delegates to placeInLayers with its default alignment.
    return placeInLayers(frame, size);
}

// A stroke centred on the outline, as a drawn ring is.
void strokePath(QPainter& painter, const QPainterPath& path, double width, const QBrush& brush,
                Qt::PenCapStyle cap = Qt::FlatCap) {
    // save and restore keep the pen, brush and render hints from leaking into the caller's
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Joins are always round; caps are flat unless a caller asks for round ends, as the arcs do.
    QPen pen(brush, width, Qt::SolidLine, cap, Qt::RoundJoin);
    painter.setPen(pen);
    // No brush, so only the outline is drawn.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// A level bar: the track and, over it from the leading end, the fill at least 6 long.
void drawLevelBar(QPainter& painter, const QRectF& rect, double fillWidth, const QBrush& fill) {
    // The track fills the whole rectangle in faint white before the fill is laid over it.
    fillPath(painter, capsule(rect), colors::white(0.16));
    // Worked values for an 82-wide track: a fill of 0 draws 6 long, 41 draws 41, 100 stops at 82.
    // The outer max sets the cap to 6 even when the track is narrower than that.
    const QRectF bar(rect.left(), rect.top(), std::min(std::max(fillWidth, 6.0), std::max(rect.width(), 6.0)),
                     rect.height());
    fillPath(painter, capsule(bar), fill);
}

void drawAppearingSymbol(QPainter& painter, SymbolName name, QPointF centre, double size, const QColor& color,
                         FontWeight weight, double presence, double hiddenScale) {
    // Opacity follows the clamped presence, while scale uses the raw value so spring overshoot can
    // grow the symbol past 1. Example: hiddenScale 0.4 and presence 0.5 give a scale of 0.7.
    SymbolAppearance appearance;
    appearance.opacity = unit(presence);
    // max keeps an undershooting spring from turning the scale negative.
    appearance.scale = std::max(0.0, hiddenScale + (1 - hiddenScale) * presence);
    drawSymbol(painter, name, centre, size, color, weight, appearance);
}

void drawReplacing(QPainter& painter, const SymbolReplace& replace, QPointF centre, double size,
                   const QColor& color, FontWeight weight, double extraRotation = 0) {
    // One layer per symbol in the replace transition, so the outgoing and incoming symbols both
    // draw while it runs; extraRotation is added to every layer, which is how the bell's wiggle
    // turns the symbol.
    for (const auto& layer : replace.layers()) {
        SymbolAppearance appearance = layer.appearance;
        appearance.rotationDegrees += extraRotation;
        drawSymbol(painter, layer.symbol, centre, size, color, weight, appearance);
    }
}

// ---- what each kind picks ----------------------------------------------------------------------

// The level as the media card's mute button shows it; a level that is no number reads as silence,
// as its percentage does.
SymbolName volumeSymbol(const Kind::Volume& v) {
    return IslandExpandedPagesView::volumeSymbol(v.isMuted, finiteOr(v.scalar, 0));
}

QString volumePercentText(const Kind::Volume& v) {
    // Muted always shows 0%, whatever the scalar is.
    return QString::number(v.isMuted ? 0 : percentOf(v.scalar)) + QStringLiteral("%");
}

QColor volumeColor(const Kind::Volume& v) {
    return v.isMuted ? colors::coralRed() : colors::white();
}

SymbolName bellSymbol(bool muted) {
    return muted ? SymbolName("bell.slash.fill") : SymbolName("bell.fill");
}

// The first character of a name, as a person's initial; a surrogate pair stays whole.
QString initialOf(const std::string& name) {
    // Trimmed first so leading spaces never become the initial; an empty or all-space name gives
    // an empty string.
    const QString text = qs(name).trimmed();
    if (text.isEmpty()) {
        return {};
    }
    // A high surrogate takes its partner only if one follows, so a lone surrogate at the end stays
    // one unit. Example: "  émile" gives "É".
    const int length = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(length).toUpper();
}

// ---- state -------------------------------------------------------------------------------------

SymbolName firstSymbolOf(const Kind& kind) {
    // Seeds iconReplace so a fresh banner starts on the right symbol with no replace transition;
    // the placeholder is for kinds whose painters never draw iconReplace.
    if (const auto* v = kind.get<Kind::Volume>()) {
        return volumeSymbol(*v);
    }
    if (const auto* s = kind.get<Kind::SilentRing>()) {
        return bellSymbol(s->isMuted);
    }
    return "circle";
}

QString silentWord(bool muted) {
    return muted ? QStringLiteral("静音") : QStringLiteral("响铃");
}

QString volumeTitle(bool muted) {
    return muted ? QStringLiteral("已静音") : QStringLiteral("系统音量");
}

// Seeds the percent replacer for the same reason: the volume's number or the silent switch's word.
QString firstValueTextOf(const Kind& kind) {
    if (const auto* v = kind.get<Kind::Volume>()) {
        return volumePercentText(*v);
    }
    if (const auto* s = kind.get<Kind::SilentRing>()) {
        return silentWord(s->isMuted);
    }
    return {};
}

// Only the volume banner has a title label; every other kind starts with an empty one.
QString firstLabelOf(const Kind& kind) {
    const auto* v = kind.get<Kind::Volume>();
    return v != nullptr ? volumeTitle(v->isMuted) : QString();
}

// The local state of one banner: what a fresh alert starts over with.
struct Banner {
    // Receives the view's driver as given, which is null for a still picture, unlike the buttons
    // built later through frames().
    Banner(FrameDriver* driver, const Kind& kind)
        : bell(driver, 0), stateBlend(driver, 0), iconReplace(driver, firstSymbolOf(kind)),
          percent(driver, firstValueTextOf(kind)), label(driver, firstLabelOf(kind)),
          pulse(driver, SymbolEffectKind::pulse), bounce(driver, SymbolEffectKind::bounce) {}

    AnimatedValue bell;       // the silent-switch bell's rotation, degrees
    AnimatedValue stateBlend; // 0 … 1: launching → ready, sending → sent, scanning → recognised
    SymbolReplace iconReplace;
    TextReplace percent; // the volume's number, or the silent switch's word
    TextReplace label;   // the volume's title
    SymbolEffect pulse;
    SymbolEffect bounce;
    TaskHandle clock; // the spinner's or the Face ID trace's redraws
    // Built on the timer-finished kind's first apply and kept through updates of the same banner.
    std::unique_ptr<IslandPillButton> okButton;
    // A notification's own buttons, shown while the pointer is over the banner.
    std::vector<std::unique_ptr<IslandPillButton>> actionButtons;
    // Created only when a frame driver exists; a still picture paints a throwaway visualizer
    // instead.
    std::unique_ptr<AudioVisualizerView> visualizer;
    // The application's icon, looked up once per banner rather than at every frame.
    std::optional<ApplicationIcon> appIcon;
    // Identities of the call buttons for the pointer's hover and press tracking.
    const char declineOwner = 0;
    const char acceptOwner = 0;
};

// What painting needs from the view beyond the banner's own state.
struct Surroundings {
    IslandStore& store;
    FrameDriver& frames;
    MorphNamespace* morphs;
    // Degrees, already made finite by setAirPodsSpinDegrees.
    double airPodsSpin;
    // Every hit region added during painting takes a watch on this lifetime.
    const Lifetime& lifetime;
};

} // namespace

// Everything the view keeps between calls, held behind a unique_ptr.
struct IslandAlertBannersView::State {
    IslandStore& store;
    // Null means a still picture: no clock is scheduled and no visualizer is created.
    FrameDriver* driver;
    MorphNamespace* morphs;
    // Controls want a frame driver even in a still picture; there it never gets to tick.
    std::unique_ptr<FrameDriver> stillFrames;

    // The latest payload; empty until the first setAlert, and paint draws nothing while it is
    // empty.
    std::optional<TransientAlertPayload> alert;
    // The transition key of the current banner, compared on each setAlert.
    std::string key;
    std::unique_ptr<Banner> banner;
    double airPodsSpin = 0;
    // Owned here, so the hit regions watching it refer to this view's state.
    Lifetime lifetime;

    State(IslandStore& s, FrameDriver* d, MorphNamespace* m) : store(s), driver(d), morphs(m) {
        if (driver == nullptr) {
            // Built only when there is no driver, so frames() always has something to return.
            stillFrames = std::make_unique<FrameDriver>(store.scheduler());
        }
    }

    FrameDriver& frames() { return driver != nullptr ? *driver : *stillFrames; }

    void setAlert(const TransientAlertPayload& payload);
    void applyKind(const Kind& kind, bool fresh);
    void runClock(bool on);
    void triggerBellWiggle();
};

void IslandAlertBannersView::State::setAlert(const TransientAlertPayload& payload) {
    // Fresh when there has been no alert yet or the kind's key has changed; payloads with a
    // matching key update the live banner.
    std::string nextKey = payload.kind.transitionKey();
    const bool fresh = !alert || nextKey != key;
    // Stored on every call, updates included, so paint always draws the newest values.
    alert = payload;
    if (fresh) {
        key = std::move(nextKey);
        banner.reset(); // its clocks and controls stop before the next one starts
        // Built with the raw driver, so a still picture hands null to Banner's animated members.
        banner = std::make_unique<Banner>(driver, payload.kind);
    }
    // Runs for updates too; fresh tells it whether to snap or animate.
    applyKind(payload.kind, fresh);
}

void IslandAlertBannersView::State::triggerBellWiggle() {
    // Jump first, then spring: the bell swings from -18 to 0 degrees.
    banner->bell.setImmediately(bellRestAngle);
    banner->bell.animateTo(0, bellSpring);
}

// Brings the banner's animations to the alert: on a fresh banner they start from the alert's
// own state; on an update only what changed moves.
void IslandAlertBannersView::State::applyKind(const Kind& kind, bool fresh) {
    // Precondition: a banner exists, which setAlert guarantees before calling.
    Banner& b = *banner;
    // A fresh banner snaps straight to its state, so one that first appears finished does not
    // animate up from 0. An update animates only when the target changes, so repeated identical
    // payloads never restart the spring.
    const auto blendTo = [&](bool on, SpringParameters spring) {
        if (fresh) {
            b.stateBlend.setImmediately(on ? 1 : 0);
        } else if (b.stateBlend.target() != (on ? 1 : 0)) {
            b.stateBlend.animateTo(on ? 1 : 0, spring);
        }
    };
    // All three start off, so any kind that does not set them stops the pulse, the bounce and the
    // clock at the end of this method.
    bool clock = false;
    bool pulsing = false;
    bool bouncing = false;

    if (const auto* v = kind.get<Kind::Volume>()) {
        // Set on every update; the replacers receive the latest symbol and texts each time.
        b.iconReplace.setSymbol(volumeSymbol(*v));
        b.percent.setText(volumePercentText(*v));
        b.label.setText(volumeTitle(v->isMuted));
    } else if (const auto* s = kind.get<Kind::SilentRing>()) {
        // Compared before setSymbol, because afterwards symbol() would already hold the new bell.
        const bool changed = !fresh && b.iconReplace.symbol() != bellSymbol(s->isMuted);
        b.iconReplace.setSymbol(bellSymbol(s->isMuted));
        b.percent.setText(silentWord(s->isMuted));
        // The bell wiggles on first show and on each flip of the switch, not when the same state
        // repeats.
        if (fresh || changed) {
            triggerBellWiggle();
        }
    } else if (const auto* l = kind.get<Kind::AppLaunch>()) {
        blendTo(l->isReady, launchReadySpring);
        // The clock drives the spinner and runs only while the app is still launching.
        clock = !l->isReady;
    } else if (const auto* a = kind.get<Kind::AirDrop>()) {
        blendTo(a->completed, airDropDoneSpring);
        // The pulse repeats only while the transfer is still under way.
        pulsing = !a->completed;
    } else if (const auto* f = kind.get<Kind::FaceID>()) {
        blendTo(f->authenticated, faceIDSpring);
        // The scanning trace needs the clock until the face is recognised.
        clock = !f->authenticated;
    } else if (kind.is<Kind::ScreenUnlock>()) {
        // Unlock always blends to the recognised state; on a fresh banner that means it starts at
        // 1.
        blendTo(true, faceIDSpring);
    } else if (kind.is<Kind::TimerFinished>()) {
        bouncing = true;
        // Made once per banner; a new timer alert gets a fresh banner, and with it a new button.
        if (!b.okButton) {
            // The action holds this State, which owns the banner and so outlives the button.
            b.okButton = std::make_unique<IslandPillButton>(
                frames(), IslandPillButton::Fields{.title = QStringLiteral("好"),
                                                   .isSelected = true,
                                                   .tintColor = colors::orange(),
                                                   .fontSize = 11.5,
                                                   .action = [this] { store.dismissAlert(); }});
        }
    } else if (const auto* n = kind.get<Kind::Notification>()) {
        // Rebuilt on every update so the labels and ids follow the newest payload.
        b.actionButtons.clear();
        for (const NotificationAction& action : n->buttons()) {
            // The id and the action key are copied into each closure instead of referring back
            // into the payload.
            const std::uint32_t id = n->id;
            b.actionButtons.push_back(std::make_unique<IslandPillButton>(
                frames(), IslandPillButton::Fields{.title = qs(action.label).simplified(),
                                                   .isSelected = false,
                                                   .tintColor = colors::cyan(),
                                                   .fontSize = 10.5,
                                                   .action = [this, id, key = action.key] {
                                                       store.invokeNotificationAction(id, key);
                                                   }}));
        }
    } else if (const auto* m = kind.get<Kind::MediaSneakPeek>()) {
        // Six bars, 18 high and 2 wide: the same figures mediaSneakPeek uses to size the
        // visualizer's slot.
        AudioVisualizerView::Fields fields{.isPlaying = m->isPlaying,
                                           .primaryColor = colors::fromIsland(m->accentColor),
                                           .secondaryColor = colors::fromIsland(m->secondaryColor),
                                           .barCount = 6,
                                           .maxHeight = 18,
                                           .barWidth = 2};
        // A still picture draws the bars where they are now and keeps no clock running.
        if (driver != nullptr) {
            if (b.visualizer) {
                // An existing visualizer takes the new fields instead of being rebuilt.
                b.visualizer->update(fields);
            } else {
                b.visualizer = std::make_unique<AudioVisualizerView>(*driver, fields);
            }
        }
    }

    // Toggled only when the wanted state differs, so an ongoing pulse is not restarted by every
    // update.
    if (b.pulse.isRunning() != pulsing) {
        b.pulse.setRepeating(pulsing);
        if (pulsing) {
            b.pulse.trigger();
        }
    }
    // The same rule for the timer bell's bounce.
    if (b.bounce.isRunning() != bouncing) {
        b.bounce.setRepeating(bouncing);
        if (bouncing) {
            b.bounce.trigger();
        }
    }
    // Called last, once every branch has decided whether the clock is needed.
    runClock(clock);
}

// The spinner and the scanning trace move with the clock, not with a spring: while one is on
// screen the banner asks for a frame 30 times a second, and not once more after it goes.
void IslandAlertBannersView::State::runClock(bool on) {
    // With no driver there is nothing to redraw, so the clock is only ever cancelled.
    if (!on || driver == nullptr) {
        banner->clock.cancel();
    } else if (!banner->clock.isPending()) {
        // The closure captures the driver pointer alone, not this.
        FrameDriver* d = driver;
        banner->clock = d->scheduler().every(animationClockInterval, [d] { d->requestFrame(); });
    }
}

// ---- the view ----------------------------------------------------------------------------------

IslandAlertBannersView::IslandAlertBannersView(IslandStore& store, FrameDriver* driver,
                                               MorphNamespace* morphs)
    : state_(std::make_unique<State>(store, driver, morphs)) {}

// Defaulted here, where State is a complete type, as destroying the unique_ptr<State> requires.
IslandAlertBannersView::~IslandAlertBannersView() = default;

void IslandAlertBannersView::setAlert(const TransientAlertPayload& alert) {
    state_->setAlert(alert);
}

const TransientAlertPayload* IslandAlertBannersView::alert() const {
    // Points into the view's own storage, so what it shows changes on the next setAlert.
    return state_->alert ? &*state_->alert : nullptr;
}

void IslandAlertBannersView::setAirPodsSpinDegrees(double degrees) {
    // A non-finite spin becomes 0.
    state_->airPodsSpin = finiteOr(degrees, 0);
}

double IslandAlertBannersView::bellWiggleDegrees() const {
    // 0 before any alert; otherwise the bell spring's current value, which starts at 0 on every
    // fresh banner.
    return state_->banner ? state_->banner->bell.value() : 0;
}

void IslandAlertBannersView::handleBannerTap() {
    // A tap with no alert does nothing.
    if (!state_->alert) {
        return;
    }
    IslandStore& store = state_->store;
    const Kind& kind = state_->alert->kind;
    if (const auto* launch = kind.get<Kind::AppLaunch>()) {
        // Launch and switch banners both bring their application forward, keyed by bundle
        // identifier.
        store.activateApplication(launch->bundleID);
    } else if (const auto* appSwitch = kind.get<Kind::AppSwitch>()) {
        store.activateApplication(appSwitch->bundleID);
    } else if (kind.is<Kind::IncomingCall>()) {
        // Only the call's own buttons answer or decline it.
    } else if (kind.is<Kind::MediaSneakPeek>()) {
        // The banner is dismissed before the media card is expanded.
        store.dismissAlert();
        store.toggleExpanded(ExpandedTab::media);
    } else if (const auto* n = kind.get<Kind::Notification>()) {
        // A notification tap activates that notification by id and leaves dismissal to the store.
        store.activateNotification(n->id);
    } else {
        // Every other kind simply dismisses.
        store.dismissAlert();
    }
}

namespace {

// Built for one paint call; it holds references that are valid only during that call. Every
// routine paints its stacks before returning, so the closures that capture this never outlive it.
struct Painter {
    Surroundings s;
    Banner& b;
    PaintContext& ctx;
    QPainter& p;
    // Seconds from the scheduler's clock, read once per paint so every part of a frame uses the
    // same instant.
    double now;

    // Insets are horizontal only; where the row sits vertically is left to arrangeRow.
    void rowBanner(const QRectF& pill, Stack& row, double spacing, double inset) {
        row.paintRow(pill, {.spacing = spacing, .insets = Insets::symmetric(inset, 0)});
    }

    void volume(const QRectF& pill, const Kind::Volume& v) {
        Stack row;
        const QColor tint = volumeColor(v);
        // The icon slot is 24 wide and as tall as a 16.5-point symbol; the replacer draws the
        // transition between level symbols.
        row.add(StackItem::fixed({24, symbolSize(16.5).height()}), [this, tint](const QRectF& r) {
            drawReplacing(p, b.iconReplace, r.center(), 16.5, tint, FontWeight::semibold);
        });
        const TextStyle titleStyle = style(12, FontWeight::semibold);
        Stack column;
        const QString title = volumeTitle(v.isMuted);
        // The slot is sized from the title string of the current state, while the label replacer
        // draws the transition into it.
        column.add(StackItem::fixed(textSize({title, titleStyle, {}})), [this, titleStyle](const QRectF& r) {
            drawReplacingText(p, b.label, titleStyle, r, colors::white());
        });
        column.addText(p, {qs(v.deviceName), style(10, FontWeight::regular), colors::white(0.6), true}, true);
        const StackOptions columnOptions{.spacing = 1, .cross = Alignment::leading};
        const QSizeF columnSize = column.columnSize(columnOptions);
        // The minimum is the title's width, so squeezing the row elides only the device name.
        row.add(StackItem::shrinking(columnSize, textSize({title, titleStyle, {}}).width()),
                [column = std::move(column), columnOptions](const QRectF& r) {
                    column.paintColumn(r, columnOptions);
                });
        row.gap(4);
        // Clamped once here and captured, so a NaN level draws the 6-long stub.
        const double scalar = unit(v.scalar);
        row.add(StackItem::fixed({82, 5.5}), [this, v, scalar](const QRectF& r) {
            if (v.isMuted) {
                // Muted draws only the coral 6-long stub, whatever the level.
                drawLevelBar(p, r, 6, colors::coralRed());
            } else {
                // The gradient spans the fill, not the track, so the cyan end always sits at the
                // fill's tip. Example: a level of 0.5 gives a fill 41 long with its gradient 41
                // wide.
                drawLevelBar(
                    p, r, scalar * 82,
                    colors::horizontal(QRectF(r.topLeft(), QSizeF(std::max(scalar * 82, 6.0), r.height())),
                                       colors::white(), colors::cyan()));
            }
        });
        const TextStyle percentStyle = style(12, FontWeight::bold, true, true);
        row.add(StackItem::fixed({34, typography::lineHeight(percentStyle)}),
                [this, percentStyle, tint](const QRectF& r) {
                    // Trailing alignment with monospaced digits keeps the number's right edge
                    // still as it changes.
                    drawReplacingText(p, b.percent, percentStyle, r, tint, Alignment::trailing);
                });
        rowBanner(pill, row, 12, 16);
    }

    void silentRing(const QRectF& pill, const Kind::SilentRing& ring) {
        Stack row;
        // A 44 by 24 capsule, coral when muted; the bell's spring angle is added to the symbol's
        // layers.
        row.add(StackItem::fixed({44, 24}), [this, ring](const QRectF& r) {
            fillPath(p, capsule(r), ring.isMuted ? colors::coralRed() : colors::white(0.18));
            drawReplacing(p, b.iconReplace, r.center(), 13.5, colors::white(), FontWeight::bold,
                          b.bell.value());
        });
        // The gap takes the spare width and pushes the word to the trailing edge.
        row.gap();
        const TextStyle wordStyle = style(13.5, FontWeight::bold, true);
        const QString word = silentWord(ring.isMuted);
        const QColor wordColor = ring.isMuted ? colors::coralRed() : colors::white();
        // Sized from the current word, while the percent replacer draws the change between words.
        row.add(StackItem::fixed(textSize({word, wordStyle, {}})),
                [this, wordStyle, wordColor](const QRectF& r) {
                    drawReplacingText(p, b.percent, wordStyle, r, wordColor, Alignment::trailing);
                });
        rowBanner(pill, row, 10, 12);
    }

    void brightness(const QRectF& pill, const Kind::Brightness& v) {
        const double scalar = unit(v.scalar);
        Stack row;
        row.add(StackItem::fixed({24, symbolSize(17).height()}), [this, scalar](const QRectF& r) {
            SymbolAppearance turned;
            // The sun turns with the level, a quarter turn at full: 0.5 turns it 45 degrees; above
            // 0.5 it switches to the larger sun.
            turned.rotationDegrees = scalar * 90;
            drawSymbol(p, scalar > 0.5 ? SymbolName("sun.max.fill") : SymbolName("sun.min.fill"), r.center(),
                       17, colors::yellow(), FontWeight::semibold, turned);
        });
        row.addText(p, {QStringLiteral("屏幕亮度"), style(12, FontWeight::semibold), colors::white()});
        row.gap(4);
        row.add(StackItem::fixed({86, 5.5}), [this, scalar](const QRectF& r) {
            // Example: a level of 0.25 gives a 21.5-long yellow-to-white fill; 0 gives the 6-long
            // stub.
            const double fill = std::max(scalar * 86, 6.0);
            drawLevelBar(p, r, fill,
                         colors::horizontal(QRectF(r.topLeft(), QSizeF(fill, r.height())), colors::yellow(),
                                            colors::white()));
        });
        // percentOf clamps and rounds the raw level, so 0.456 shows 46%.
        const Text percent{QString::number(percentOf(v.scalar)) + QStringLiteral("%"),
                           style(11.5, FontWeight::bold, true, true), colors::white()};
        row.add(StackItem::fixed({34, typography::lineHeight(percent.style)}),
                [this, percent](const QRectF& r) { drawText(p, percent, r, Alignment::trailing); });
        rowBanner(pill, row, 12, 16);
    }

    void audioDevice(const QRectF& pill, const Kind::AudioDevice& d) {
        Stack row;
        row.add(StackItem::fixed({32, 32}), [this, d](const QRectF& r) {
            fillPath(p, circle(r), colors::cyan(0.18));
            // fromData is given a fallback symbol name alongside the payload's symbol name.
            drawSymbol(p, SymbolName::fromData(d.symbolName, "hifispeaker.fill"), r.center(), 18,
                       colors::cyan(), FontWeight::semibold);
        });
        addTextColumn(
            row, p,
            {{QStringLiteral("音频输出已切换"), style(10.5, FontWeight::medium), colors::white(0.65)},
             {qs(d.deviceName), style(13, FontWeight::bold), colors::white(), true}},
            1.5);
        // A trailing gap keeps the icon and texts at the leading side.
        row.gap();
        rowBanner(pill, row, 12, 16);
    }

    void bluetooth(const QRectF& pill, const Kind::Bluetooth& d) {
        Stack row;
        // Copied by value, so the closure does not depend on state that may change before it runs.
        const double spin = s.airPodsSpin;
        row.add(StackItem::fixed({38, 38}), [this, d, spin](const QRectF& r) {
            fillPath(p, circle(r), colors::diagonal(r, colors::white(0.18), colors::white(0.06)));
            // A turn about the vertical axis seen in perspective: the icon narrows to its edge
            // and the side that swings towards the viewer grows a little.
            const double radians = spin * std::numbers::pi / 180;
            const double depth = symbolSize(20).width();
            // cos narrows the icon horizontally, so 90 degrees collapses it to an edge; the third
            // term divides each point by 1 - sin·x/depth, so points on one side of centre are
            // enlarged and those on the other shrunk. Depth is the symbol's own width so the
            // effect stays proportional; spin 0 gives the identity.
            const QTransform turn(std::cos(radians), 0, -std::sin(radians) / depth, 0, 1, 0, 0, 0, 1);
            p.save();
            // Translate first and then combine the turn, so it pivots about the icon's centre,
            // which is why the symbol is drawn at (0, 0).
            p.translate(r.center());
            p.setTransform(turn, true);
            drawSymbol(p, SymbolName::fromData(d.symbolName, "headphones"), QPointF(0, 0), 20,
                       colors::white(), FontWeight::semibold);
            p.restore();
        });
        addTextColumn(
            row, p,
            {{qs(d.name), style(13.5, FontWeight::bold), colors::white(), true},
             {d.connected ? QStringLiteral("已建立连接") : QStringLiteral("已断开连接"),
              style(11, FontWeight::medium), d.connected ? colors::appleGreen() : colors::secondaryLabel()}},
            2);
        row.gap(6);
        // The ring and number appear only when the payload carries a battery level.
        if (d.battery) {
            const std::int64_t level = *d.battery;
            row.add(StackItem::fixed({36, 36}), [this, level](const QRectF& r) {
                const QRectF ring = r;
                strokePath(p, circle(ring), 3.4, colors::appleGreen(0.22));
                const double fraction =
                    std::max(std::clamp(static_cast<double>(level) / 100, 0.0, 1.0), 0.05);
                strokePath(p, progressArc(ring, fraction), 3.4, colors::appleGreen(), Qt::RoundCap);
                drawText(
                    p,
                    {QString::number(level), style(11, FontWeight::bold, true, true), colors::appleGreen()},
                    r, Alignment::center);
            });
        }
        rowBanner(pill, row, 12, 16);
    }

    void battery(const QRectF& pill, const Kind::Battery& v) {
        // Below 21 counts as low: 20 is coral, 21 green.
        const QColor accent = v.percent < 21 ? colors::coralRed() : colors::appleGreen();
        Stack row;
        row.addText(p, {qs(v.deviceName), style(12, FontWeight::semibold), colors::white(), true});
        row.gap();
        Stack group;
        group.addText(p, {QString::number(v.percent) + QStringLiteral("%"),
                          style(12.5, FontWeight::bold, true, true), accent});
        // Charging takes precedence over the low symbol.
        const SymbolName symbol = v.isCharging     ? SymbolName("battery.100percent.bolt")
                                  : v.percent < 21 ? SymbolName("battery.25percent")
                                                   : SymbolName("battery.75percent");
        group.add(StackItem::fixed(symbolSize(15)), [this, symbol, accent](const QRectF& r) {
            drawSymbol(p, symbol, r.center(), 15, accent, FontWeight::semibold);
        });
        const StackOptions groupOptions{.spacing = 5};
        // The percent and symbol are measured as a row, so the group's fixed slot holds both; the
        // group is moved into the closure.
        const QSizeF groupSize = measureRow(group.items, groupOptions);
        row.add(StackItem::fixed(groupSize), [group = std::move(group), groupOptions](const QRectF& r) {
            group.paintRow(r, groupOptions);
        });
        rowBanner(pill, row, 10, 16);
    }

    const ApplicationIcon& appIcon(const std::string& bundleID) {
        // Looked up on the first call and reused for the rest of the banner's life; later calls
        // get that icon whatever bundleID they pass, and a fresh banner starts uncached.
        if (!b.appIcon) {
            b.appIcon = s.store.appLifecycleService().icon(bundleID);
        }
        return *b.appIcon;
    }

    // The icon fitted into `box` and clipped to its rounded corners, or its symbol.
    void drawAppIcon(const ApplicationIcon& icon, const QRectF& box, double radius) {
        // A symbol icon is drawn at 72% of the box height in place of an image.
        if (icon.isSymbol()) {
            drawSymbol(p, SymbolName::fromData(icon.symbolName, SymbolName("app.dashed")), box.center(),
                       box.height() * 0.72, colors::white(0.85), FontWeight::regular);
            return;
        }
        // Fitted inside the box with its aspect kept: a 64 by 32 image in a 28 by 28 box becomes
        // 28 by 14.
        const QSizeF fitted = QSizeF(icon.image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        p.save();
        // IntersectClip narrows any clip already set rather than replacing it.
        p.setClipPath(continuousRoundedRect(box, radius), Qt::IntersectClip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(centred(box, fitted), icon.image);
        p.restore();
    }

    void appLaunch(const QRectF& pill, const Kind::AppLaunch& a) {
        // The blend from 0 to 1 cross-fades the spinner into the ready ring; while the spring
        // moves, both draw.
        const double ready = b.stateBlend.value();
        const double t = now;
        Stack row;
        const ApplicationIcon& icon = appIcon(a.bundleID);
        row.add(StackItem::fixed({38, 38}), [this, ready, t, &icon](const QRectF& r) {
            if (ready < 1) {
                p.save();
                p.setOpacity(p.opacity() * unit(1 - ready));
                // The fractional part of now times 360 turns the spinner once a second: at 12.25
                // seconds it is at 90 degrees.
                const double turn = (t - std::floor(t)) * 360;
                p.translate(r.center());
                p.rotate(turn);
                p.translate(-r.center());
                const QRectF ring = r;
                // The trimmed arc is an open ring running from 8% to 78% of the circle.
                strokePath(p, trimmedPath(progressArc(ring, 1), 0.08, 0.78), 2.4,
                           colors::diagonal(r, colors::cyan(), colors::blue()), Qt::RoundCap);
                p.restore();
            }
            if (ready > 0) {
                p.save();
                p.setOpacity(p.opacity() * unit(ready));
                strokePath(p, circle(r), 2.2, colors::appleGreen(0.7));
                p.restore();
            }
            // The icon is drawn last, over the rings.
            drawAppIcon(icon, centred(r, {28, 28}), 7);
        });
        const bool isReady = a.isReady;
        addTextColumn(row, p,
                      {{qs(a.appName), style(13.5, FontWeight::bold), colors::white(), true},
                       {isReady ? QStringLiteral("已就绪 · 点击切换前往") : QStringLiteral("正在启动应用..."),
                        style(11, FontWeight::medium), isReady ? colors::appleGreen() : colors::white(0.68)}},
                      1.5);
        row.gap();
        const Text badge{QStringLiteral("LAUNCH"), style(10, FontWeight::bold, true), colors::cyan()};
        const QSizeF badgeSize = Insets::symmetric(8, 3.5).grown(textSize(badge));
        const QSizeF checkSize = symbolSize(21);
        // The slot's size follows the payload flag, not the blend, so it changes size at once
        // while the drawing cross-fades.
        row.add(StackItem::fixed(isReady ? checkSize : badgeSize),
                [this, ready, badge, badgeSize](const QRectF& r) {
                    if (ready < 1) {
                        p.save();
                        p.setOpacity(p.opacity() * unit(1 - ready));
                        // The badge is pinned to the slot's trailing edge, because once ready the
                        // slot shrinks to the checkmark's size while the badge fades out.
                        const QRectF box = placeInLayers(r, badgeSize, Alignment::trailing);
                        fillPath(p, capsule(box), colors::cyan(0.16));
                        drawText(p, badge, Insets::symmetric(8, 3.5).inset(box), Alignment::center);
                        p.restore();
                    }
                    // The checkmark grows in from 40% scale as the blend reaches 1.
                    drawAppearingSymbol(p, "checkmark.circle.fill", r.center(), 21, colors::appleGreen(),
                                        FontWeight::semibold, ready, 0.4);
                });
        rowBanner(pill, row, 12, 14);
    }

    void appSwitch(const QRectF& pill, const Kind::AppSwitch& a) {
        Stack row;
        const ApplicationIcon& icon = appIcon(a.bundleID);
        // The icon's corners are rounded with radius 6 inside a 24-point box.
        row.add(StackItem::fixed({24, 24}), [this, &icon](const QRectF& r) { drawAppIcon(icon, r, 6); });
        row.addText(p, {qs(a.appName), style(12.5, FontWeight::bold), colors::white(), true});
        row.gap(6);
        row.addText(p, {QStringLiteral("当前窗口"), style(11, FontWeight::medium), colors::white(0.6)});
        rowBanner(pill, row, 10, 14);
    }

    void airDrop(const QRectF& pill, const Kind::AirDrop& a) {
        const double done = b.stateBlend.value();
        Stack row;
        // The pulse's appearance is used only while it runs; otherwise the symbol is drawn plain.
        row.add(StackItem::fixed({40, 40}), [this](const QRectF& r) {
            fillPath(p, circle(r), colors::blue(0.22));
            drawSymbol(p, "dot.radiowaves.left.and.right", r.center(), 18, colors::cyan(),
                       FontWeight::semibold,
                       b.pulse.isRunning() ? b.pulse.appearance(18) : SymbolAppearance{});
        });
        addTextColumn(row, p,
                      {{a.completed ? QStringLiteral("已发送到手机") : QStringLiteral("正在发送到手机"),
                        style(11, FontWeight::medium), a.completed ? colors::appleGreen() : colors::cyan()},
                       {qs(a.fileName), style(13, FontWeight::bold), colors::white(), true}},
                      2);
        row.gap(8);
        const double progress = unit(a.progress);
        // The faint full ring is always drawn; the progress arc and percentage fade out as the
        // done blend rises.
        row.add(StackItem::fixed({36, 36}), [this, done, progress](const QRectF& r) {
            const QRectF ring = r;
            strokePath(p, circle(ring), 3.4, colors::white(0.16));
            if (done < 1) {
                p.save();
                p.setOpacity(p.opacity() * unit(1 - done));
                // The arc shows at least 8% of the circle, so 0 progress is still visible.
                strokePath(p, progressArc(ring, std::max(progress, 0.08)), 3.4,
                           colors::vertical(r, colors::cyan(), colors::blue()), Qt::RoundCap);
                drawText(p,
                         {QString::number(percentOf(progress)) + QStringLiteral("%"),
                          style(10, FontWeight::bold, true, true), colors::white()},
                         r, Alignment::center);
                p.restore();
            }
            drawAppearingSymbol(p, "checkmark.circle.fill", r.center(), 24, colors::appleGreen(),
                                FontWeight::semibold, done, 0.5);
        });
        rowBanner(pill, row, 12, 16);
    }

    void faceID(const QRectF& pill, bool authenticated) {
        const double done = b.stateBlend.value();
        const double t = now;
        // One closure that draws the panel into a 68 by 68 frame, shared by the column layout and
        // the row layout below.
        const auto panel = [this, done, t, authenticated](const QRectF& r) {
            const QColor outline = authenticated ? colors::appleGreen(0.28) : colors::cyan(0.28);
            const QRectF box = r;
            const QPainterPath rounded = continuousRoundedRect(box, 22);
            strokePath(p, rounded, 3, outline);
            if (done < 1) {
                p.save();
                p.setOpacity(p.opacity() * unit(1 - done));
                // The trace's end swings between 45% and 80% of the outline: sin -1 gives 0.45,
                // sin 1 gives 0.80, and 5.2 rad/s makes one cycle about 1.2 seconds.
                const double end = (std::sin(5.2 * t) + 1) * 0.5 * 0.35 + 0.45;
                strokePath(p, trimmedPath(rounded, 0, end), 3.2,
                           colors::diagonal(r, colors::cyan(), colors::appleGreen()), Qt::RoundCap);
                p.restore();
            }
            // The face symbol shrinks and fades out as the blend rises, while the tinted disc and
            // the checkmark come in.
            drawAppearingSymbol(p, "faceid", r.center(), 34, colors::appleGreen(), FontWeight::regular,
                                1 - done, 0.8);
            if (done > 0) {
                p.save();
                p.setOpacity(p.opacity() * unit(done));
                fillPath(p, circle(r), colors::appleGreen(0.18));
                p.restore();
            }
            drawAppearingSymbol(p, "checkmark", r.center(), 30, colors::appleGreen(), FontWeight::bold, done,
                                0.5);
        };
        const Text label{authenticated ? QStringLiteral("面容已识别") : QStringLiteral("Face ID 认证中"),
                         style(12.5, FontWeight::semibold, true),
                         authenticated ? colors::appleGreen() : colors::white(0.82)};
        Stack column;
        // The column is the panel with the label beneath it, 12 apart.
        column.add(StackItem::fixed({68, 68}), panel);
        column.addText(p, label);
        const StackOptions options{.spacing = 12};
        const QSizeF size = column.columnSize(options);
        // The outline's stroke reaches half its width past the panel's frame.
        constexpr double outlineReach = 3;
        const QSizeF inked = size + QSizeF(outlineReach, outlineReach);
        // Capped at 1, so the panel is never enlarged, only fitted to the pill's width and height.
        const double fit = std::min({1.0, pill.width() / inked.width(), pill.height() / inked.height()});
        // A pill a little small for the panel: it shrinks as a whole, as long as its text stays
        // readable.
        constexpr double smallestReadableText = 9;
        // With 12.5-point text the whole column is used only when fit is at least 0.72.
        if (fit * label.style.size >= smallestReadableText) {
            p.save();
            p.translate(pill.center());
            // The scale pivots on the pill's centre, so the column shrinks in place.
            p.scale(fit, fit);
            p.translate(-pill.center());
            column.paintColumn(centred(pill, size), options);
            p.restore();
            return;
        }
        // The unlock banner's pill is far lower than the column (44 points against 95): shrunk to
        // that height its text would be about 5.6 points. The panel alone shrinks to the pill's
        // height instead, and the text stands beside it at its own size.
        const double panelScale = std::min(1.0, (pill.height() - 2 * outlineReach) / (68 + outlineReach));
        Stack row;
        row.add(StackItem::fixed({68 * panelScale, 68 * panelScale}),
                [this, panel, panelScale](const QRectF& r) {
                    p.save();
                    p.translate(r.topLeft());
                    p.scale(panelScale, panelScale);
                    // The panel is painted at its own 68 size inside the scaled coordinates, so
                    // its strokes shrink with it.
                    panel(QRectF(0, 0, 68, 68));
                    p.restore();
                });
        row.addText(p, label);
        const StackOptions rowOptions{.spacing = 12};
        // The row is measured and centred in the pill instead of being spread across it.
        row.paintRow(centred(pill, measureRow(row.items, rowOptions)), rowOptions);
    }

    void callButton(const QRectF& r, const void* owner, const QColor& fill, SymbolName symbol,
                    std::function<void()> action) {
        const QPainterPath shape = circle(r);
        fillPath(p, shape, fill);
        drawSymbol(p, symbol, r.center(), 15, colors::white(), FontWeight::bold);
        // A hit region is added only when hits are being collected; the shape goes in with the
        // painter, so any scaling in effect there applies to it.
        if (ctx.hits != nullptr) {
            ctx.hits->add(p, shape,
                          {.owner = owner, .lifetime = s.lifetime.watch(), .onTap = std::move(action)});
        }
    }

    void incomingCall(const QRectF& pill, const Kind::IncomingCall& c) {
        Stack row;
        // Worked out once per paint and captured by value.
        const QString initial = initialOf(c.caller);
        row.add(StackItem::fixed({46, 46}), [this, initial](const QRectF& r) {
            fillPath(p, circle(r), colors::diagonal(r, colors::cyan(0.85), colors::blue(0.95)));
            drawText(p, {initial, style(19, FontWeight::bold, true), colors::white()}, r, Alignment::center);
        });
        addTextColumn(row, p,
                      {{qs(c.subtitle), style(11, FontWeight::medium), colors::white(0.65)},
                       {qs(c.caller), style(15, FontWeight::bold), colors::white(), true}},
                      2);
        row.gap(6);
        IslandStore& store = s.store;
        const std::string caller = c.caller;
        row.add(StackItem::fixed({90, 40}), [this, &store, caller](const QRectF& r) {
            // Two 40-point circles side by side with a 10-point gap inside the 90-wide slot.
            const QRectF decline(r.left(), r.top(), 40, 40);
            const QRectF accept(r.left() + 50, r.top(), 40, 40);
            // The owners are the banner's two fields, so hover and press tracking tells the
            // buttons apart and ties them to this banner.
            callButton(decline, &b.declineOwner, colors::coralRed(), "phone.down.fill",
                       [&store] { store.endActiveCall(); });
            callButton(accept, &b.acceptOwner, colors::appleGreen(), "phone.fill",
                       [&store, caller] { store.acceptIncomingCall(caller, "通话中"); });
        });
        rowBanner(pill, row, 12, 16);
    }

    // One symbol and one text at the leading side, with a trailing gap taking the rest of the row.
    void symbolAndText(const QRectF& pill, SymbolName symbol, double size, const QColor& tint,
                       const Text& text, double spacing) {
        Stack row;
        row.add(StackItem::fixed(symbolSize(size)), [this, symbol, size, tint](const QRectF& r) {
            drawSymbol(p, symbol, r.center(), size, tint, FontWeight::semibold);
        });
        row.addText(p, text);
        row.gap();
        rowBanner(pill, row, spacing, 16);
    }

    void clipboard(const QRectF& pill, const Kind::Clipboard& c) {
        Stack row;
        row.add(StackItem::fixed(symbolSize(15)), [this](const QRectF& r) {
            drawSymbol(p, "doc.on.clipboard.fill", r.center(), 15, colors::indigo(), FontWeight::semibold);
        });
        addTextColumn(
            row, p,
            {{QStringLiteral("已捕获剪贴板灵感"), style(10.5, FontWeight::medium), colors::white(0.65)},
             {qs(c.preview).simplified(), style(11.5, FontWeight::semibold), colors::white(), true}},
            1);
        row.gap();
        rowBanner(pill, row, 10, 16);
    }

    void timerFinished(const QRectF& pill, const Kind::TimerFinished& tf) {
        Stack row;
        row.add(StackItem::fixed(symbolSize(19)), [this](const QRectF& r) {
            drawSymbol(p, "bell.and.waves.left.and.right.fill", r.center(), 19, colors::orange(),
                       FontWeight::semibold,
                       b.bounce.isRunning() ? b.bounce.appearance(19) : SymbolAppearance{});
        });
        addTextColumn(row, p,
                      {{QStringLiteral("计时已完成"), style(11, FontWeight::medium), colors::orange()},
                       {qs(tf.title), style(13.5, FontWeight::bold), colors::white()}},
                      1.5);
        row.gap();
        // The button exists only after applyKind has made it; its slot is its ideal size.
        if (b.okButton) {
            IslandPillButton& button = *b.okButton;
            row.add(StackItem::fixed(button.idealSize()),
                    [this, &button](const QRectF& r) { button.paint(ctx, r); });
        }
        rowBanner(pill, row, 12, 16);
    }

    // Icon, application, summary and body; while the pointer rests on it the body gives way to
    // the notification's buttons.
    void notification(const QRectF& pill, const Kind::Notification& n) {
        // Laid out by hand instead of with a Stack: the block is centred vertically in the pill's
        // content area.
        const QRectF content = Insets::symmetric(16, 10).inset(pill);
        // A 40-point icon, centred vertically on the content.
        const QRectF icon(content.left(), content.center().y() - 20, 40, 40);
        notificationViews::paintIcon(p, icon, n);
        const double x = icon.right() + 12;
        const double width = std::max(0.0, content.right() - x);

        const TextStyle appStyle = style(10.5, FontWeight::medium);
        const TextStyle summaryStyle = style(13.5, FontWeight::bold);
        const TextStyle bodyStyle = style(11.5, FontWeight::regular);
        // Buttons replace the body only while the pointer is over the island and the notification
        // has buttons.
        const bool showButtons = s.store.isHoveringIsland() && !b.actionButtons.empty();
        const bool hasBody = !plainText(n.body).empty();
        // Buttons take one 22-point row, a body takes two lines, and with neither the body takes
        // no room.
        const double bodyHeight = showButtons ? 22 : hasBody ? 2 * typography::lineHeight(bodyStyle) : 0;
        const bool hasSummary = !n.summary.empty();
        // Each line after the first adds 2 points of spacing; the app line alone is one line tall.
        const double height = typography::lineHeight(appStyle) +
                              (hasSummary ? 2 + typography::lineHeight(summaryStyle) : 0) +
                              (bodyHeight > 0 ? 2 + bodyHeight : 0);
        // Centred, but never above the content's top when the block is taller than the content.
        double y = std::max(content.top(), content.center().y() - height / 2);

        const QRectF appLine(x, y, width, typography::lineHeight(appStyle));
        double appWidth = width;
        // A critical notification draws its badge at the trailing end of the app line and shortens
        // the app title by the badge's width plus 8.
        if (n.urgency == NotificationUrgency::critical) {
            const Text badge{QStringLiteral("重要"), style(10, FontWeight::bold), colors::coralRed()};
            drawText(p, badge, appLine, Alignment::trailing);
            appWidth -= textSize(badge).width() + 8;
        }
        drawText(p, {notificationViews::appTitle(n), appStyle, colors::white(0.6), true},
                 QRectF(x, y, std::max(0.0, appWidth), appLine.height()));
        y += appLine.height() + 2;
        if (hasSummary) {
            drawText(p, {qs(n.summary).simplified(), summaryStyle, colors::white(), true},
                     QRectF(x, y, width, typography::lineHeight(summaryStyle)));
            y += typography::lineHeight(summaryStyle) + 2;
        }
        if (showButtons) {
            double left = x;
            for (const auto& button : b.actionButtons) {
                const QSizeF ideal = button->idealSize();
                // Each button is cut to the width left on the line, and the loop stops at the
                // first one under 24 points, so later buttons are dropped rather than squeezed.
                const double w = std::min(ideal.width(), x + width - left);
                if (w < 24) {
                    break;
                }
                button->paint(ctx, QRectF(left, y, w, std::min(ideal.height(), 22.0)));
                // Buttons sit 6 apart.
                left += w + 6;
            }
        } else if (hasBody) {
            // The body is limited to two lines.
            notificationViews::paintBody(p, QRectF(x, y, width, bodyHeight), n.body, bodyStyle,
                                         colors::white(0.78), 2);
        }
    }

    void mediaSneakPeek(const QRectF& pill, const MediaPlaybackSnapshot& m) {
        const QColor accent = colors::fromIsland(m.accentColor);
        const QColor second = colors::fromIsland(m.secondaryColor);
        const QRectF content = Insets::symmetric(16, 10).inset(pill);

        Stack top;
        // Fetched from the store on every paint and captured by value.
        const ArtworkImage artwork = s.store.mediaArtwork();
        top.add(StackItem::fixed({40, 40}), [this, artwork, accent, second](const QRectF& laidOut) {
            // With a morph namespace, the frame registered under this id replaces the laid-out
            // one.
            const QRectF r =
                s.morphs != nullptr ? s.morphs->frame(QStringLiteral("media.artwork"), laidOut) : laidOut;
            paintArtworkThumb(p, r, 9, artwork.get(), accent, second, 16);
        });
        addTextColumn(top, p,
                      {{qs(m.title), style(13.5, FontWeight::bold), colors::white(), true},
                       {qs(m.artist), style(11, FontWeight::regular), colors::white(0.68), true}},
                      2);
        top.gap(6);
        const AudioVisualizerView::Fields bars{.isPlaying = m.isPlaying,
                                               .primaryColor = accent,
                                               .secondaryColor = second,
                                               .barCount = 6,
                                               .maxHeight = 18,
                                               .barWidth = 2};
        // A throwaway visualizer made only to read its ideal size at the display's scale.
        const QSizeF barsSize = AudioVisualizerView(s.frames, {.barCount = 6, .maxHeight = 18, .barWidth = 2})
                                    .idealSize(ctx.displayScale);
        top.add(StackItem::fixed(barsSize), [this, bars](const QRectF& laidOut) {
            const QRectF r =
                s.morphs != nullptr ? s.morphs->frame(QStringLiteral("media.waveform"), laidOut) : laidOut;
            if (b.visualizer) {
                b.visualizer->paint(ctx, r);
            } else {
                // A still picture: the bars as they stand at this instant, with no clock left behind.
                FrameDriver still(s.store.scheduler());
                AudioVisualizerView(still, bars).paint(ctx, r);
            }
        });

        Stack bottom;
        const Text elapsed{qs(m.formattedElapsed()), style(10, FontWeight::semibold, true, true),
                           colors::white(0.68)};
        const Text remaining{qs(m.formattedRemainingNegative()), style(10, FontWeight::semibold, true, true),
                             colors::white(0.58)};
        bottom.add(StackItem::fixed({34, typography::lineHeight(elapsed.style)}),
                   [this, elapsed](const QRectF& r) { drawText(p, elapsed, r, Alignment::leading); });
        const double progress = unit(m.progress);
        // A fill item at least 8 long takes the width between the two time labels.
        bottom.add(StackItem::fill(8), [this, progress, accent, second](const QRectF& r) {
            const QRectF track(r.left(), r.center().y() - 2.25, r.width(), 4.5);
            // The fill is the track's width times the progress, at least 6: 0.3 on a 200-wide
            // track gives 60.
            const double fill = std::max(track.width() * progress, 6.0);
            drawLevelBar(
                p, track, fill,
                colors::horizontal(QRectF(track.topLeft(), QSizeF(fill, track.height())), accent, second));
        });
        bottom.add(StackItem::fixed({38, typography::lineHeight(remaining.style)}),
                   [this, remaining](const QRectF& r) { drawText(p, remaining, r, Alignment::trailing); });

        Stack column;
        const QSizeF topSize = measureRow(top.items, {.spacing = 11});
        // Both rows are captured by reference, which holds because the column is painted before
        // this method returns.
        column.add(StackItem::fixed({content.width(), topSize.height()}),
                   [&top](const QRectF& r) { top.paintRow(r, {.spacing = 11}); });
        column.add(StackItem::fixed({content.width(), std::max(8.0, typography::lineHeight(elapsed.style))}),
                   [&bottom](const QRectF& r) { bottom.paintRow(r, {.spacing = 8}); });
        // The column fills the content area with 8 points between the rows.
        column.paintColumn(content, {.spacing = 8});
    }
};

} // namespace

void IslandAlertBannersView::paint(PaintContext& ctx, const QRectF& pill) {
    State& s = *state_;
    // Nothing is drawn, and no tap region added, until an alert and its banner exist.
    if (!s.alert || !s.banner) {
        return;
    }
    QPainter& p = ctx.painter;
    if (ctx.hits != nullptr) {
        // The whole banner answers a tap, its transparent parts too; the buttons drawn later
        // lie on top of it and take their own taps.
        ctx.hits->add(
            p, pill, {.owner = this, .lifetime = s.lifetime.watch(), .onTap = [this] { handleBannerTap(); }});
    }
    // The spin, store and frames are passed by value or reference here, and now is read once for
    // the frame.
    Painter painter{{s.store, s.frames(), s.morphs, s.airPodsSpin, s.lifetime},
                    *s.banner,
                    ctx,
                    p,
                    s.store.scheduler().now().secondsSinceReference};
    const Kind& kind = s.alert->kind;
    // save and restore keep any painter state a routine changes from leaking out of the banner.
    p.save();
    // Dispatch on the payload variant; a kind with no branch here draws nothing.
    std::visit(
        [&](const auto& payload) {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, Kind::Volume>) {
                painter.volume(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::SilentRing>) {
                painter.silentRing(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::Brightness>) {
                painter.brightness(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::AudioDevice>) {
                painter.audioDevice(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::Bluetooth>) {
                painter.bluetooth(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::Battery>) {
                painter.battery(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::AppLaunch>) {
                painter.appLaunch(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::AppSwitch>) {
                painter.appSwitch(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::MediaSneakPeek>) {
                painter.mediaSneakPeek(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::AirDrop>) {
                painter.airDrop(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::FaceID>) {
                // The face-scan kind passes its own flag, while unlock always draws the recognised
                // state.
                painter.faceID(pill, payload.authenticated);
            } else if constexpr (std::is_same_v<P, Kind::ScreenUnlock>) {
                painter.faceID(pill, true);
            } else if constexpr (std::is_same_v<P, Kind::IncomingCall>) {
                painter.incomingCall(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::FocusMode>) {
                painter.symbolAndText(
                    pill, "moon.fill", 15, colors::indigo(),
                    {payload.enabled ? QStringLiteral("专注模式已开启") : QStringLiteral("专注模式已关闭"),
                     style(12.5, FontWeight::semibold), colors::white()},
                    10);
            } else if constexpr (std::is_same_v<P, Kind::Clipboard>) {
                painter.clipboard(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::Caffeinate>) {
                painter.symbolAndText(
                    pill, payload.enabled ? SymbolName("cup.and.saucer.fill") : SymbolName("moon.zzz.fill"),
                    16, payload.enabled ? colors::appleGreen() : colors::orange(),
                    {payload.enabled ? QStringLiteral("屏幕常亮保护中") : QStringLiteral("已恢复系统休眠"),
                     style(12.5, FontWeight::semibold), colors::white()},
                    10);
            } else if constexpr (std::is_same_v<P, Kind::TimerFinished>) {
                painter.timerFinished(pill, payload);
            } else if constexpr (std::is_same_v<P, Kind::Notification>) {
                painter.notification(pill, payload);
            }
        },
        kind.payload);
    p.restore();
}

} // namespace quillmere
