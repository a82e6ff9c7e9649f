// The schedule page: today's date, the calendar's events and the user's own to-dos, with a field
// to add one.

#include "Quillmere/Services/PrivacyAndHardwareService.hpp"
#include "Quillmere/Views/IslandExpandedPagesViewState.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"
#include "QuillmereCore/UnicodeText.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quillmere {

using namespace expanded;

namespace {

// Paints the schedule page and keeps the new-task field's state that the view exposes to its host.
// paintSchedulePage stacks a header, a field row and a list of calendar events followed by to-dos,
// with the gaps squeezed between 4 and 8 points before the list gives way. When hit testing is on,
// it publishes taskField so a host can lay a real text field over the drawn one: the field's world
// rect, a scaled font size, the placeholder and a solid background colour. While taskFieldHosted
// is false, the page draws the draft and the caret itself. The draft, focus and scroll offsets
// live in State, the view's accessors forward to it, and scrollList sends wheel input to whichever
// list the store is showing.
constexpr double columnSpacing = 8;
constexpr double tightestSpacing = 4;
// The list never claims more than 82 points; longer content scrolls inside it.
constexpr double listMaxHeight = 82;
constexpr double rowSpacing = 5;
// Every new task is filed with this label, both when submitted and when added by tapping.
constexpr const char* todayLabel = "今日";
const QString placeholder = QStringLiteral("输入新待办回车添加...");
const QColor placeholderColor = colors::white(0.35);

// What a text field laid over the page must fill itself with: the row's white 0.09 over the
// card's body, whose colours are the root view's (the glass card is taken as the dark one).
QColor fieldBackground(MaterialTheme theme) {
    const bool hybrid = theme == MaterialTheme::hybridAdaptive;
    // Composites white at 0.09 over a base channel: b × 0.91 + 0.09; e.g. the hybrid theme's 0.035
    // gives 0.03185 + 0.09 = 0.12185.
    const auto over = [](double below) { return below * (1 - 0.09) + 0.09; };
    return colors::rgb(over(hybrid ? 0.035 : 0.018), over(hybrid ? 0.035 : 0.018),
                       over(hybrid ? 0.05 : 0.025));
}

TextStyle titleStyle() {
    return style(15.5, FontWeight::bold);
}
TextStyle lunarStyle() {
    return style(11, FontWeight::regular);
}
TextStyle fieldStyle() {
    return style(12, FontWeight::regular);
}
TextStyle addStyle() {
    return style(11, FontWeight::bold);
}
TextStyle eventTitleStyle() {
    return style(11.5, FontWeight::semibold);
}
TextStyle eventTimeStyle() {
    return style(10.5, FontWeight::regular, true);
}
TextStyle todoTitleStyle() {
    return style(12, FontWeight::medium);
}
TextStyle todoLabelStyle() {
    return style(10, FontWeight::regular);
}

// The tallest of the 18-point accent bar, the title line and the time line, plus 11 points: the
// 5.5-point top and bottom insets used when the row is laid out.
double eventRowHeight() {
    return std::max(
               {18.0, typography::lineHeight(eventTitleStyle()), typography::lineHeight(eventTimeStyle())}) +
           11;
}
// Same rule for to-dos: the tallest of both symbols and both text lines, plus the row's 5.5-point
// insets on each side.
double todoRowHeight() {
    return std::max({symbolSize(14).height(), typography::lineHeight(todoTitleStyle()),
                     typography::lineHeight(todoLabelStyle()), symbolSize(10.5).height()}) +
           11;
}

// A completed to-do's title is struck through where its text runs.
void strikeThrough(QPainter& painter, const QString& text, const TextStyle& textStyle, const QRectF& rect,
                   const QColor& color) {
    // The line runs only as far as the text does: the width of the text elided to the rect, capped
    // at the rect's width.
    const double width =
        std::min(rect.width(),
                 typography::measure(typography::elided(text, textStyle, rect.width()), textStyle).width());
    painter.save();
    painter.setPen(QPen(color, 1));
    // Drawn at the rect's vertical centre with a 1-point pen.
    const double y = rect.center().y();
    painter.drawLine(QPointF(rect.left(), y), QPointF(rect.left() + width, y));
    painter.restore();
}

} // namespace

