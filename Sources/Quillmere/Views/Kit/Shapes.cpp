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

void fillPath(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace quillmere
