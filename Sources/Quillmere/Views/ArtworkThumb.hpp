#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

namespace quillmere {

// The track's picture in a square with continuous corners: the cover scaled to fill it and cropped
// about its middle, or, with no cover (or an empty one), the track's two colours along the
// diagonal under a white music note `noteSize` points high. Each place sizes the note to suit
// its own thumbnail.
void paintArtworkThumb(QPainter& painter, const QRectF& rect, double radius, const QImage* cover,
                       const QColor& accent, const QColor& second, double noteSize);

} // namespace quillmere
