#pragma once

#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/FrameDriver.hpp"
#include "Quillmere/Views/Kit/HitRegions.hpp"
#include "Quillmere/Views/Kit/PaintContext.hpp"
#include "Quillmere/Views/Kit/PressFeedback.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"
#include "Quillmere/Views/Kit/SymbolEffects.hpp"
#include "Quillmere/Views/Kit/Transitions.hpp"
#include "QuillmereCore/IslandModels.hpp"

#include <QColor>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

// The small controls the island's pages and banners are built from. Each is made once by its
// caller, given fresh fields on every redraw (update), and painted into a frame; it keeps only
// its own hover, press and drag flags and their animations, and everything it does goes out
// through the callbacks in its fields. Pointer input arrives through the hit regions it
// registers while painting, or directly through tap(), setHovering() and the drag calls.

namespace quillmere {

// A round icon button in the island's glass style.
class IslandCircleButton {
public:
    struct Fields {
        SymbolName systemName{};
        double size = 34;
        double iconSize = 14;
        QColor foregroundColor = colors::white();
        std::optional<QColor> tintColor{};
        bool useLiquidGlass = true;
        std::optional<QString> helpText{};
        std::function<void()> action{};
    };

    IslandCircleButton(FrameDriver& frames, Fields fields);
    void update(Fields fields);
    const Fields& fields() const { return fields_; }

    QSizeF idealSize() const { return {fields_.size, fields_.size}; }
    // Draws the button centred in `frame` and registers its circle.
    void paint(PaintContext& context, const QRectF& frame);

    void tap();
    void setHovering(bool hovering);
    bool isHovering() const { return hovering_; }
    bool isPressed() const { return press_.isPressed(); }
    double scale() const { return scale_.value(); }
    // Always installed: the empty text when there is no help.
    QString tooltip() const { return fields_.helpText.value_or(QString()); }

private:
    void retargetScale(SpringParameters spring);

    Fields fields_;
    bool hovering_ = false;
    PressFeedback press_;
    AnimatedValue scale_;
    AnimatedValue hover_; // 0 … 1, the fills' blend towards their hovered colours
    SymbolReplace symbol_;
    Lifetime lifetime_;
};

// A borderless media transport button (previous, play/pause, next).
class IOSMediaTransportButton {
public:
    struct Fields {
        SymbolName systemName{};
        double iconSize = 21;
        double hitSize = 42;
        QColor foregroundColor{};
        std::optional<QString> helpText{};
        std::function<void()> action{};
    };

    IOSMediaTransportButton(FrameDriver& frames, Fields fields);
    void update(Fields fields);
    const Fields& fields() const { return fields_; }

    QSizeF idealSize() const { return {fields_.hitSize, fields_.hitSize}; }
    void paint(PaintContext& context, const QRectF& frame);

    void tap();
    void setHovering(bool hovering);
    bool isHovering() const { return hovering_; }
    bool isPressed() const { return press_.isPressed(); }
    double scale() const { return scale_.value(); }
    QString tooltip() const { return fields_.helpText.value_or(QString()); }

private:
    void retargetScale(SpringParameters spring);

    Fields fields_;
    bool hovering_ = false;
    PressFeedback press_;
    AnimatedValue scale_;
    Presence hoverCircle_;
    SymbolReplace symbol_;
    Lifetime lifetime_;
};

// A capsule with an optional symbol and a title: a tab, a toggle or a command chip.
class IslandPillButton {
public:
    struct Fields {
        QString title{};
        std::optional<SymbolName> systemName{};
        bool isSelected = false;
        QColor tintColor = colors::cyan();
        double fontSize = 11;
        std::function<void()> action{};
    };

    IslandPillButton(FrameDriver& frames, Fields fields);
    void update(Fields fields) { fields_ = std::move(fields); }
    const Fields& fields() const { return fields_; }

