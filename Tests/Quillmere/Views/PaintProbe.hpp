#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <functional>

namespace quillmere::test {

// An offscreen canvas of `width` × `height` points at `scale` pixels per point, transparent,
// painted by `paint` with antialiasing on and the painter already scaled.
inline QImage render(int width, int height, const std::function<void(QPainter&)>& paint, double scale = 2) {
    QImage image(static_cast<int>(width * scale), static_cast<int>(height * scale),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    paint(painter);
    painter.end();
    return image;
}

// The colour at a point given in points (not pixels), un-premultiplied.
inline QColor pixelAt(const QImage& image, double x, double y, double scale = 2) {
    return image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

// Pixels with any ink in a pixel rectangle (all of the image by default).
inline int inkCount(const QImage& image, QRect area = {}) {
    if (area.isNull()) {
        area = image.rect();
    }
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 8 ? 1 : 0;
        }
    }
    return count;
}

// The bounding rectangle of the ink, in pixels.
inline QRect inkBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 8) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// Colour channels as 0…255 within a tolerance, alpha included.
inline bool near(const QColor& actual, const QColor& expected, int tolerance = 6) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance &&
           std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

} // namespace quillmere::test
