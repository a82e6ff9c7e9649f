/*
 * Paints the expanded card: the selected tab's page, with earlier pages fading out under it, above
 * a bottom bar holding a title, one dot per tab, a notification bell and the pin and manager
 * buttons. The public view forwards to a State object that keeps the store, the frame driver, the
 * list of pages with their presences, buttons cached by id and the long dot's last frame. Each
 * paint first brings the page list in line with the store's selected tab, then draws either the
 * notification history or the pages, then the bar. Tap targets are added to ctx.hits while
 * painting, and their callbacks change the store. Wheel input goes to the list first and then to
 * the shelf.
 */
#include "Quillmere/Views/IslandExpandedPagesView.hpp"

#include "Quillmere/Views/IslandExpandedPagesViewState.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quillmere {

using namespace expanded;

namespace {

// Pages cross-fade and grow from slightly smaller whenever the selected tab changes.
constexpr SpringParameters pageSpring{0.3, 0.8};
// The long dot glides to the tapped tab a little quicker than the pages turn.
constexpr SpringParameters dotSpring{0.28, 0.78};
const Transition pageTransition = Transition::scaleAndFade(0.96);

constexpr Insets cardInsets{16, 18, 10, 18};
constexpr double barHeight = 16;
constexpr double barTopInset = 6;
constexpr double barSideWidth = 62;

} // namespace

// An empty string is returned only for a value outside the five tabs.
QString IslandExpandedPagesView::pageTitle(ExpandedTab tab) {
    switch (tab) {
    case ExpandedTab::media:
        return QStringLiteral("正在播放");
    case ExpandedTab::timer:
        return QStringLiteral("计时");
    case ExpandedTab::schedule:
        return QStringLiteral("日程");
    case ExpandedTab::shelf:
        return QStringLiteral("暂存架");
    case ExpandedTab::controlCenter:
        return QStringLiteral("控制中心");
    }
    return {};
}

// The page indicator runs on the same frame driver with dotSpring, so the long dot animates in
// step with the pages.
IslandExpandedPagesView::State::State(IslandStore& s, FrameDriver& f, MorphNamespace* m)
    : store(s), frames(f), morphs(m), pageIndicator(&f, dotSpring) {}

IslandExpandedPagesView::State::~State() = default;

// Returns the button stored under `id`, creating it on first use and only updating its fields
// afterwards, so the button keeps its own animation state from one paint to the next as long as
// the same id is asked for each frame. Entries stay in the map once made.
IslandCircleButton& IslandExpandedPagesView::State::circle(const QString& id,
                                                           IslandCircleButton::Fields fields) {
    auto& slot = circles[id];
    if (!slot) {
        slot = std::make_unique<IslandCircleButton>(frames, std::move(fields));
    } else {
        slot->update(std::move(fields));
    }
    return *slot;
}

IslandPillButton& IslandExpandedPagesView::State::pill(const QString& id, IslandPillButton::Fields fields) {
    auto& slot = pills[id];
    if (!slot) {
        slot = std::make_unique<IslandPillButton>(frames, std::move(fields));
    } else {
        slot->update(std::move(fields));
    }
    return *slot;
}

// Keeps the rule that the last page in `pages` is the selected one and every earlier page is
// leaving. Example: with media showing, selecting timer sets media leaving, then appends timer
// hidden and springs it in. Going back to media before it has faded out moves that same entry to
// the end and reverses it.
void IslandExpandedPagesView::State::syncPages() {
    // Pages that have fully faded out are dropped first, so the list only holds pages still on
    // screen.
    std::erase_if(pages, [](const Page& page) { return !page.presence->isVisible(); });
    const ExpandedTab selected = store.selectedTab();
    if (pages.empty()) {
        // The card itself is coming in; its first page does not fade in a second time.
        pages.push_back(
            {selected, std::make_unique<Presence>(&frames, true, pageTransition, pageTransition)});
        return;
    }
    // Already showing the selected tab: nothing to start.
    if (pages.back().tab == selected && pages.back().presence->isPresent()) {
        return;
    }
    // Every page is sent out first; the selected one is then brought back, so at most one page is
    // ever entering.
    for (Page& page : pages) {
        page.presence->setPresent(false, pageSpring);
    }
    // A page that comes back while still leaving turns round where it is.
    const auto returning =
        std::find_if(pages.begin(), pages.end(), [&](const Page& page) { return page.tab == selected; });
    if (returning != pages.end()) {
        Page page = std::move(*returning);
        pages.erase(returning);
        pages.push_back(std::move(page));
    } else {
        pages.push_back(
            {selected, std::make_unique<Presence>(&frames, false, pageTransition, pageTransition)});
    }
    pages.back().presence->setPresent(true, pageSpring);
}