    // The capsule around its content at full length; a narrower frame elides the title.
    QSizeF idealSize() const;
    void paint(PaintContext& context, const QRectF& frame);

    void tap();
    void setHovering(bool hovering);
    bool isHovering() const { return hovering_; }
    double scale() const { return 1 + 0.04 * hover_.value(); }

private:
    Fields fields_;
    bool hovering_ = false;
    AnimatedValue hover_;
    Lifetime lifetime_;
};

// The media page's seek bar: a draggable capsule over elapsed and remaining time.
class InteractiveProgressScrubber {
public:
    struct Fields {
        double progress = 0;
        QColor primaryColor{};
        QColor secondaryColor{};
        QString elapsedText{};
        QString remainingText{};
        std::optional<QString> qualityBadge{};
        std::function<void(double)> onSeek{};
    };

    static constexpr double barAreaHeight = 12;
    static constexpr double spacing = 4;

    InteractiveProgressScrubber(FrameDriver& frames, Fields fields);
    void update(Fields fields) { fields_ = std::move(fields); }
    const Fields& fields() const { return fields_; }

    // It takes the whole width it is offered; this is its height.
    double height() const;
    void paint(PaintContext& context, const QRectF& frame);

    // A drag in the bar area's own coordinates; `width` is the bar area's width.
    void dragChanged(double x, double width);
    void dragEnded(double x, double width);
    void setHovering(bool hovering);

    bool isInteracting() const { return interacting_; }
    bool isHovering() const { return hovering_; }
    std::optional<double> dragProgress() const { return dragProgress_; }
    // The fill's fraction: the drag's while dragging, else the caller's progress; 0…1.
    double shownFraction() const;
    // 9 when active (dragging or hovered), 5 otherwise, sprung in between on hover.
    double thickness() const { return 5 + 4 * active_.value(); }

    // x / width, or x itself for a bar narrower than a point, clamped to 0…1.
    static double fraction(double x, double width);

private:
    Fields fields_;
    bool interacting_ = false;
    bool hovering_ = false;
    std::optional<double> dragProgress_;
    AnimatedValue active_;
    Lifetime lifetime_;
};

// A horizontal slider over 0 … 1: a thin track filled with the tint up to the value and a white
// knob. Pressing anywhere on it jumps there; every position of a drag is reported at once, so
// whatever it drives follows the finger rather than the release.
class IslandSlider {
public:
    struct Fields {
        double value = 0;
        QColor tintColor = colors::cyan();
        std::function<void(double)> onChange{};
    };

    static constexpr double height = 18;
    static constexpr double knobDiameter = 14;
    static constexpr double trackThickness = 4;

    explicit IslandSlider(Fields fields) : fields_(std::move(fields)) {}
    void update(Fields fields) { fields_ = std::move(fields); }
    const Fields& fields() const { return fields_; }

    // Takes the whole width it is offered, `height` high, centred on the frame.
    void paint(PaintContext& context, const QRectF& frame);

    // x in the slider's own coordinates (0 at its leading edge) over its width.
    void dragChanged(double x, double width);
    void dragEnded(double x, double width);
    bool isDragging() const { return dragging_; }
    // The value shown: the drag's while dragging (the caller's value may lag behind it).
    double shownValue() const;

    // The value at x: the knob's centre travels from knobDiameter / 2 to width − knobDiameter / 2.
    static double valueAt(double x, double width);

private:
    void report(double value);

    Fields fields_;
    bool dragging_ = false;
    std::optional<double> dragValue_;
    Lifetime lifetime_;
};

// The camera and microphone dots, camera first.
class PrivacyDotsBadge {
public:
    static constexpr double diameter = 6.5;
    static constexpr double spacing = 4;

    PrivacyIndicatorState privacy{};

    // Empty when neither is active.
    QSizeF idealSize() const;
    void paint(PaintContext& context, const QRectF& frame) const;
};

} // namespace quillmere
