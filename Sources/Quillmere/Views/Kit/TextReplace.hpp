#pragma once

#include "Quillmere/Views/Kit/FrameDriver.hpp"
#include "Quillmere/Views/Kit/Typography.hpp"

#include <QString>
#include <vector>

namespace quillmere {

// A text that changes with a short roll, for counters and labels that swap: the old text slides
// half a line away and fades while the new one slides in from the other side, over 0.3 s with
// an ease-out. Counting down, the new text drops in from above; otherwise it rises from below.
class TextReplace : public Animation {
public:
    static constexpr double duration = 0.3;

    TextReplace(FrameDriver* driver, QString initial);

    // A different text starts the roll; the same text changes nothing.
    void setText(const QString& text, bool countsDown = false);
    const QString& text() const { return current_; }

    struct Layer {
        QString text;
        double opacity = 1;
        double offset = 0; // in lines, positive downwards
    };
    // What to draw, outgoing text first.
    std::vector<Layer> layers() const;

    void advance(double seconds) override;
    bool isActive() const override { return rolling_; }

private:
    QString current_;
    QString previous_;
    double elapsed_ = 0;
    double direction_ = 1;
    bool rolling_ = false;
};

// Draws every layer of `text` in rect, clipped to it so the roll stays inside its line.
void drawReplacingText(QPainter& painter, const TextReplace& text, const TextStyle& style, const QRectF& rect,
                       const QColor& color, Alignment alignment = Alignment::leading);

} // namespace quillmere
