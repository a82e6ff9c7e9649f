#pragma once

#include "Quillmere/Views/Kit/Typography.hpp"
#include "QuillmereCore/DesktopNotification.hpp"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <vector>

class QPainter;

namespace quillmere {

// Pieces the notification banner and the history page share.
namespace notificationViews {

// The notification's picture as an image; null when it has none.
QImage iconImage(const DesktopNotification& notification);
// The picture in a rounded square, or a bell on a tinted square when there is none.
void paintIcon(QPainter& painter, const QRectF& rect, const DesktopNotification& notification);
// Styled body text in at most `maxLines` lines of rect's width from its top; the last line
// ends in "…" when the text runs on. Line breaks in the text start new lines.
void paintBody(QPainter& painter, const QRectF& rect, const std::vector<NotificationTextRun>& runs,
               const TextStyle& style, const QColor& color, int maxLines);
// The application's name as shown: "通知" when the sender gave none.
QString appTitle(const DesktopNotification& notification);

} // namespace notificationViews
} // namespace quillmere