void IslandExpandedPagesView::State::setTaskFieldFocused(bool focused) {
    // Setting the same value does nothing, so the callback only hears real changes.
    if (isTaskFieldFocused == focused) {
        return;
    }
    isTaskFieldFocused = focused;
    frames.requestFrame();
    if (onTaskFieldFocusChanged) {
        // Calls a copy, so the callable stays alive even if the callback replaces
        // onTaskFieldFocusChanged while it runs.
        auto report = onTaskFieldFocusChanged;
        report(focused);
    }
}

void IslandExpandedPagesView::State::submitNewTask() {
    const std::string typed = newTaskDraft.toStdString();
    const std::string_view trimmed = UnicodeText::trim(typed, true);
    // A blank or all-space draft is neither sent nor cleared.
    if (trimmed.empty()) {
        return; // a blank draft stays as typed
    }
    // The trimmed text is copied into a string before the service call; the draft is cleared
    // first, so the field is already empty when the task arrives.
    const std::string title(trimmed);
    newTaskDraft.clear();
    frames.requestFrame();
    store.privacyService().addScheduleTask(title, todayLabel);
}

void IslandExpandedPagesView::State::addNewTaskAsTyped() {
    // The service trims the title and ignores a blank one; the field empties either way.
    const std::string typed = newTaskDraft.toStdString();
    newTaskDraft.clear();
    frames.requestFrame();
    // Unlike submitNewTask, the untrimmed text goes to the service, and a blank draft still clears
    // the field.
    store.privacyService().addScheduleTask(typed, todayLabel);
}

