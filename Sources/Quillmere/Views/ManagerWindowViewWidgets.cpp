/*
 * Builds the small widgets and helpers that the manager window's settings pages are made of. The
 * text and colour helpers take fonts from the typography kit and derive tints from the widget's
 * palette text colour at fixed opacities. Binding ties controls to the IslandStore settings: each
 * control registers a refresher that runs once at once and again on every refresh(), and every
 * write replaces the whole settings value. The painted widgets (switch, chip, pill, cards, key
 * cap, dot, symbol) size themselves from the same constants they paint with, so sizeHint and
 * paintEvent must change together. ContinuousSlider maps a double range onto integer slider
 * positions.
 */
#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"
#include "Quillmere/Views/ManagerWindowViewParts.hpp"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace quillmere::manager {

// Passing the size explicitly means the view need not end in a terminator and may hold any UTF-8
// bytes up to its length.
QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString fixed(double value, int decimals) {
    // QString::number always writes the POSIX form.
    return QString::number(value, 'f', decimals);
}

// std::llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
long long rounded(double value) {
    return std::llround(value);
}

// The TextStyle's third field is always false here; only size, weight and the digits flag come
// from the caller.
QFont font(double size, FontWeight weight, bool digits) {
    return typography::font(TextStyle{size, weight, false, digits});
}

// Full text colour scaled by opacity; the two helpers below scale the same colour further.
QColor primary(const QWidget& widget, double opacity) {
    return colors::withOpacity(widget.palette().color(QPalette::WindowText), opacity);
}

QColor secondary(const QWidget& widget, double opacity) {
    // Secondary is 55% of the text colour's strength, so secondary(w, 0.5) gives 0.275.
    return colors::withOpacity(widget.palette().color(QPalette::WindowText), 0.55 * opacity);
}

QColor quaternary(const QWidget& widget, double opacity) {
    // Quaternary is 10% of the text colour's strength: the switch's quaternary(w, 2.2) gives 0.22.
    return colors::withOpacity(widget.palette().color(QPalette::WindowText), 0.1 * opacity);
}

QLabel* label(const QString& content, double size, FontWeight weight, bool isSecondary) {
    auto* result = new QLabel(content);
    result->setFont(font(size, weight));
    // A secondary label gets its own palette with WindowText replaced by the dimmed colour, taken
    // from the new label's palette at creation.
    if (isSecondary) {
        QPalette palette = result->palette();
        palette.setColor(QPalette::WindowText, secondary(*result));
        result->setPalette(palette);
    }
    return result;
}

QLabel* valueLabel(double minimumWidth) {
    // The font is set again with the digits flag on, replacing the one label() gave.
    QLabel* result = label({}, 13, FontWeight::regular, true);
    result->setFont(font(13, FontWeight::regular, true));
    result->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Zero or a negative width leaves the minimum width unset; a fractional width is truncated, so
    // 52.7 becomes 52.
    if (minimumWidth > 0) {
        result->setMinimumWidth(static_cast<int>(minimumWidth));
    }
    return result;
}

// The refresher runs immediately, so the control shows the stored settings as soon as it is bound,
// and is then kept for each later refresh().
void Binding::onRefresh(std::function<void()> refresh) {
    refresh();
    refreshers_.push_back(std::move(refresh));
}

void Binding::refresh() const {
    // Refreshers run in the order they were registered.
    for (const auto& refresh : refreshers_) {
        refresh();
    }
}

// Read, modify, write of the whole settings value: a change to one field stores every field as the
// copy holds it.
void Binding::write(const std::function<void(IslandSettings&)>& change) const {
    IslandSettings settings = store_.settings();
    change(settings);
    store_.setSettings(settings);
}

// The binding is captured by reference, so it must outlive the toggle. field points at one bool
// member of IslandSettings, read and written through .*.
SwitchBox* boundToggle(Binding& binding, const QString& content, bool IslandSettings::*field,
                       const char* name) {
    auto* toggle = new SwitchBox(content);
    toggle->setObjectName(QString::fromLatin1(name));
    // The toggle is the connection's context, so the connection ends when the toggle is destroyed.
    QObject::connect(toggle, &QCheckBox::toggled, toggle, [&binding, field](bool on) {
        binding.write([&](IslandSettings& settings) { settings.*field = on; });
    });
    binding.onRefresh([&binding, toggle, field] {
        // Signals are blocked while the stored value is shown, so setChecked does not emit toggled
        // and write the same value back to the store.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(binding.store().settings().*field);
    });
    return toggle;
}

// The groups stack top to bottom inside a frameless scroll area; the caller owns the returned
// scroll area, which owns the content.
QWidget* makeFormPage(const std::vector<QWidget*>& groups) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(14);
    for (QWidget* group : groups) {
        column->addWidget(group);
    }
    // The trailing stretch keeps the groups at the top when the page is taller than they are.
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    // With a resizable widget the content takes the scroll area's width and only scrolls
    // vertically when it is taller.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

