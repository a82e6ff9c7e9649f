// The notification history: what came in lately, grouped by application, with the buttons of
// the ones still waiting for an answer.

#include "Quillmere/Views/IslandExpandedPagesViewState.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"
#include "Quillmere/Views/NotificationViews.hpp"

#include <QDateTime>
#include <QPainter>
#include <algorithm>

namespace quillmere {

using namespace expanded;

namespace {

// Paints the notification-history page: a header with a title, a count and a clear pill, then
// either an empty-state card or a scrollable list of rows grouped by application. Each paint reads
// the store's history and groups it with grouped. It then sums the groups' heights to set
// historyScrollLimit, clamps historyScroll, and records historyListFrame in world coordinates so
// scrollList can wheel-scroll the list. Rows are drawn from the list's top minus the scroll under
// a clip. Their remove, action and open taps are registered only when ctx.hits is set and the row
// lies wholly inside the list.
constexpr double rowHeight = 40;
constexpr double rowSpacing = 5;
// Layout budget: each group costs groupHeaderHeight plus a 2-point gap, and each row costs
// rowHeight + rowSpacing, the last row included; the loops below advance y by exactly these
// amounts.
constexpr double groupHeaderHeight = 18;

// Holds pointers into the store's history vector, so a Group is only usable while that vector is
// unchanged, i.e. within one paint.
struct Group {
    std::string appName;
    std::vector<const DesktopNotification*> items;
};

// Applications in the order of their newest notification; within one, newest first.
std::vector<Group> grouped(const std::vector<DesktopNotification>& history) {
    std::vector<Group> groups;
    for (const auto& n : history) {
        // Linear search over the groups found so far; an application's group is created by its
        // first (newest) notification.
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.appName == n.appName; });
        if (found == groups.end()) {
            groups.push_back({n.appName, {}});
            // The iterator from find_if can be invalidated by push_back reallocating, so it is
            // re-pointed at the group just appended.
            found = groups.end() - 1;
        }
        // Items keep history's order, and each pointer is to the element inside history itself,
        // not a copy.
        found->items.push_back(&n);
    }
    return groups;
}

QString timeLabel(const Date& date) {
    // Seconds become milliseconds for Qt, and the cast drops any fraction of a millisecond; the
    // label is the local hour and minute.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000))
        .toString(QStringLiteral("HH:mm"));
}

} // namespace

