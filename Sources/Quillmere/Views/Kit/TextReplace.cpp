#include "Quillmere/Views/Kit/TextReplace.hpp"

#include <QPainter>
#include <algorithm>

namespace quillmere {

TextReplace::TextReplace(FrameDriver* driver, QString initial)
    : Animation(driver), current_(std::move(initial)) {}

void TextReplace::setText(const QString& text, bool countsDown) {
    if (text == current_) {
        return;
    }
    if (driver() != nullptr) {
        previous_ = current_;
        elapsed_ = 0;
        direction_ = countsDown ? 1 : -1;
        rolling_ = true;
        wake();
    }
    current_ = text;
}

std::vector<TextReplace::Layer> TextReplace::layers() const {
    if (!rolling_) {
        return {{current_, 1, 0}};
    }
    const double u = std::clamp(elapsed_ / duration, 0.0, 1.0);
    const double eased = 1 - (1 - u) * (1 - u) * (1 - u);
    return {{previous_, 1 - eased, direction_ * 0.5 * eased},
            {current_, eased, -direction_ * 0.5 * (1 - eased)}};
}

void TextReplace::advance(double seconds) {
    if (!rolling_) {
        return;
    }
    elapsed_ += seconds;
    if (elapsed_ >= duration) {
        rolling_ = false;
        previous_.clear();
    }
}

void drawReplacingText(QPainter& painter, const TextReplace& text, const TextStyle& style, const QRectF& rect,
                       const QColor& color, Alignment alignment) {
    const auto layers = text.layers();
    if (layers.size() == 1) {
        typography::draw(painter, layers.front().text, style, rect, color, alignment);
        return;
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    const double line = typography::lineHeight(style);
    for (const TextReplace::Layer& layer : layers) {
        painter.save();
        painter.setOpacity(painter.opacity() * layer.opacity);
        typography::draw(painter, layer.text, style, rect.translated(0, layer.offset * line), color,
                         alignment);
        painter.restore();
    }
    painter.restore();
}

} // namespace quillmere
