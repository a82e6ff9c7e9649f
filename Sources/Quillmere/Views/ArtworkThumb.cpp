/*
 * Paints a track thumbnail. A usable cover image is clipped to a continuous-corner square and
 * drawn scaled to cover it. Otherwise the track's two colours fill the square under a note symbol.
 */
#include "Quillmere/Views/ArtworkThumb.hpp"

#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Layout.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"

#include <QPainterPath>

namespace quillmere {

void paintArtworkThumb(QPainter& painter, const QRectF& rect, double radius, const QImage* cover,
                       const QColor& accent, const QColor& second, double noteSize) {
    const QPainterPath shape = continuousRoundedRect(rect, radius);
    if (cover != nullptr && !cover->isNull()) {
        painter.save();
        painter.setClipPath(shape, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // KeepAspectRatioByExpanding grows the cover until both sides reach the rect, so a 200×100
        // cover in a 40×40 rect becomes 80×40; the clip trims the overflow.
        const QSizeF filled = QSizeF(cover->size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(placeInLayers(rect, filled), *cover);
        painter.restore();
        return;
    }
    fillPath(painter, shape, colors::diagonal(rect, accent, second));
    drawSymbol(painter, "music.note", rect.center(), noteSize, colors::white(), FontWeight::bold);
}

} // namespace quillmere
