/*
 * Paints the camera ornament in layers within the row that arrangeRow gives: a faint rounded slot
 * with a thin rim for the sensor, then the lens as a dark radial gradient, a tinted iris, a small
 * glint and a faint outline. Only the iris and glint depend on isHovered, which raises their
 * opacity.
 */
#include "Quillmere/Views/TrueDepthLensView.hpp"

#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Layout.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"

#include <QPainter>
#include <QRadialGradient>

namespace quillmere {

void TrueDepthLensView::paint(PaintContext& context, const QRectF& frame) const {
    QPainter& painter = context.painter;
    const StackItem items[] = {StackItem::fixed(sensorSize), StackItem::fixed({lensDiameter, lensDiameter})};
    // rects[0] is the sensor slot and rects[1] the lens, in the order the items are listed.
    const auto rects = arrangeRow(frame, items, {.spacing = spacing});

    const QRectF& sensor = rects[0];
    const QPainterPath slot = continuousRoundedRect(sensor, 4.5);
    fillPath(painter, slot, colors::white(0.03));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colors::white(0.05), 1));
    painter.drawPath(slot);
    painter.restore();

    const QRectF& lens = rects[1];
    const QPointF centre = lens.center();
    // The gradient radius of 6 equals half the lens diameter, and the first stop at 0.5 / 6 keeps
    // the lighter blue within half a point of the centre.
    QRadialGradient glass(centre, 6);
    glass.setColorAt(0.5 / 6, colors::rgb(0.08, 0.14, 0.28));
    glass.setColorAt(1, colors::rgb(0.03, 0.04, 0.09));
    fillPath(painter, circle(lens), glass);

    const QRectF iris(centre.x() - 3.25, centre.y() - 3.25, 6.5, 6.5);
    fillPath(painter, circle(iris),
             colors::diagonal(iris, colors::rgb(0.24, 0.56, 0.98, isHovered ? 0.65 : 0.42),
                              colors::rgb(0.46, 0.30, 0.92, 0.25)));

    // The 2 px glint is centred 1.4 px up and to the left of the lens centre.
    const QRectF glint(centre.x() - 1.4 - 1, centre.y() - 1.4 - 1, 2, 2);
    fillPath(painter, circle(glint), colors::white(isHovered ? 0.45 : 0.28));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colors::white(0.08), 1));
    painter.drawEllipse(lens);
    painter.restore();
}

} // namespace quillmere