// Lays out the header first; the list's frame depends on the header's height.
void IslandExpandedPagesView::State::paintNotificationHistory(PaintContext& ctx, const QRectF& area) {
    QPainter& painter = ctx.painter;
    const std::vector<DesktopNotification>& history = store.notificationHistory();

    const TextStyle titleStyle = style(15.5, FontWeight::bold);
    const TextStyle countStyle = style(11, FontWeight::regular);
    IslandPillButton* clearPill = nullptr;
    // The clear pill exists only when there is something to clear; its action empties the store's
    // history.
    if (!history.empty()) {
        clearPill = &pill(QStringLiteral("notifications.clear"),
                          {.title = QStringLiteral("全部清除"),
                           .isSelected = false,
                           .tintColor = colors::red(),
                           .fontSize = 10.5,
                           .action = [this] { store.clearNotificationHistory(); }});
    }
    const QString title = QStringLiteral("通知");
    const QString count = history.empty() ? QString()
                                          : QStringLiteral("最近 ") +
                                                QString::number(static_cast<qulonglong>(history.size())) +
                                                QStringLiteral(" 条");
    // Header slots: 0 title, 1 count, 2 an 8-point spacer, 3 the clear pill; slot 3 is present
    // only when the pill was pushed, and it is read only under the same condition.
    std::vector<StackItem> headerItems{StackItem::fixed(typography::measure(title, titleStyle)),
                                       textItem(count, countStyle), StackItem::spacer(8)};
    if (clearPill != nullptr) {
        headerItems.push_back(StackItem::fixed(clearPill->idealSize()));
    }
    // The header is as tall as the title's line or the pill, whichever is taller.
    const double headerHeight =
        std::max(typography::lineHeight(titleStyle), clearPill ? clearPill->idealSize().height() : 0.0);
    const QRectF headerRect(area.left(), area.top(), area.width(), headerHeight);
    const auto headerRects = arrangeRow(headerRect, headerItems, {.spacing = 8});
    typography::draw(painter, title, titleStyle, headerRects[0], colors::white());
    typography::draw(painter, count, countStyle, headerRects[1], colors::cyan(0.92));
    if (clearPill != nullptr) {
        clearPill->paint(ctx, headerRects[3]);
    }

    // The list starts 8 points below the header; its height is clamped at zero when the area is
    // too short.
    const QRectF list(area.left(), headerRect.bottom() + 8, area.width(),
                      std::max(0.0, area.bottom() - headerRect.bottom() - 8));
    if (history.empty()) {
        fillPath(painter, continuousRoundedRect(list, 16), colors::white(0.06));
        const TextStyle emptyTitle = style(13, FontWeight::bold);
        const TextStyle emptyBody = style(11, FontWeight::regular);
        const QRectF inner = Insets::all(14).inset(list);
        const double lh = typography::lineHeight(emptyTitle);
        // Centres the two-line block vertically: top = centre - (title line + 2 + body line) / 2.
        const double top = inner.center().y() - (lh + 2 + typography::lineHeight(emptyBody)) / 2;
        drawSymbol(painter, "bell.slash.fill", QPointF(inner.left() + 14, inner.center().y()), 20,
                   colors::cyan(), FontWeight::regular);
        // The text starts 40 points in, clear of the 20-point bell drawn 14 points from the inset
        // edge.
        const QRectF textColumn(inner.left() + 40, top, inner.width() - 40, lh);
        typography::draw(painter, QStringLiteral("暂无通知"), emptyTitle, textColumn, colors::white());
        typography::draw(painter, QStringLiteral("专注模式下收到的通知也会留在这里"), emptyBody,
                         textColumn.translated(0, lh + 2), colors::white(0.62));
        return;
    }

    const auto groups = grouped(history);
    // Example: groups of 3 and 1 items give (18 + 2 + 3 × 45) + (18 + 2 + 1 × 45) = 155 + 65 =
    // 220.
    double contentHeight = 0;
    for (const Group& group : groups) {
        contentHeight +=
            groupHeaderHeight + 2 + static_cast<double>(group.items.size()) * (rowHeight + rowSpacing);
    }
    // With 220 of content in a 150-point list the limit is 70; content that fits gives 0, and then
    // no drag region is registered.
    historyScrollLimit = std::max(0.0, contentHeight - list.height());
    // Re-clamping keeps the offset valid after the history shrinks between paints.
    historyScroll = std::clamp(historyScroll, 0.0, historyScrollLimit);
    // Mapped to world coordinates so scrollList can test points given outside this painter's
    // transform.
    historyListFrame = painter.worldTransform().mapRect(list);
    if (ctx.hits != nullptr && historyScrollLimit > 0) {
        // Dragging the list's background scrolls it; the rows' buttons lie above and take taps.
        ctx.hits->add(painter, list,
                      {.owner = &plainOwners[QStringLiteral("notifications.list")],
                       .lifetime = lifetime.watch(),
                       .onDragChanged =
                           [this](QPointF point) {
                               // The first drag callback records the finger's origin and the
                               // scroll at that moment; later ones move relative to both.
                               if (!historyDragOrigin) {
                                   historyDragOrigin = point;
                                   historyDragStart = historyScroll;
                               }
                               // Content follows the finger: from scroll 30, a finger moved 20
                               // points down gives 30 - 20 = 10, clamped to [0, limit].
                               historyScroll =
                                   std::clamp(*historyDragStart - (point.y() - historyDragOrigin->y()), 0.0,
                                              historyScrollLimit);
                               // The offset changes outside a paint, so a new frame is asked for
                               // to show it.
                               frames.requestFrame();
                           },
                       .onDragEnded =
                           [this](QPointF) {
                               // Cleared so the next drag captures a fresh origin instead of
                               // jumping from the old one.
                               historyDragOrigin.reset();
                               historyDragStart.reset();
                           }});
    }

    painter.save();
    // The clip is widened 2 points sideways so row edges are not shaved; vertically it stops at
    // the list's edges.
    painter.setClipRect(list.adjusted(-2, 0, 2, 0), Qt::IntersectClip);
    // Only what lies wholly inside the list takes taps; what is cut off is only drawn.
    const auto inside = [&](const QRectF& r) {
        // Half a point of tolerance keeps rounding from disqualifying a row that sits flush with
        // an edge.
        return r.top() >= list.top() - 0.5 && r.bottom() <= list.bottom() + 0.5;
    };
    const TextStyle groupStyle = style(10.5, FontWeight::semibold);
    const TextStyle summaryStyle = style(12, FontWeight::semibold);
    const TextStyle bodyStyle = style(10.5, FontWeight::regular);
    const TextStyle timeStyle = style(10, FontWeight::regular, false, true);
    // Content starts above the list's top by the scroll offset.
    double y = list.top() - historyScroll;
    for (const Group& group : groups) {
        const QRectF header(list.left() + 2, y, list.width() - 4, groupHeaderHeight);
        // y advances before the visibility test so hidden headers still take their space, matching
        // contentHeight.
        y += groupHeaderHeight + 2;
        if (header.bottom() > list.top() && header.top() < list.bottom()) {
            // The group's icon and title come from its first, newest item.
            notificationViews::paintIcon(painter, QRectF(header.left(), header.top() + 2, 14, 14),
                                         *group.items.front());
            // The " · N" suffix appears only for groups of two or more.
            const QString countText =
                group.items.size() > 1
                    ? QStringLiteral(" · ") + QString::number(static_cast<qulonglong>(group.items.size()))
                    : QString();
            typography::draw(painter, notificationViews::appTitle(*group.items.front()) + countText,
                             groupStyle, header.adjusted(20, 0, 0, 0), colors::white(0.7));
        }
        for (const DesktopNotification* n : group.items) {
            const QRectF row(list.left(), y, list.width(), rowHeight);
            // Advanced before the skip below, so rows scrolled out of view still push later rows
            // down.
            y += rowHeight + rowSpacing;
            // Rows wholly outside the list are neither drawn nor hit-registered.
            if (row.bottom() <= list.top() || row.top() >= list.bottom()) {
                continue;
            }
            const bool takesTaps = ctx.hits != nullptr && inside(row);
            fillPath(painter, continuousRoundedRect(row, 11), colors::white(0.08));
            const QRectF inner = Insets::symmetric(10, 5).inset(row);
            // The id, not the pointer, is captured by the tap closures, since they may run after
            // history has changed.
            const std::uint32_t id = n->id;

            // The trailing side: the remove button, then the buttons of an open one, then the time.
            const QString time = timeLabel(n->receivedAt);
            const double timeWidth = typography::measure(time, timeStyle).width();
            // A 16-point square at the inner right edge, vertically centred in the row.
            const QRectF removeRect(inner.right() - 16, inner.center().y() - 8, 16, 16);
            drawSymbol(painter, "xmark", removeRect.center(), 10, colors::white(0.45), FontWeight::semibold);
            if (takesTaps) {
                // The tap area is 3 points larger on each side, 22 by 22 in all.
                ctx.hits->add(
                    painter, removeRect.adjusted(-3, -3, 3, 3),
                    {.owner = &plainOwners[QStringLiteral("notification.remove.") + QString::number(id)],
                     .lifetime = lifetime.watch(),
                     .onTap = [this, id] { store.removeNotificationFromHistory(id); },
                     .tooltip = QStringLiteral("移除")});
            }
            // right is the moving left edge of the space taken on the trailing side; each button
            // placed below moves it further left.
            double right = removeRect.left() - 8;
            // A row cut off by the list's edge shows its buttons but does not take their taps.
            PaintContext buttonContext{painter, takesTaps ? ctx.hits : nullptr, ctx.displayScale};
            {
                const std::vector<NotificationAction> buttons = n->buttons();
                // Walking the buttons backwards places the last one rightmost, so on screen they
                // keep their stored order.
                for (auto action = buttons.rbegin(); action != buttons.rend(); ++action) {
                    // The pill key joins the notification id and the action key, so each button
                    // keeps its own entry.
                    IslandPillButton& button = pill(
                        QStringLiteral("notification.%1.%2").arg(id).arg(QString::fromStdString(action->key)),
                        {.title = qs(action->label).simplified(),
                         .isSelected = false,
                         .tintColor = colors::cyan(),
                         .fontSize = 10,
                         .action = [this, id, key = action->key] {
                             store.invokeNotificationAction(id, key);
                         }});
                    const QSizeF ideal = button.idealSize();
                    // A button is at most 96 points wide, whatever its label.
                    const double w = std::min(ideal.width(), 96.0);
                    // Buttons stop once one would leave less than 120 points for the text; e.g.
                    // inner left 10, right 200, width 96: 104 < 130, so no more buttons, and the
                    // earliest ones are the ones dropped.
                    if (right - w < inner.left() + 120) {
                        break;
                    }
                    button.paint(buttonContext, QRectF(right - w, inner.center().y() - ideal.height() / 2, w,
                                                       ideal.height()));
                    // 6 points between neighbouring buttons.
                    right -= w + 6;
                }
            }
            // The text takes what is left after the buttons, minus the time's width and an 8-point
            // gap; it is clamped at zero.
            const QRectF textArea(inner.left(), inner.top(),
                                  std::max(0.0, right - inner.left() - timeWidth - 8), inner.height());
            const double summaryHeight = typography::lineHeight(summaryStyle);
            typography::draw(painter, qs(n->summary).simplified(), summaryStyle,
                             QRectF(textArea.left(), textArea.top(), textArea.width(), summaryHeight),
                             colors::white());
            // The time sits just past the text area, on the summary's line.
            typography::draw(painter, time, timeStyle,
                             QRectF(textArea.right() + 8, textArea.top(), timeWidth, summaryHeight),
                             colors::white(0.45));
            notificationViews::paintBody(painter,
                                         QRectF(textArea.left(), textArea.top() + summaryHeight + 2,
                                                textArea.width(), typography::lineHeight(bodyStyle)),
                                         n->body, bodyStyle, colors::white(0.6), 1);
            // Only notifications with a default action get an open tap; the text area ends before
            // the buttons, so their taps are not covered.
            if (takesTaps && n->hasDefaultAction()) {
                // Tapping an open one answers it as its banner would; the text area leaves the
                // buttons' room alone.
                ctx.hits->add(
                    painter, textArea,
                    {.owner = &plainOwners[QStringLiteral("notification.open.") + QString::number(id)],
                     .lifetime = lifetime.watch(),
                     .onTap = [this, id] { store.activateNotification(id); }});
            }
        }
    }
    // Matches the save before the clip, so the clip does not leak to later painting.
    painter.restore();
}

} // namespace quillmere