// ---- switch ------------------------------------------------------------------------------------

namespace {
// Shared by sizeHint and paintEvent; changing one size moves both the layout and the drawing.
constexpr double trackWidth = 34;
constexpr double trackHeight = 20;
constexpr double switchGap = 8;
} // namespace

SwitchBox::SwitchBox(const QString& content, QWidget* parent) : QCheckBox(content, parent) {
    setCursor(Qt::PointingHandCursor);
}

QSize SwitchBox::sizeHint() const {
    const QFontMetrics metrics(font());
    // With text 100 px wide the hint is 100 + 8 + 34 + 2 = 144 px; empty text drops the gap as
    // well, giving 36.
    const int textWidth =
        text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + static_cast<int>(switchGap);
    return QSize(textWidth + static_cast<int>(trackWidth) + 2,
                 std::max(static_cast<int>(trackHeight) + 4, metrics.height() + 4));
}

bool SwitchBox::hitButton(const QPoint& pos) const {
    // Any point inside the widget counts as a press, so clicking the label toggles the switch too.
    return rect().contains(pos);
}

void SwitchBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The label leads and the switch trails, as settings forms place them.
    const QRectF track(width() - trackWidth - 1, (height() - trackHeight) / 2, trackWidth, trackHeight);
    // Example: a 200 px wide widget puts the track from x 165 to 199, one pixel in from the right
    // edge.
    const bool on = isChecked();
    const QColor fill = on ? colors::cyan() : quaternary(*this, 2.2);
    painter.setPen(Qt::NoPen);
    // A disabled switch draws its track at half the opacity of its colour.
    painter.setBrush(isEnabled() ? fill : colors::withOpacity(fill, 0.5));
    painter.drawRoundedRect(track, trackHeight / 2, trackHeight / 2);
    // The knob is 16 px, inset 2 px from the track; on, it sits against the right end, off against
    // the left.
    const double knob = trackHeight - 4;
    const QRectF knobRect(on ? track.right() - knob - 2 : track.left() + 2, track.top() + 2, knob, knob);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(colors::black(0.12), 0.5));
    painter.drawEllipse(knobRect);
    if (!text().isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        // The label fills the width left of the track less the 8 px gap, vertically centred.
        painter.drawText(QRectF(0, 0, track.left() - switchGap, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }
    // The focus ring is drawn 1.5 px outside the track, with a radius grown by the same amount to
    // stay concentric.
    if (hasFocus()) {
        painter.setPen(QPen(colors::withOpacity(palette().color(QPalette::Highlight), 0.8), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), trackHeight / 2 + 1.5,
                                trackHeight / 2 + 1.5);
    }
}

// ---- slider ------------------------------------------------------------------------------------

ContinuousSlider::ContinuousSlider(double minimum, double maximum, int steps, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum), steps_(steps) {
    // Positions run from 0 to steps; with 5400 steps an arrow key moves 54 positions and a page
    // 540, never less than 1.
    setRange(0, steps);
    setSingleStep(std::max(1, steps / 100));
    setPageStep(std::max(1, steps / 10));
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, colors::cyan());
    setPalette(tinted);
}

double ContinuousSlider::valueF() const {
    // Exact at every position whose value has few decimals: 60 + 2205 × 540 / 5400 is 280.5.
    return minimum_ + static_cast<double>(value()) * (maximum_ - minimum_) / steps_;
}

int ContinuousSlider::positionOf(double value) const {
    const double fraction = (value - minimum_) / (maximum_ - minimum_);
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * steps_));
}

void ContinuousSlider::setValueF(double value) {
    // Unlike showValue, this emits valueChanged when the position changes.
    setValue(positionOf(value));
}

void ContinuousSlider::showValue(double value) {
    // While the user holds the handle, a stored value equal to what was written leaves it be.
    if (positionOf(value) == this->value()) {
        return;
    }
    // Signals are blocked so showing a stored value does not emit valueChanged and write it back.
    const QSignalBlocker blocker(this);
    setValue(positionOf(value));
}

// ---- chip --------------------------------------------------------------------------------------

namespace {
// Shared by sizeHint and paintEvent, so the measured text matches the drawn text.
const TextStyle chipText{11.5, FontWeight::semibold};
}

