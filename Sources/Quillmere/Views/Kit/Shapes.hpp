#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace quillmere {

// Rounded rectangles and capsules with continuous corners (the curvature rises smoothly into
// the corner instead of jumping at the tangent point), as the island's own body has.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);
QPainterPath capsule(const QRectF& rect);
QPainterPath circle(const QRectF& rect);

// A rim: a stroke drawn inside the shape's edge, `width` wide, so it never grows the shape.
// For rounded rectangles and capsules the inset outline is exact; any other path is stroked
// twice as wide and cut back to its inside.
void strokeRoundedRectBorder(QPainter& painter, const QRectF& rect, double radius, double width,
                             const QBrush& brush);
void strokeCapsuleBorder(QPainter& painter, const QRectF& rect, double width, const QBrush& brush);
void strokeCircleBorder(QPainter& painter, const QRectF& rect, double width, const QBrush& brush);
void strokePathBorder(QPainter& painter, const QPainterPath& path, double width, const QBrush& brush);

// The part of `path` from `from` to `to`, as fractions of its length (0…1, clamped): the
// progress rings and the scanning trace. Curves are followed closely enough for any stroke.
QPainterPath trimmedPath(const QPainterPath& path, double from, double to);
// A circle in rect trimmed from 0 to `fraction`, starting at the top and running clockwise.
QPainterPath progressArc(const QRectF& rect, double fraction);

// Fills without an outline, antialiased.
void fillPath(QPainter& painter, const QPainterPath& path, const QBrush& brush);

} // namespace quillmere