void IslandExpandedPagesView::State::paint(PaintContext& ctx, const QRectF& card) {
    syncPages();
    taskField.reset();  // the schedule page gives it again while it takes input
    shelfFrame.reset(); // and the shelf page its row
    QPainter& painter = ctx.painter;
    // The bar sits on the inner bottom edge, and the page area is whatever is left above it less a
    // 6 gap, clamped at zero. Example: an inner height of 174 leaves 174 − 16 − 6 = 152 for the
    // pages.
    const QRectF inner = cardInsets.inset(card);
    const QRectF bar(inner.left(), inner.bottom() - barHeight, inner.width(), barHeight);
    const QRectF area(inner.left(), inner.top(), inner.width(),
                      std::max(0.0, inner.height() - barHeight - barTopInset));
    const bool history = store.isShowingNotificationHistory();
    // History replaces the pages while it is up; the pages keep their presences and are only
    // skipped below.
    if (history) {
        paintNotificationHistory(ctx, area);
    }
    for (const Page& page : pages) {
        if (history || !page.presence->isVisible()) {
            continue;
        }
        // Only the last page counts as current, and only while it is entering or fully shown.
        const bool current = &page == &pages.back() && page.presence->isPresent();
        painter.save();
        page.presence->appearance(area).apply(painter);
        // A leaving page takes no taps: its buttons would lie over the new page's.
        PaintContext pageContext{painter, current ? ctx.hits : nullptr, ctx.displayScale};
        paintPage(pageContext, page.tab, area);
        painter.restore();
    }
    paintBottomBar(ctx, bar);
}

void IslandExpandedPagesView::State::paintPage(PaintContext& ctx, ExpandedTab tab, const QRectF& area) {
    switch (tab) {
    case ExpandedTab::timer:
        // The timer page is drawn 2 lower than the other pages.
        paintTimerPage(ctx, area.adjusted(0, 2, 0, 0));
        return;
    case ExpandedTab::controlCenter:
        paintControlCenterPage(ctx, area);
        return;
    case ExpandedTab::shelf:
        paintShelfPage(ctx, area);
        return;
    case ExpandedTab::media:
        paintMediaPage(ctx, area);
        return;
    case ExpandedTab::schedule:
        paintSchedulePage(ctx, area);
        return;
    }
}