CapsuleChip::CapsuleChip(const QString& content, QColor tint, QWidget* parent)
    : QAbstractButton(parent), tint_(tint) {
    setText(content);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CapsuleChip::sizeHint() const {
    // 10 px of padding on each side (the 20) and 11 px of height above the line match the 10 px
    // inset used when painting.
    const QSizeF size = typography::measure(text(), chipText);
    return QSize(static_cast<int>(std::ceil(size.width() + 20)),
                 static_cast<int>(std::ceil(typography::lineHeight(chipText) + 11)));
}

void CapsuleChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px border on whole pixels so it stays sharp.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsule.height() / 2;
    // Pressed chips fill at 24% of the tint, others at 14%; a focused chip's border rises from 28%
    // to 70%.
    painter.setBrush(colors::withOpacity(tint_, isDown() ? 0.24 : 0.14));
    painter.setPen(QPen(colors::withOpacity(tint_, hasFocus() ? 0.7 : 0.28), 1));
    painter.drawRoundedRect(capsule, radius, radius);
    typography::draw(painter, text(), chipText, QRectF(rect()).adjusted(10, 0, -10, 0),
                     palette().color(QPalette::WindowText), Alignment::center);
}

// ---- sideways scroll area --------------------------------------------------------------------

SidewaysScrollArea::SidewaysScrollArea(QWidget* parent) : QScrollArea(parent) {
    // Both bars are hidden; the content moves only by the wheel and by focus.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Once filtered, a child that takes keyboard focus is scrolled into view by eventFilter.
void SidewaysScrollArea::watchFocus(QWidget* child) {
    child->installEventFilter(this);
}

void SidewaysScrollArea::wheelEvent(QWheelEvent* event) {
    // The bar's range is empty when the content fits, which is when minimum and maximum coincide.
    QScrollBar* bar = horizontalScrollBar();
    if (bar->maximum() <= bar->minimum()) {
        // Nothing to scroll: the page around it takes the turn.
        event->ignore();
        return;
    }
    // The sideways bar takes either axis, whichever turned more.
    QCoreApplication::sendEvent(bar, event);
}

bool SidewaysScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // Only FocusIn acts, with no margins; every event still goes on to the base class, so none is
    // consumed here.
    if (event->type() == QEvent::FocusIn) {
        if (auto* child = qobject_cast<QWidget*>(watched)) {
            ensureWidgetVisible(child, 0, 0);
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

// ---- status pill -------------------------------------------------------------------------------

namespace {
// Shared by sizeHint and paintEvent, so the measured text matches the drawn text.
const TextStyle pillText{10.5, FontWeight::semibold};
}

void StatusPill::show(const QString& content, bool isEnabled) {
    // An unchanged pill skips relayout and repaint.
    if (content == text_ && isEnabled == isEnabled_) {
        return;
    }
    text_ = content;
    isEnabled_ = isEnabled;
    setAccessibleName(content);
    // The width depends on the text, so the layout must ask for a new size hint.
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const {
    // Left padding 8, dot 6.5, gap 5, text, right padding 8: text 40 px wide gives 67.5, rounded
    // up to 68.
    return QSize(static_cast<int>(std::ceil(8 + 6.5 + 5 + typography::measure(text_, pillText).width() + 8)),
                 static_cast<int>(std::ceil(typography::lineHeight(pillText) + 6)));
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Enabled pills are green; others take the dimmed text colour, used for the tinted background
    // and the dot alike.
    const QColor tint = isEnabled_ ? colors::green() : secondary(*this);
    const QRectF capsule(0, 0, width(), height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors::withOpacity(tint, 0.14));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setBrush(tint);
    painter.drawEllipse(QRectF(8, (height() - 6.5) / 2, 6.5, 6.5));
    // The text starts after padding, dot and gap (19.5 px) and takes the remaining width.
    typography::draw(painter, text_, pillText, QRectF(8 + 6.5 + 5, 0, width() - 19.5, height()),
                     palette().color(QPalette::WindowText));
}

// ---- header icon -------------------------------------------------------------------------------

HeaderIcon::HeaderIcon(QWidget* parent) : QWidget(parent) {
    // The fixed 40 px square matches the box drawn in paintEvent.
    setFixedSize(40, 40);
}

void HeaderIcon::setEnabledLook(bool enabled) {
    // Repaints only when the look actually changes.
    if (enabled != enabled_) {
        enabled_ = enabled;
        update();
    }
}

void HeaderIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 40, 40);
    painter.setPen(Qt::NoPen);
    // Enabled shows a cyan to blue diagonal gradient, otherwise two greys.
    painter.setBrush(enabled_ ? colors::diagonal(box, colors::cyan(0.9), colors::blue(0.95))
                              : colors::diagonal(box, colors::gray(0.45), colors::gray(0.3)));
    painter.drawRoundedRect(box, 10, 10);
    drawSymbol(painter, "capsule.inset.filled", box, 18, Qt::white, FontWeight::semibold);
}

// ---- cards -------------------------------------------------------------------------------------

CardFrame::CardFrame(double radius, double fillOpacity, double strokeOpacity, QWidget* parent)
    : QWidget(parent), radius_(radius), fillOpacity_(fillOpacity), strokeOpacity_(strokeOpacity) {}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The glass look draws its own fill and rim and returns early, so fillOpacity_ and
    // strokeOpacity_ play no part in it.
    if (glass_) {
        // Regular glass: the window showing through a frosted layer, lit along its top rim.
        const QColor base = palette().color(QPalette::Base);
        painter.setPen(Qt::NoPen);
        // The frosted fill fades from 85% to 60% of the Base colour down the card.
        painter.setBrush(
            colors::vertical(card, colors::withOpacity(base, 0.85), colors::withOpacity(base, 0.6)));
        painter.drawRoundedRect(card, radius_, radius_);
        painter.setBrush(Qt::NoBrush);
        // The rim is a vertical gradient from bright white at the top to a faint text colour at
        // the bottom.
        painter.setPen(QPen(colors::vertical(card, colors::white(0.7), primary(*this, 0.1)), 1));
        painter.drawRoundedRect(card, radius_, radius_);
        return;
    }
    // A stroke opacity of zero or less draws no border at all.
    painter.setPen(strokeOpacity_ > 0 ? QPen(primary(*this, strokeOpacity_), 1) : Qt::NoPen);
    // The fill goes through quaternary, so fillOpacity 1 gives 10% of the text colour.
    painter.setBrush(quaternary(*this, fillOpacity_));
    painter.drawRoundedRect(card, radius_, radius_);
}

// ---- key cap -----------------------------------------------------------------------------------

namespace {
// Monospaced: the symbols of the shortcuts line up from row to row.
QFont keyCapFont() {
    QFont mono = font(11.5, FontWeight::bold);
    mono.setStyleHint(QFont::Monospace);
    // The families are tried in order, with the generic monospace family last; the style hint
    // guides the match when neither is found.
    mono.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("monospace")});
    return mono;
}
} // namespace

