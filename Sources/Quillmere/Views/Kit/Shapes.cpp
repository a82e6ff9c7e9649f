#include "Quillmere/Views/Kit/Shapes.hpp"

#include "Quillmere/Views/IslandShapes.hpp"

#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

namespace quillmere {

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    const double r =
        std::clamp(std::isfinite(radius) ? radius : 0.0, 0.0, std::min(rect.width(), rect.height()) / 2);
    return IslandMorphShape{0, r}.path(rect);
}

QPainterPath capsule(const QRectF& rect) {
    return continuousRoundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

QPainterPath circle(const QRectF& rect) {
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

namespace {

void strokeOutline(QPainter& painter, const QPainterPath& path, double width, const QBrush& brush) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(brush, width));
    painter.drawPath(path);
    painter.restore();
}

} // namespace

void strokeRoundedRectBorder(QPainter& painter, const QRectF& rect, double radius, double width,
                             const QBrush& brush) {
    if (!(width > 0)) {
        return;
    }
    const double half = width / 2;
    strokeOutline(painter, continuousRoundedRect(rect.adjusted(half, half, -half, -half), radius - half),
                  width, brush);
}

void strokeCapsuleBorder(QPainter& painter, const QRectF& rect, double width, const QBrush& brush) {
    if (!(width > 0)) {
        return;
    }
    const double half = width / 2;
    strokeOutline(painter, capsule(rect.adjusted(half, half, -half, -half)), width, brush);
}

void strokeCircleBorder(QPainter& painter, const QRectF& rect, double width, const QBrush& brush) {
    if (!(width > 0)) {
        return;
    }
    const double half = width / 2;
    strokeOutline(painter, circle(rect.adjusted(half, half, -half, -half)), width, brush);
}

void strokePathBorder(QPainter& painter, const QPainterPath& path, double width, const QBrush& brush) {
    if (!(width > 0) || path.isEmpty()) {
        return;
    }
    QPainterPathStroker stroker;
    stroker.setWidth(width * 2);
    stroker.setJoinStyle(Qt::RoundJoin);
    fillPath(painter, stroker.createStroke(path).intersected(path), brush);
}

QPainterPath trimmedPath(const QPainterPath& path, double from, double to) {
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    const double start = unit(from);
    const double end = unit(to);
    QPainterPath result;
    if (!(end > start) || path.isEmpty()) {
        return result;
    }
    // Flattened at ten times the path's scale, so the polygon stays within a tenth of a point
    // of the curves, then cut by arc length and scaled back.
    constexpr double fine = 10;
    const QList<QPolygonF> polygons = path.toSubpathPolygons(QTransform::fromScale(fine, fine));
    double total = 0;
    for (const QPolygonF& polygon : polygons) {
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            total += QLineF(polygon[i - 1], polygon[i]).length();
        }
    }
    const double first = start * total;
    const double last = end * total;
    double walked = 0;
    for (const QPolygonF& polygon : polygons) {
        bool drawing = false;
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QLineF segment(polygon[i - 1], polygon[i]);
            const double length = segment.length();
            const double a = walked;
            walked += length;
            if (walked < first || a > last || length <= 0) {
                continue;
            }
            const QPointF in = segment.pointAt(std::max(0.0, (first - a) / length)) / fine;
            const QPointF out = segment.pointAt(std::min(1.0, (last - a) / length)) / fine;
            if (!drawing) {
                result.moveTo(in);
                drawing = true;
            }
            result.lineTo(out);
        }
    }
    return result;
}

QPainterPath progressArc(const QRectF& rect, double fraction) {
    QPainterPath circle;
    circle.arcMoveTo(rect, 90);
    circle.arcTo(rect, 90, -360); // Qt's angles run anticlockwise; negative sweeps clockwise
    return trimmedPath(circle, 0, fraction);
}

void fillPath(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace quillmere