// Lays the bar out as title, spacer, dots, spacer and buttons, so the dots stay centred between
// two side slots of equal width.
void IslandExpandedPagesView::State::paintBottomBar(PaintContext& ctx, const QRectF& bar) {
    QPainter& painter = ctx.painter;
    const auto& tabs = allCases<ExpandedTab>();
    const ExpandedTab selected = store.selectedTab();

    // Each dot's label is its capsule with 4 above and below; the whole label takes the tap.
    std::vector<StackItem> dots;
    const bool history = store.isShowingNotificationHistory();
    for (const ExpandedTab tab : tabs) {
        // The selected tab's dot is 18 wide and the others 6. While history is shown no dot is
        // selected, so all of them are 6.
        dots.push_back(StackItem::fixed({tab == selected && !history ? 18.0 : 6.0, 13}));
    }

    const QSizeF dotsSize = measureRow(dots, {.spacing = 5});
    const StackItem items[] = {StackItem::fixed({barSideWidth, barHeight}), StackItem::spacer(),
                               StackItem::fixed(dotsSize), StackItem::spacer(),
                               StackItem::fixed({barSideWidth, barHeight})};
    // rects[0], rects[2] and rects[4] are the title slot, the dots and the button slot; the
    // spacers are not used.
    const auto rects = arrangeRow(bar, items, {.spacing = 8});

    const TextStyle titleStyle = style(10.5, FontWeight::semibold);
    typography::draw(painter, history ? QStringLiteral("通知中心") : pageTitle(selected), titleStyle,
                     rects[0], colors::white(0.5));

    const auto dotRects = arrangeRow(rects[2], dots, {.spacing = 5});
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const ExpandedTab tab = tabs[i];
        const QRectF label = dotRects[i];
        // Trimming 4 from the top and bottom of the 13-high label leaves a capsule 5 high.
        const QRectF capsuleRect = label.adjusted(0, 4, 0, -4);
        if (tab == selected && !history) {
            // The long dot's frame comes from the page indicator, which springs it toward this
            // tab's capsule. It is kept in lastDot for pageDotFrame.
            lastDot = pageIndicator.frame(QStringLiteral("page.dot"), capsuleRect);
            fillPath(painter, capsule(lastDot), colors::white(0.92));
        } else {
            fillPath(painter, capsule(capsuleRect), colors::white(0.28));
        }
        if (ctx.hits != nullptr) {
            ctx.hits->add(painter, label,
                          {.owner = &dotOwners[i],
                           .lifetime = lifetime.watch(),
                           .onTap =
                               [this, tab] {
                                   // Tapping the selected tab's dot while history is shown closes
                                   // the history; any other dot tap selects its tab.
                                   if (store.isShowingNotificationHistory() && store.selectedTab() == tab) {
                                       store.toggleNotificationHistory();
                                   } else {
                                       store.setSelectedTab(tab);
                                   }
                               },
                           .tooltip = pageTitle(tab)});
        }
    }
    // The notification history sits after the pages as a bell, outside the centred dots.
    const QRectF bell(dotRects.back().right() + 8, dotRects.back().top(), 13, 13);
    const bool hasHistory = !store.notificationHistory().empty();
    // The bell is bright while history is open, cyan when there are entries, and dim otherwise.
    drawSymbol(painter, "bell.fill", bell.center(), 10,
               history      ? colors::white(0.92)
               : hasHistory ? colors::cyan(0.9)
                            : colors::white(0.28),
               FontWeight::semibold);
    if (ctx.hits != nullptr) {
        // The bell's 13×13 frame grows by 3 on each side, giving a 19×19 target.
        ctx.hits->add(painter, bell.adjusted(-3, -3, 3, 3),
                      {.owner = &historyOwner,
                       .lifetime = lifetime.watch(),
                       .onTap = [this] { store.toggleNotificationHistory(); },
                       .tooltip = QStringLiteral("通知中心")});
    }

    const bool pinned = store.isPinnedExpanded();
    const StackItem buttons[] = {StackItem::fixed({22, 18}), StackItem::fixed({22, 18})};
    // Two 22-wide buttons with 6 between them take 50 of the 62-wide slot and are pushed to its
    // trailing edge.
    const auto buttonRects = arrangeRow(rects[4], buttons, {.spacing = 6, .main = Alignment::trailing});
    drawSymbol(painter, pinned ? SymbolName("pin.fill") : SymbolName("pin"), buttonRects[0], 10.5,
               pinned ? colors::cyan() : colors::white(0.55), FontWeight::semibold);
    drawSymbol(painter, "slider.horizontal.3", buttonRects[1], 11, colors::white(0.68), FontWeight::semibold);
    if (ctx.hits != nullptr) {
        ctx.hits->add(painter, buttonRects[0],
                      {.owner = &pinOwner,
                       .lifetime = lifetime.watch(),
                       .onTap = [this] { store.togglePinExpanded(); },
                       .tooltip = pinned ? QStringLiteral("取消固定") : QStringLiteral("固定展开状态")});
        ctx.hits->add(painter, buttonRects[1],
                      {.owner = &consoleOwner,
                       .lifetime = lifetime.watch(),
                       .onTap =
                           [this] {
                               // Closing starts this card's exit; only the store is used after it.
                               IslandStore& s = store;
                               s.collapseExpanded();
                               // The manager is opened only if a handler is set.
                               if (s.onOpenManagerRequested) {
                                   s.onOpenManagerRequested();
                               }
                           },
                       .tooltip = QStringLiteral("打开控制管理中心")});
    }
}

// ---- the view --------------------------------------------------------------------------------------

IslandExpandedPagesView::IslandExpandedPagesView(IslandStore& store, FrameDriver& frames,
                                                 MorphNamespace* morphs)
    : state_(std::make_unique<State>(store, frames, morphs)) {}

// Defined here, where State is a complete type, as the unique_ptr needs for its deletion.
IslandExpandedPagesView::~IslandExpandedPagesView() = default;

void IslandExpandedPagesView::paint(PaintContext& context, const QRectF& card) {
    state_->paint(context, card);
}

// A mostly vertical scroll goes to the list first. Precise deltas pass as they are, while notch
// deltas are scaled by 24, and both have their sign flipped. Example: a non-precise delta of (0,
// −2) asks the list to scroll by 48. Horizontal scrolls, and vertical ones the list does not take,
// go to the shelf.
bool IslandExpandedPagesView::wheel(QPointF point, QPointF delta, bool precise) {
    // A notch moves the schedule's list by about a row.
    constexpr double listNotch = 24;
    if (std::abs(delta.y()) > std::abs(delta.x()) &&
        scrollList(point, -delta.y() * (precise ? 1 : listNotch))) {
        return true;
    }
    return state_->wheelShelf(point, delta, precise);
}

bool IslandExpandedPagesView::showsStopwatchMode() const {
    // Reports the flag the State holds.
    return state_->showStopwatchMode;
}

QRectF IslandExpandedPagesView::pageDotFrame() const {
    // The long dot's frame from the last paint; it stays empty until the bar has been drawn with a
    // selected tab.
    return state_->lastDot;
}

} // namespace quillmere
