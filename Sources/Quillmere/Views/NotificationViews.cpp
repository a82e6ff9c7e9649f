/*
 * Paints the parts of a notification that the banner and the history page share: its picture, its
 * styled body text and its application name. iconImage checks the raw RGBA buffer before wrapping
 * it, and paintIcon falls back to a drawn bell whenever that gives a null image. paintBody joins
 * the text runs into one string with a format range per run, lays it out line by line up to
 * maxLines, and when text is left over draws the last line plain and elided.
 */
#include "Quillmere/Views/NotificationViews.hpp"

#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace quillmere::notificationViews {

QImage iconImage(const DesktopNotification& notification) {
    const auto& image = notification.image;
    // The buffer must hold exactly width × height × 4 bytes: a 2 by 3 picture needs 24; any other
    // size gives a null image rather than reading past the data.
    if (!image || image->width <= 0 || image->height <= 0 ||
        image->rgba.size() != static_cast<std::size_t>(image->width) * image->height * 4) {
        return {};
    }
    return QImage(image->rgba.data(), image->width, image->height, image->width * 4, QImage::Format_RGBA8888)
        .copy();
}

void paintIcon(QPainter& painter, const QRectF& rect, const DesktopNotification& notification) {
    // The corner radius is 24% of the width, so a 40 px icon has 9.6 px corners.
    const double radius = rect.width() * 0.24;
    const QImage image = iconImage(notification);
    if (image.isNull()) {
        fillPath(painter, continuousRoundedRect(rect, radius),
                 colors::diagonal(rect, colors::orange(0.9), colors::pink(0.85)));
        drawSymbol(painter, "bell.fill", rect.center(), rect.width() * 0.46, colors::white(),
                   FontWeight::semibold);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(continuousRoundedRect(rect, radius));
    // The picture keeps its aspect ratio and is centred: an 80 by 40 image in a 40 px square draws
    // 40 by 20, 10 px from the top; the clip keeps the rounded corners.
    const QSizeF fitted = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center().x() - fitted.width() / 2, rect.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    painter.drawImage(target, image);
    painter.restore();
}

void paintBody(QPainter& painter, const QRectF& rect, const std::vector<NotificationTextRun>& runs,
               const TextStyle& style, const QColor& color, int maxLines) {
    if (maxLines <= 0 || rect.width() <= 0) {
        return;
    }
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const auto& run : runs) {
        const QString piece = QString::fromStdString(run.text);
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(text.size());
        range.length = static_cast<int>(piece.size());
        // Non-bold runs take the style's own weight rather than normal weight.
        range.format.setFontWeight(run.bold ? QFont::Bold : typography::font(style).weight());
        range.format.setFontItalic(run.italic);
        range.format.setFontUnderline(run.underline);
        formats.push_back(range);
        text += piece;
    }
    // Tabs and the other controls would draw as boxes; a line break is a line break.
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r')) {
            c = QLatin1Char(' ');
        } else if (c == QLatin1Char('\n')) {
            c = QChar::LineSeparator;
        } else if (c.category() == QChar::Other_Control) {
            c = QLatin1Char(' ');
        }
    }
    const QFont font = typography::font(style, painter.device());
    QTextLayout layout(text, font, painter.device());
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double lineHeight = typography::lineHeight(style);
    layout.beginLayout();
    int lines = 0;
    bool runsOn = false;
    int lastStart = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // Creating one line beyond maxLines is how the loop learns that text remains; that line is
        // never positioned or drawn.
        if (lines == maxLines) {
            runsOn = true;
            break;
        }
        line.setLineWidth(rect.width());
        // Lines are spaced by the style's line height, not the font's own.
        line.setPosition(QPointF(0, lines * lineHeight));
        lastStart = line.textStart();
        ++lines;
    }
    layout.endLayout();
    painter.save();
    painter.setPen(color);
    // Sideways only: descenders of the last line may reach below the line box.
    painter.setClipRect(rect.adjusted(0, -4, 0, 4), Qt::IntersectClip);
    if (!runsOn) {
        layout.draw(&painter, rect.topLeft());
    } else {
        // All lines but the last styled as they are; the last one plain and elided.
        for (int i = 0; i + 1 < lines; ++i) {
            layout.lineAt(i).draw(&painter, rect.topLeft());
        }
        // The rest runs from the last kept line's start to the end, with line breaks flattened so
        // it elides as a single line in the base font.
        QString rest = text.mid(lastStart);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        const QFontMetricsF metrics(font);
        const QTextLine last = layout.lineAt(lines - 1);
        painter.setFont(font);
        // The baseline is the last line's top plus its ascent, placed as the laid-out line would
        // be.
        painter.drawText(QPointF(rect.left(), rect.top() + last.y() + last.ascent()),
                         metrics.elidedText(rest, Qt::ElideRight, rect.width()));
    }
    painter.restore();
}

QString appTitle(const DesktopNotification& notification) {
    // simplified trims and collapses whitespace, so a name of only spaces counts as none.
    const QString name = QString::fromStdString(notification.appName).simplified();
    return name.isEmpty() ? QStringLiteral("通知") : name;
}

} // namespace quillmere::notificationViews