void IslandExpandedPagesView::State::paintSchedulePage(PaintContext& ctx, const QRectF& area) {
    QPainter& painter = ctx.painter;
    PrivacyAndHardwareService& privacy = store.privacyService();
    const bool authorized = store.isCalendarAuthorized();

    // Header: the date and its lunar reading, and the calendar's pill on the title's line.
    IslandPillButton& calendarPill =
        authorized ? pill(QStringLiteral("schedule.refresh"),
                          {.title = QStringLiteral("刷新"),
                           .systemName = SymbolName("arrow.clockwise"),
                           .isSelected = false,
                           .tintColor = colors::cyan(),
                           .fontSize = 10.5,
                           .action = [this] { store.privacyService().refreshCalendarIfAuthorized(); }})
                   : pill(QStringLiteral("schedule.sync"),
                          {.title = QStringLiteral("同步日历"),
                           .systemName = SymbolName("calendar.badge.plus"),
                           .isSelected = false,
                           .tintColor = colors::cyan(),
                           .fontSize = 10.5,
                           // The read answers later, through the store.
                           .action = [this] { store.privacyService().requestCalendarAccess(); }});
    const QString title = qs(privacy.todayHeaderTitle());
    const QString lunar = qs(privacy.todayLunarSubtitle());
    const double titleHeight = typography::lineHeight(titleStyle());
    const double lunarHeight = typography::lineHeight(lunarStyle());
    const QSizeF pillSize = calendarPill.idealSize();
    // The header is the title line, 1.5 points, and the lunar line, or the pill's height if that
    // is taller.
    const double headerHeight = std::max(titleHeight + 1.5 + lunarHeight, pillSize.height());

    // The field's row.
    const TextStyle field = fieldStyle();
    const QString addTitle = QStringLiteral("添加");
    // The add label shows for any non-empty draft, including one of only spaces.
    const bool showsAdd = !newTaskDraft.isEmpty();
    // The tallest of the symbol and the two text styles, plus 12: the 6-point top and bottom
    // insets of the row's layout below.
    const double fieldRowHeight = std::max({symbolSize(14).height(), typography::lineHeight(field),
                                            typography::lineHeight(addStyle())}) +
                                  12;

    // The list: events first, then the to-dos, in stored order.
    const std::vector<CalendarEventItem>& events = store.calendarEvents();
    const std::vector<ScheduleReminderItem>& todos = store.scheduleItems();
    const std::size_t rowCount = events.size() + todos.size();
    // Example: 2 events of 29 and 3 to-dos of 28 give 58 + 84 + 4 × 5 = 162, so the list is capped
    // at 82 and scrolls.
    const double contentHeight = static_cast<double>(events.size()) * eventRowHeight() +
                                 static_cast<double>(todos.size()) * todoRowHeight() +
                                 (rowCount > 1 ? static_cast<double>(rowCount - 1) * rowSpacing : 0);

    // Noto's lines are taller than the page was drawn for: the gaps give way before the list.
    const double listHeight = std::min(contentHeight, listMaxHeight);
    // The two gaps share the leftover height: with an area of 200 and sections of 40, 30 and 82,
    // (200 - 152) / 2 = 24, clamped to 8; with 150, -1 becomes 4.
    const double spacing = std::clamp((area.height() - headerHeight - fieldRowHeight - listHeight) / 2,
                                      tightestSpacing, columnSpacing);
    // Only the list is marked shrinking; the frame it actually gets, rows[2], sets the scroll
    // limit below.
    const StackItem sections[] = {StackItem::fixed({area.width(), headerHeight}),
                                  StackItem::fixed({area.width(), fieldRowHeight}),
                                  StackItem::shrinking({area.width(), listHeight})};
    const auto rows = arrangeColumn(
        area, sections, {.spacing = spacing, .cross = Alignment::leading, .main = Alignment::leading});

    // ---- header
    const QRectF header = rows[0];
    // The text column leaves room for the pill plus an 8-point gap.
    const double textWidth = std::max(0.0, header.width() - pillSize.width() - 8);
    typography::draw(painter, title, titleStyle(),
                     QRectF(header.left(), header.top(), textWidth, titleHeight), colors::white());
    typography::draw(painter, lunar, lunarStyle(),
                     QRectF(header.left(), header.top() + titleHeight + 1.5, textWidth, lunarHeight),
                     colors::cyan(0.92));
    // The pill is centred on the title's line, not on the whole header.
    const QRectF pillRect(header.right() - pillSize.width(),
                          header.top() + (titleHeight - pillSize.height()) / 2, pillSize.width(),
                          pillSize.height());
    calendarPill.paint(ctx, pillRect);

    // ---- new-task field
    const QRectF fieldRow = rows[1];
    fillPath(painter, continuousRoundedRect(fieldRow, 11), colors::white(0.09));
    // Field slots: 0 the plus symbol, 1 the text, filling the rest, and 2 the add label, present
    // and read only while showsAdd holds.
    std::vector<StackItem> fieldItems{StackItem::fixed(symbolSize(14)),
                                      StackItem::fill(typography::lineHeight(field))};
    if (showsAdd) {
        fieldItems.push_back(StackItem::fixed(typography::measure(addTitle, addStyle())));
    }
    const auto fieldRects =
        arrangeRow(fieldRow, fieldItems, {.spacing = 8, .insets = Insets::symmetric(10, 6)});
    drawSymbol(painter, "plus.circle.fill", fieldRects[0], 14, colors::cyan(), FontWeight::regular);
    const QRectF textRect = fieldRects[1];
    // When a host's field lies on top, it draws the text and caret, so the page leaves them out.
    if (!taskFieldHosted) {
        // Pictures show what the real field would: the draft, or the placeholder, and the caret.
        const bool empty = newTaskDraft.isEmpty();
        typography::draw(painter, empty ? placeholder : newTaskDraft, field, textRect,
                         empty ? placeholderColor : colors::white());
        if (isTaskFieldFocused) {
            // The caret follows the draft's measured width, capped at the field's width, one point
            // to its right.
            const double x =
                textRect.left() +
                (empty ? 0 : std::min(textRect.width(), typography::measure(newTaskDraft, field).width())) +
                1;
            painter.save();
            painter.setPen(QPen(colors::cyan(), 1.2));
            painter.drawLine(QPointF(x, textRect.top() + 1), QPointF(x, textRect.bottom() - 1));
            painter.restore();
        }
    }
    if (showsAdd) {
        typography::draw(painter, addTitle, addStyle(), fieldRects[2], colors::cyan());
    }
    if (ctx.hits != nullptr) {
        // The font size is scaled by the square root of the transform's determinant; for a uniform
        // scale s that is s, so 12 under a 2× transform becomes 24.
        taskField = TaskField{painter.worldTransform().mapRect(textRect),
                              field.size * std::sqrt(std::abs(painter.worldTransform().determinant())),
                              placeholder, placeholderColor, fieldBackground(store.settings().materialTheme)};
        // Tapping the drawn field focuses it, which the host hears through
        // onTaskFieldFocusChanged.
        ctx.hits->add(painter, textRect,
                      {.owner = &plainOwners[QStringLiteral("schedule.field")],
                       .lifetime = lifetime.watch(),
                       .onTap = [this] { setTaskFieldFocused(true); }});
        if (showsAdd) {
            // The add label's tap area is 4 points wider and 6 points taller on each side.
            ctx.hits->add(painter, fieldRects[2].adjusted(-4, -6, 4, 6),
                          {.owner = &plainOwners[QStringLiteral("schedule.add")],
                           .lifetime = lifetime.watch(),
                           .onTap = [this] { addNewTaskAsTyped(); }});
        }
    }

    // ---- the list, scrolled within its frame
    const QRectF list = rows[2];
    // Computed from the list's laid-out height, since the list may have shrunk below listHeight.
    scheduleScrollLimit = std::max(0.0, contentHeight - list.height());
    scheduleScroll = std::clamp(scheduleScroll, 0.0, scheduleScrollLimit);
    scheduleListFrame = painter.worldTransform().mapRect(list);
    if (ctx.hits != nullptr && scheduleScrollLimit > 0) {
        // Dragging the list's background scrolls it; the rows' buttons lie above and take taps.
        ctx.hits->add(painter, list,
                      {.owner = &plainOwners[QStringLiteral("schedule.list")],
                       .lifetime = lifetime.watch(),
                       .onDragChanged =
                           [this](QPointF point) {
                               if (!scheduleDragOrigin) {
                                   scheduleDragOrigin = point;
                                   scheduleDragStart = scheduleScroll;
                               }
                               scheduleScroll =
                                   std::clamp(*scheduleDragStart - (point.y() - scheduleDragOrigin->y()), 0.0,
                                              scheduleScrollLimit);
                               frames.requestFrame();
                           },
                       .onDragEnded =
                           [this](QPointF) {
                               scheduleDragOrigin.reset();
                               scheduleDragStart.reset();
                           }});
    }
    painter.save();
    painter.setClipRect(list, Qt::IntersectClip);
    // Hit areas are trimmed to the list, so a half-visible to-do's buttons take taps on their
    // visible part only.
    const auto visibleHit = [&](const QRectF& rect) { return rect.intersected(list); };
    double y = list.top() - scheduleScroll;
    for (const CalendarEventItem& event : events) {
        const QRectF row(list.left(), y, list.width(), eventRowHeight());
        y += row.height() + rowSpacing;
        // Strict comparisons: a row that only touches an edge is still drawn.
        if (row.bottom() < list.top() || row.top() > list.bottom()) {
            continue;
        }
        fillPath(painter, continuousRoundedRect(row, 10), colors::cyan(0.1));
        const QString eventTitle = qs(event.title);
        const QString time = qs(event.timeRange) + QStringLiteral(" · ") + qs(event.countdownText);
        // Row slots: 0 a 3-by-18 accent bar, 1 the title, 2 a spacer, 3 the time, so the time sits
        // at the trailing edge.
        const StackItem parts[] = {StackItem::fixed({3, 18}), textItem(eventTitle, eventTitleStyle()),
                                   StackItem::spacer(), textItem(time, eventTimeStyle())};
        const auto rects = arrangeRow(row, parts, {.spacing = 8, .insets = Insets::symmetric(10, 5.5)});
        // The bar takes the event's own tint.
        fillPath(painter, continuousRoundedRect(rects[0], 2), colors::fromIsland(event.tint));
        typography::draw(painter, eventTitle, eventTitleStyle(), rects[1], colors::white());
        typography::draw(painter, time, eventTimeStyle(), rects[3], colors::cyan(0.9));
    }
    for (const ScheduleReminderItem& todo : todos) {
        const QRectF row(list.left(), y, list.width(), todoRowHeight());
        y += row.height() + rowSpacing;
        if (row.bottom() < list.top() || row.top() > list.bottom()) {
            continue;
        }
        fillPath(painter, continuousRoundedRect(row, 10), colors::white(0.08));
        const QString todoTitle = qs(todo.title);
        const QString label = qs(todo.timeLabel);
        // Row slots: 0 the check symbol, 1 the title, 2 a spacer, 3 the label, 4 the trash symbol.
        const StackItem parts[] = {StackItem::fixed(symbolSize(14)), textItem(todoTitle, todoTitleStyle()),
                                   StackItem::spacer(), textItem(label, todoLabelStyle()),
                                   StackItem::fixed(symbolSize(10.5))};
        const auto rects = arrangeRow(row, parts, {.spacing = 8, .insets = Insets::symmetric(10, 5.5)});
        if (todo.isCompleted) {
            drawSymbol(painter, "checkmark.circle.fill", rects[0], 14, colors::appleGreen(),
                       FontWeight::semibold);
            typography::draw(painter, todoTitle, todoTitleStyle(), rects[1], colors::white(0.45));
            // The strike uses the same dimmed colour as the completed title.
            strikeThrough(painter, todoTitle, todoTitleStyle(), rects[1], colors::white(0.45));
        } else {
            drawSymbol(painter, "circle", rects[0], 14, colors::white(0.55), FontWeight::semibold);
            typography::draw(painter, todoTitle, todoTitleStyle(), rects[1], colors::white());
        }
        typography::draw(painter, label, todoLabelStyle(), rects[3], colors::white(0.48));
        drawSymbol(painter, "trash", rects[4], 10.5, colors::white(0.4));
        if (ctx.hits != nullptr) {
            // The to-do's id string keys its hit owners, so each row's toggle and remove stay
            // apart.
            const QString key = qs(todo.id.uuidString());
            const UUID id = todo.id;
            const QRectF check = visibleHit(rects[0].adjusted(-3, -3, 3, 3));
            const QRectF trash = visibleHit(rects[4].adjusted(-4, -4, 4, 4));
            // A button scrolled wholly out of the list trims to an empty rect and is not
            // registered.
            if (!check.isEmpty()) {
                ctx.hits->add(painter, check,
                              {.owner = &plainOwners[QStringLiteral("todo.toggle.") + key],
                               .lifetime = lifetime.watch(),
                               .onTap = [this, id] { store.privacyService().toggleScheduleTask(id); }});
            }
            if (!trash.isEmpty()) {
                ctx.hits->add(painter, trash,
                              {.owner = &plainOwners[QStringLiteral("todo.remove.") + key],
                               .lifetime = lifetime.watch(),
                               .onTap = [this, id] { store.privacyService().removeScheduleTask(id); }});
            }
        }
    }
    painter.restore();
}

