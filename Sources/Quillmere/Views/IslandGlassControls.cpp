/*
 * Paints the island's small controls and turns pointer input into state changes and callbacks.
 * Every control except the privacy dots registers a hit region on `context.hits` while painting,
 * when that pointer is non-null. The region's handlers call back into `tap`, `setHovering` and the
 * drag methods, which flip flags and retarget springs for scale, hover blend and bar thickness.
 * The next paint reads those animated values, usually inside a painter save, scale-about-centre
 * and restore. During a drag, the scrubber and slider show their own drag value instead of the
 * caller's value until the drag ends.
 */
#include "Quillmere/Views/IslandGlassControls.hpp"

#include "Quillmere/Views/Kit/Effects.hpp"
#include "Quillmere/Views/Kit/Layout.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"
#include "Quillmere/Views/Kit/Typography.hpp"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

namespace quillmere {

namespace {

// Clamps to 0…1 and maps NaN and both infinities to 0, so a runaway spring or a zero-width
// division never escapes the range. For example, 1.3 gives 1, -0.2 gives 0, and +infinity gives 0,
// not 1.
double unit(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// Scales everything painted next about `centre`.
void scaleAbout(QPainter& painter, QPointF centre, double scale) {
    // The order matters: translating to the centre, scaling, then translating back keeps `centre`
    // fixed. With centre (10,10) and scale 2, the point (12,10) lands on (14,10) while (10,10)
    // stays put.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
}

QRectF centredSquare(const QRectF& frame, double side) {
    return placeInLayers(frame, QSizeF(side, side));
}

// Draws every layer `symbol` currently holds, each with its own appearance, all semibold at the
// same size and colour.
void drawReplacingSymbol(QPainter& painter, const SymbolReplace& symbol, QPointF centre, double size,
                         const QColor& color) {
    for (const SymbolReplace::Layer& layer : symbol.layers()) {
        drawSymbol(painter, layer.symbol, centre, size, color, FontWeight::semibold, layer.appearance);
    }
}

} // namespace

// ---- IslandCircleButton --------------------------------------------------------------------------

IslandCircleButton::IslandCircleButton(FrameDriver& frames, Fields fields)
    : fields_(std::move(fields)), press_(frames.scheduler(), {0.11, {0.2, 0.6}, {0.26, 0.72}}),
      scale_(&frames, 1), hover_(&frames, 0), symbol_(&frames, fields_.systemName) {
    // Any change in press state retargets the scale with the spring that the press feedback
    // supplies. The lambda captures `this`, so it always calls back into this object.
    press_.onChange = [this](bool, SpringParameters spring) { retargetScale(spring); };
}

void IslandCircleButton::update(Fields fields) {
    fields_ = std::move(fields);
    // Only the symbol name is pushed into `symbol_`, which keeps its own layers. Every other field
    // is read straight from `fields_` at the next paint.
    symbol_.setSymbol(fields_.systemName);
}

void IslandCircleButton::retargetScale(SpringParameters spring) {
    // Press wins over hover: pressed gives 0.9 even while hovered, hovered alone gives 1.07, and
    // rest gives 1.
    scale_.animateTo(press_.isPressed() ? 0.9 : hovering_ ? 1.07 : 1, spring);
}

void IslandCircleButton::tap() {
    // Pressing first starts the feedback, whose onChange shrinks the scale. The action runs
    // afterwards, and only if one is set.
    press_.press();
    if (fields_.action) {
        fields_.action();
    }
}

void IslandCircleButton::setHovering(bool hovering) {
    // Repeated hover reports with the same state return early, so the springs are not restarted.
    if (hovering == hovering_) {
        return;
    }
    hovering_ = hovering;
    // One spring drives both the colour blend and the scale, so the two move together.
    const SpringParameters spring{0.24, 0.75};
    hover_.animateTo(hovering ? 1 : 0, spring);
    retargetScale(spring);
}

void IslandCircleButton::paint(PaintContext& context, const QRectF& frame) {
    QPainter& painter = context.painter;
    const QRectF box = centredSquare(frame, fields_.size);
    if (context.hits != nullptr) {
        // Registers the circle, not the square, so corner clicks miss. The lifetime watch ties the
        // region to this object.
        context.hits->add(painter, circle(box),
                          {.owner = this,
                           .lifetime = lifetime_.watch(),
                           .onTap = [this] { tap(); },
                           .onHover = [this](bool on) { setHovering(on); },
                           .tooltip = tooltip()});
    }
    const double h = unit(hover_.value());
    painter.save();
    // Everything up to `restore` is scaled about the box centre, including the symbol, so press
    // and hover grow or shrink the button in place.
    scaleAbout(painter, box.center(), scale_.value());
    if (fields_.useLiquidGlass) {
        QColor top;
        QColor bottom;
        // Tinted glass blends from resting to hovered opacities as `h` runs 0→1. At h = 0.5, top
        // is tint at 0.33 and bottom at 0.20.
        if (fields_.tintColor) {
            const QColor& tint = *fields_.tintColor;
            top = colors::mix(colors::withOpacity(tint, 0.28), colors::withOpacity(tint, 0.38), h);
            bottom = colors::mix(colors::withOpacity(tint, 0.16), colors::withOpacity(tint, 0.24), h);
        } else {
            // Untinted glass runs white from 0.14 to 0.22 on top and from 0.08 to 0.14 at the
            // bottom as hover completes.
            top = colors::white(0.14 + 0.08 * h);
            bottom = colors::white(0.08 + 0.06 * h);
        }
        fillPath(painter, circle(box), colors::diagonal(box, top, bottom));
        const QColor rim =
            fields_.tintColor ? colors::withOpacity(*fields_.tintColor, 0.5) : colors::white(0.26);
        strokeCircleBorder(painter, box, 0.9, colors::diagonal(box, rim, colors::white(0.05)));
    } else {
        // Without glass, a tinted fill ignores hover. An untinted fill goes from white 0.11 to
        // 0.18.
        const QColor flat = fields_.tintColor ? colors::withOpacity(*fields_.tintColor, 0.26)
                                              : colors::white(0.11 + 0.07 * h);
        fillPath(painter, circle(box), flat);
    }
    drawReplacingSymbol(painter, symbol_, box.center(), fields_.iconSize, fields_.foregroundColor);
    painter.restore();
}

// ---- IOSMediaTransportButton ---------------------------------------------------------------------

IOSMediaTransportButton::IOSMediaTransportButton(FrameDriver& frames, Fields fields)
    : fields_(std::move(fields)), press_(frames.scheduler(), {0.1, {0.18, 0.58}, {0.24, 0.74}}),
      scale_(&frames, 1),
      hoverCircle_(&frames, false, Transition::scaleAndFade(0.75), Transition::scaleAndFade(0.75)),
      symbol_(&frames, fields_.systemName) {
    press_.onChange = [this](bool, SpringParameters spring) { retargetScale(spring); };
}

void IOSMediaTransportButton::update(Fields fields) {
    fields_ = std::move(fields);
    symbol_.setSymbol(fields_.systemName);
}

void IOSMediaTransportButton::retargetScale(SpringParameters spring) {
    // This button presses deeper than the circle button, to 0.84 instead of 0.9.
    scale_.animateTo(press_.isPressed() ? 0.84 : hovering_ ? 1.07 : 1, spring);
}

void IOSMediaTransportButton::tap() {
    press_.press();
    if (fields_.action) {
        fields_.action();
    }
}

void IOSMediaTransportButton::setHovering(bool hovering) {
    if (hovering == hovering_) {
        return;
    }
    hovering_ = hovering;
    const SpringParameters spring{0.22, 0.76};
    // The hover circle's presence uses the scale-and-fade transitions given in the constructor.
    // The same spring then retargets the scale.
    hoverCircle_.setPresent(hovering, spring);
    retargetScale(spring);
}

void IOSMediaTransportButton::paint(PaintContext& context, const QRectF& frame) {
    QPainter& painter = context.painter;
    const QRectF box = centredSquare(frame, fields_.hitSize);
    if (context.hits != nullptr) {
        // The hit region is the whole `hitSize` square, not a circle, so the borderless button is
        // easy to hit.
        context.hits->add(painter, box,
                          {.owner = this,
                           .lifetime = lifetime_.watch(),
                           .onTap = [this] { tap(); },
                           .onHover = [this](bool on) { setHovering(on); },
                           .tooltip = tooltip()});
    }
    painter.save();
    scaleAbout(painter, box.center(), scale_.value());
    // The circle is painted only while the presence reports it visible. Its appearance is applied
    // in an inner save, so the symbol drawn after it is unaffected.
    if (hoverCircle_.isVisible()) {
        painter.save();
        hoverCircle_.appearance(box).apply(painter);
        fillPath(painter, circle(box), colors::white(0.11));
        painter.restore();
    }
    drawReplacingSymbol(painter, symbol_, box.center(), fields_.iconSize, fields_.foregroundColor);
    painter.restore();
}

// ---- IslandPillButton ----------------------------------------------------------------------------

namespace {

constexpr double pillHorizontalMargin = 10;
constexpr double pillVerticalMargin = 5.5;
constexpr double pillSpacing = 4;

TextStyle pillTitleStyle(double fontSize) {
    return {.size = fontSize, .weight = FontWeight::semibold, .rounded = true};
}

} // namespace

// A pill has no press feedback; its scale comes only from hover, through `scale()`.
IslandPillButton::IslandPillButton(FrameDriver& frames, Fields fields)
    : fields_(std::move(fields)), hover_(&frames, 0) {}

// Builds the same row that `paint` arranges: an optional fixed symbol sized from the font, then a
// shrinking title, with the pill's spacing and insets.
QSizeF IslandPillButton::idealSize() const {
    std::vector<StackItem> items;
    if (fields_.systemName) {
        items.push_back(StackItem::fixed(symbolSize(fields_.fontSize)));
    }
    items.push_back(
        StackItem::shrinking(typography::measure(fields_.title, pillTitleStyle(fields_.fontSize))));
    return measureRow(items, {.spacing = pillSpacing,
                              .insets = Insets::symmetric(pillHorizontalMargin, pillVerticalMargin)});
}

void IslandPillButton::tap() {
    if (fields_.action) {
        fields_.action();
    }
}

void IslandPillButton::setHovering(bool hovering) {
    if (hovering == hovering_) {
        return;
    }
    hovering_ = hovering;
    hover_.animateTo(hovering ? 1 : 0, {0.22, 0.76});
}

void IslandPillButton::paint(PaintContext& context, const QRectF& frame) {
    QPainter& painter = context.painter;
    const QSizeF ideal = idealSize();
    // The width is capped at the frame's width, so a narrow frame shortens the capsule and the
    // shrinking title gives way. The height always stays the ideal one.
    const QRectF box = placeInLayers(frame, QSizeF(std::min(ideal.width(), frame.width()), ideal.height()));
    const QPainterPath shape = capsule(box);
    if (context.hits != nullptr) {
        // No tooltip: a pill says what it does in its title.
        context.hits->add(painter, shape,
                          {.owner = this,
                           .lifetime = lifetime_.watch(),
                           .onTap = [this] { tap(); },
                           .onHover = [this](bool on) { setHovering(on); }});
    }
    const double h = unit(hover_.value());
    const QColor& tint = fields_.tintColor;
    painter.save();
    // `scale()` is 1 + 0.04 × hover, so a fully hovered pill reaches 1.04.
    scaleAbout(painter, box.center(), scale());

    QColor top;
    QColor bottom;
    // A selected pill shows its tint and ignores hover. An unselected one runs white from 0.12 to
    // 0.18 on top and from 0.07 to 0.12 at the bottom.
    if (fields_.isSelected) {
        top = colors::withOpacity(tint, 0.42);
        bottom = colors::withOpacity(tint, 0.24);
    } else {
        top = colors::white(0.12 + 0.06 * h);
        bottom = colors::white(0.07 + 0.05 * h);
    }
    fillPath(painter, shape, colors::diagonal(box, top, bottom));
    const QColor rim = fields_.isSelected ? colors::withOpacity(tint, 0.55) : colors::white(0.24);
    strokeCapsuleBorder(painter, box, 0.85, colors::diagonal(box, rim, colors::white(0.04)));

    const QColor content = fields_.isSelected ? colors::white() : colors::white(0.88);
    const TextStyle style = pillTitleStyle(fields_.fontSize);
    std::vector<StackItem> items;
    if (fields_.systemName) {
        items.push_back(StackItem::fixed(symbolSize(fields_.fontSize)));
    }
    items.push_back(StackItem::shrinking(typography::measure(fields_.title, style)));
    // The items match `idealSize`, so `rects.front()` is the symbol when there is one and
    // `rects.back()` is always the title. Without a symbol, both name the same rect.
    const auto rects = arrangeRow(
        box, items,
        {.spacing = pillSpacing, .insets = Insets::symmetric(pillHorizontalMargin, pillVerticalMargin)});
    if (fields_.systemName) {
        drawSymbol(painter, *fields_.systemName, rects.front(), fields_.fontSize, content,
                   FontWeight::semibold);
    }
    typography::draw(painter, fields_.title, style, rects.back(), content);
    painter.restore();
}

// ---- InteractiveProgressScrubber ----------------------------------------------------------------

namespace {

TextStyle scrubberTimeStyle() {
    return {.size = 10.5, .weight = FontWeight::medium, .rounded = true, .monospacedDigits = true};
}

TextStyle scrubberBadgeStyle() {
    return {.size = 10, .weight = FontWeight::heavy, .rounded = true, .tracking = 0.6};
}

} // namespace

InteractiveProgressScrubber::InteractiveProgressScrubber(FrameDriver& frames, Fields fields)
    : fields_(std::move(fields)), active_(&frames, 0) {}

double InteractiveProgressScrubber::height() const {
    // The bar area of 12, then 4 of spacing, then one line of time text.
    return barAreaHeight + spacing + typography::lineHeight(scrubberTimeStyle());
}

double InteractiveProgressScrubber::fraction(double x, double width) {
    // For x = 30 and width = 120 the result is 0.25. For x = -5 it clamps to 0. Below one point of
    // width, x is used as is and then clamped.
    const double raw = width >= 1 ? x / width : x;
    return unit(raw);
}

double InteractiveProgressScrubber::shownFraction() const {
    // The drag's fraction overrides the caller's progress while set, so the fill follows the
    // finger before `onSeek` comes back as a new progress.
    return unit(dragProgress_.value_or(fields_.progress));
}

void InteractiveProgressScrubber::dragChanged(double x, double width) {
    // A drag switches the look at once; only hover eases it.
    interacting_ = true;
    active_.setImmediately(1);
    const double f = fraction(x, width);
    // The override is kept and `onSeek` is called on every move, not just at release.
    dragProgress_ = f;
    if (fields_.onSeek) {
        fields_.onSeek(f);
    }
}

void InteractiveProgressScrubber::dragEnded(double x, double width) {
    // Clearing the override returns the fill to `fields_.progress`. The look snaps to the hover
    // state, and the final position is still reported once more.
    dragProgress_.reset();
    interacting_ = false;
    active_.setImmediately(hovering_ ? 1 : 0);
    const double f = fraction(x, width);
    if (fields_.onSeek) {
        fields_.onSeek(f);
    }
}

void InteractiveProgressScrubber::setHovering(bool hovering) {
    if (hovering == hovering_) {
        return;
    }
    hovering_ = hovering;
    // While a drag is under way the target stays 1, so leaving the bar mid-drag doesn't thin it.
    active_.animateTo(interacting_ || hovering_ ? 1 : 0, {0.24, 0.78});
}

void InteractiveProgressScrubber::paint(PaintContext& context, const QRectF& frame) {
    QPainter& painter = context.painter;
    const double width = frame.width();
    // Only the top 12 points of the frame take input; the time labels below do not.
    const QRectF bar(frame.left(), frame.top(), width, barAreaHeight);
    if (context.hits != nullptr) {
        // The bar's left edge and width are captured at paint time, so drags convert against this
        // frame's geometry.
        context.hits->add(
            painter, bar,
            {.owner = this,
             .lifetime = lifetime_.watch(),
             .onHover = [this](bool on) { setHovering(on); },
             // The drag is measured from the bar's own leading edge.
             .onDragChanged = [this, left = bar.left(),
                               width](QPointF p) { dragChanged(p.x() - left, width); },
             .onDragEnded = [this, left = bar.left(), width](QPointF p) { dragEnded(p.x() - left, width); }});
    }

    const double a = unit(active_.value());
    const double t = thickness();
    // The track is centred vertically in the bar area and grows from 5 to 9 thick as `active_`
    // goes 0→1.
    const QRectF track(bar.left(), bar.center().y() - t / 2, width, t);
    fillPath(painter, capsule(track), colors::white(0.18));
    // At 0 the fill is a round dot as wide as the bar is thick.
    const QRectF fill(bar.left(), track.top(), std::max(t, width * shownFraction()), t);
    // A gradient from the primary to the secondary colour, each blended toward white by the active
    // amount.
    fillPath(painter, capsule(fill),
             colors::horizontal(fill, colors::mix(fields_.primaryColor, colors::white(), a),
                                colors::mix(fields_.secondaryColor, colors::white(), a)));

    const TextStyle timeStyle = scrubberTimeStyle();
    const TextStyle badgeStyle = scrubberBadgeStyle();
    // A badge that is present but empty is treated as absent, so no empty gap is laid out.
    const bool hasBadge = fields_.qualityBadge.has_value() && !fields_.qualityBadge->isEmpty();
    // The row is elapsed, spacer, optionally badge and spacer, then remaining. That is why
    // `rects[2]` is read only when `hasBadge` is set, and why remaining is always `rects.back()`.
    std::vector<StackItem> items{StackItem::shrinking(typography::measure(fields_.elapsedText, timeStyle)),
                                 StackItem::spacer()};
    if (hasBadge) {
        items.push_back(StackItem::shrinking(typography::measure(*fields_.qualityBadge, badgeStyle)));
        items.push_back(StackItem::spacer());
    }
    items.push_back(StackItem::shrinking(typography::measure(fields_.remainingText, timeStyle)));
    const QRectF labels(frame.left(), bar.bottom() + spacing, width, typography::lineHeight(timeStyle));
    const auto rects = arrangeRow(labels, items);
    // Only a drag brightens the times; hover alone leaves them at 0.58.
    const QColor timeColor = interacting_ ? colors::white(0.94) : colors::white(0.58);
    typography::draw(painter, fields_.elapsedText, timeStyle, rects.front(), timeColor);
    if (hasBadge) {
        typography::draw(painter, *fields_.qualityBadge, badgeStyle, rects[2], colors::white(0.46));
    }
    typography::draw(painter, fields_.remainingText, timeStyle, rects.back(), timeColor, Alignment::trailing);
}

// ---- PrivacyDotsBadge ----------------------------------------------------------------------------

namespace {

QColor cameraGreen(double opacity = 1) {
    return colors::rgb(0.19, 0.82, 0.35, opacity);
}
QColor microphoneOrange(double opacity = 1) {
    return colors::rgb(1.0, 0.58, 0.0, opacity);
}

} // namespace

// ---- IslandSlider -------------------------------------------------------------------------------

double IslandSlider::valueAt(double x, double width) {
    const double travel = width - knobDiameter;
    // The negated test also catches NaN. A slider no wider than the knob plus one point falls back
    // to x / width, or to 0 for a non-positive width.
    if (!(travel >= 1)) {
        return unit(width > 0 ? x / width : 0);
    }
    // With width 114, travel is 100. So x = 57 gives (57 - 7) / 100 = 0.5, and x = 3 clamps to 0.
    return unit((x - knobDiameter / 2) / travel);
}

double IslandSlider::shownValue() const {
    return unit(dragValue_.value_or(fields_.value));
}

void IslandSlider::report(double value) {
    // The same position twice is no change: a still finger writes nothing more.
    if (dragValue_ && *dragValue_ == value) {
        return;
    }
    // The value is recorded before `onChange` runs, so `shownValue` already shows it during the
    // callback.
    dragValue_ = value;
    if (fields_.onChange) {
        fields_.onChange(value);
    }
}

void IslandSlider::dragChanged(double x, double width) {
    // The value is computed from the pointer, not from the knob's current position, so the knob
    // jumps to the finger.
    dragging_ = true;
    report(valueAt(x, width));
}

void IslandSlider::dragEnded(double x, double width) {
    // The final report comes first; if the release is at the last reported value, `report` skips
    // it. Only then is the override cleared, returning the display to `fields_.value`.
    report(valueAt(x, width));
    dragging_ = false;
    dragValue_.reset();
}

void IslandSlider::paint(PaintContext& context, const QRectF& frame) {
    QPainter& painter = context.painter;
    // An 18-point strip centred vertically on the frame, taking its full width.
    const QRectF box(frame.left(), frame.center().y() - height / 2, frame.width(), height);
    if (context.hits != nullptr) {
        // Only drag handlers are registered; there is no tap or hover handler.
        context.hits->add(painter, box,
                          {.owner = this,
                           .lifetime = lifetime_.watch(),
                           .onDragChanged = [this, left = box.left(), width = box.width()](
                                                QPointF p) { dragChanged(p.x() - left, width); },
                           .onDragEnded = [this, left = box.left(), width = box.width()](
                                              QPointF p) { dragEnded(p.x() - left, width); }});
    }
    const double radius = knobDiameter / 2;
    const double travel = std::max(0.0, box.width() - knobDiameter);
    // With width 114 and value 0.5, the knob centre sits at left + 7 + 50.
    const double knobX = box.left() + radius + travel * shownValue();
    // The track is inset by half the radius at each end, 3.5 points, so its rounded ends tuck
    // under the knob at 0 and at 1.
    const QRectF track(box.left() + radius / 2, box.center().y() - trackThickness / 2,
                       std::max(0.0, box.width() - radius), trackThickness);
    fillPath(painter, capsule(track), colors::white(0.18));
    // The fill runs from the track start to the knob centre, at least `trackThickness` long, so a
    // value of 0 still shows a dot.
    const QRectF filled(track.left(), track.top(), std::max(trackThickness, knobX - track.left()),
                        trackThickness);
    fillPath(painter, capsule(filled), fields_.tintColor);
    const QRectF knob(knobX - radius, box.center().y() - radius, knobDiameter, knobDiameter);
    // The shadow is drawn before the white fill, so it shows only around the knob.
    drawShadow(painter, circle(knob), {colors::black(0.3), 2, QPointF(0, 1)});
    fillPath(painter, circle(knob), colors::white());
}

QSizeF PrivacyDotsBadge::idealSize() const {
    // Two dots give 2 × 6.5 + 4 = 17 wide; one gives 6.5.
    const int count = (privacy.isCameraActive ? 1 : 0) + (privacy.isMicrophoneActive ? 1 : 0);
    if (count == 0) {
        return {0, 0};
    }
    return {count * diameter + (count - 1) * spacing, diameter};
}

void PrivacyDotsBadge::paint(PaintContext& context, const QRectF& frame) const {
    std::vector<std::pair<QColor, QColor>> dots; // fill, glow
    if (privacy.isCameraActive) {
        dots.emplace_back(cameraGreen(), cameraGreen(0.8));
    }
    if (privacy.isMicrophoneActive) {
        dots.emplace_back(microphoneOrange(), microphoneOrange(0.8));
    }
    // One fixed 6.5-point square per active dot, laid out in the same order as `dots`: camera
    // first.
    const std::vector<StackItem> items(dots.size(), StackItem::fixed({diameter, diameter}));
    const auto rects = arrangeRow(frame, items, {.spacing = spacing});
    // Glows first, so neither dot is dimmed by its neighbour's.
    for (std::size_t i = 0; i < dots.size(); ++i) {
        // Each glow is the dot's colour at 0.8 opacity with no offset.
        drawShadow(context.painter, circle(rects[i]), {dots[i].second, 3, {}});
    }
    for (std::size_t i = 0; i < dots.size(); ++i) {
        fillPath(context.painter, circle(rects[i]), dots[i].first);
    }
}

} // namespace quillmere