// Unchecked buttons paint normally; a checked one is drawn by the style with its button colours
// swapped for the highlight pair, so the chosen segment stands out while keeping the style's
// shape.
void SegmentButton::paintEvent(QPaintEvent* event) {
    if (!isChecked()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The disabled group's highlight is used when disabled, so a checked, disabled segment still
    // looks disabled.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    option.palette.setColor(QPalette::Button, palette().color(group, QPalette::Highlight));
    option.palette.setColor(QPalette::ButtonText, palette().color(group, QPalette::HighlightedText));
    painter.drawControl(QStyle::CE_PushButton, option);
}

KeyCap::KeyCap(const QString& content, QWidget* parent) : QWidget(parent), text_(content) {
    // The key text becomes the accessible name, since the widget paints its text instead of
    // showing a label.
    setAccessibleName(content);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyCap::sizeHint() const {
    // Measured with the key cap font, not the widget's font, to match paintEvent: 9 px padding
    // each side and 3 px above and below.
    const QFontMetricsF metrics(keyCapFont());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 18)),
                 static_cast<int>(std::ceil(metrics.height() + 6)));
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(quaternary(*this));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    painter.setFont(keyCapFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, text_);
}

// ---- elided label -----------------------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
    // Ignored horizontally lets layouts make it narrower than its text; paintEvent then elides.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& content) {
    if (content != text_) {
        text_ = content;
        // The tooltip and accessible name keep the full text even when the painted text is cut
        // short.
        setToolTip(content);
        setAccessibleName(content);
        update();
    }
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // The hint asks for the full text width, which the Ignored policy lets the layout override.
    return QSize(metrics.horizontalAdvance(text_), metrics.height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text_, Qt::ElideRight, width()));
}

// ---- dot and symbol ----------------------------------------------------------------------------

Dot::Dot(double diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    // The widget is the diameter rounded up: 7.5 gives an 8 by 8 widget with the circle 0.25 px in
    // from each edge.
    setFixedSize(static_cast<int>(std::ceil(diameter)), static_cast<int>(std::ceil(diameter)));
}

void Dot::setColor(const QColor& color) {
    // Repaints only when the colour actually changes.
    if (color != color_) {
        color_ = color;
        update();
    }
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF((width() - diameter_) / 2, (height() - diameter_) / 2, diameter_, diameter_));
}

SymbolWidget::SymbolWidget(std::string_view name, double pointSize, QColor color, FontWeight weight,
                           QWidget* parent)
    : QWidget(parent), name_(name), pointSize_(pointSize), color_(color), weight_(weight) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolWidget::setSymbol(std::string_view name) {
    // The view is compared with the stored string, and copied only when it differs.
    if (name != name_) {
        name_ = std::string(name);
        update();
    }
}

QSize SymbolWidget::sizeHint() const {
    // Size follows the symbol's point size, rounded up to whole pixels.
    const QSizeF size = symbolSize(pointSize_);
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

void SymbolWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, SymbolName::fromData(name_), QRectF(rect()), pointSize_, color_, weight_);
}

} // namespace quillmere::manager