// ---- the view's field API ------------------------------------------------------------------------

std::optional<IslandExpandedPagesView::TaskField> IslandExpandedPagesView::taskField() const {
    // Empty until the schedule page has been painted with hit testing on.
    return state_->taskField;
}

void IslandExpandedPagesView::setTaskFieldHosted(bool hosted) {
    // Changing the flag repaints, since it decides whether the page draws the text and caret
    // itself.
    if (state_->taskFieldHosted != hosted) {
        state_->taskFieldHosted = hosted;
        state_->frames.requestFrame();
    }
}

const QString& IslandExpandedPagesView::newTaskDraft() const {
    return state_->newTaskDraft;
}

void IslandExpandedPagesView::setNewTaskDraft(const QString& text) {
    if (state_->newTaskDraft != text) {
        state_->newTaskDraft = text;
        state_->frames.requestFrame(); // "添加" comes and goes with the text
    }
}

bool IslandExpandedPagesView::isTaskFieldFocused() const {
    return state_->isTaskFieldFocused;
}

void IslandExpandedPagesView::setTaskFieldFocused(bool focused) {
    state_->setTaskFieldFocused(focused);
}

// Returned by reference so the host can assign the callback in place.
std::function<void(bool)>& IslandExpandedPagesView::onTaskFieldFocusChanged() {
    return state_->onTaskFieldFocusChanged;
}

void IslandExpandedPagesView::submitNewTask() {
    state_->submitNewTask();
}

// Returns true when the wheel was used; a positive dy raises the offset, e.g. limit 80, offset 70,
// dy 20 gives 80.
bool IslandExpandedPagesView::scrollList(QPointF point, double dy) {
    State& s = *state_;
    // While the history is shown, only its list can scroll; the schedule's frame is not consulted.
    if (s.store.isShowingNotificationHistory()) {
        if (s.historyScrollLimit <= 0 || !s.historyListFrame.contains(point)) {
            return false;
        }
        s.historyScroll = std::clamp(s.historyScroll + dy, 0.0, s.historyScrollLimit);
        s.frames.requestFrame();
        return true;
    }
    // The schedule list scrolls only after a paint with hit testing has set taskField, and only
    // when it has room to scroll and the point is over it.
    if (!s.taskField || s.scheduleScrollLimit <= 0 || !s.scheduleListFrame.contains(point)) {
        return false;
    }
    s.scheduleScroll = std::clamp(s.scheduleScroll + dy, 0.0, s.scheduleScrollLimit);
    s.frames.requestFrame();
    return true;
}

} // namespace quillmere
