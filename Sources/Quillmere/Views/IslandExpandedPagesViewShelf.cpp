// The shelf page: what the user has dropped on the island, as cards to share, reveal or copy,
// and the latest copied text ready to be kept.

#include "Quillmere/Services/DropShelfService.hpp"
#include "Quillmere/Views/IslandExpandedPagesViewState.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace quillmere {

using namespace expanded;

namespace {

constexpr double columnSpacing = 8;
constexpr QSizeF cardSize{134, 108};
constexpr double cardSpacing = 10;
constexpr double cardInset = 9;
constexpr double iconSide = 26;
constexpr QSizeF actionSize{26, 24};

// Several devices in reach: a small menu of their names where the pointer is, on the share
// button that was just tapped. Choosing none sends nothing.
void chooseShareTarget(const std::vector<FileActions::ShareTarget>& targets,
                       std::function<void(const std::optional<std::string>&)> picked) {
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& target : targets) {
        QAction* action = menu->addAction(QString::fromStdString(target.name));
        QObject::connect(action, &QAction::triggered, menu, [picked, id = target.id] { picked(id); });
    }
    menu->popup(QCursor::pos());
}

QString headerText(std::size_t count) {
    if (count == 0) {
        return QStringLiteral("拖拽文件到屏幕顶部即可磁吸暂存");
    }
    return QStringLiteral("已暂存 ") + QString::number(static_cast<qulonglong>(count)) +
           QStringLiteral(" 项 · 可直接拖出或发送到手机");
}

// A file's icon comes from the desktop's icon theme by its type's name; a text's, and any type
// the theme does not know, from the symbol font.
void drawItemIcon(QPainter& painter, const std::string& name, const QRectF& rect, double displayScale) {
    if (name != DropShelfService::textIconName) {
        const QIcon icon = QIcon::fromTheme(qs(name));
        if (!icon.isNull()) {
            const int pixels = static_cast<int>(std::ceil(rect.width() * std::max(1.0, displayScale)));
            const QPixmap pixmap = icon.pixmap(QSize(pixels, pixels));
            if (!pixmap.isNull()) {
                // Scaled to fit, keeping the icon's own proportions.
                QSizeF size = pixmap.size();
                size.scale(rect.size(), Qt::KeepAspectRatio);
                const QRectF target(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
                painter.restore();
                return;
            }
        }
    }
    drawSymbol(painter, DropShelfService::textIconName, rect, 22, colors::cyan());
}

} // namespace

std::unique_ptr<QMimeData> IslandExpandedPagesView::shelfDragData(const ShelfItem& item) {
    auto data = std::make_unique<QMimeData>();
    if (const auto url = item.fileURL()) {
        data->setUrls({QUrl::fromEncoded(QByteArray::fromStdString(*url))});
    } else {
        data->setText(qs(item.textContent.value_or(item.title)));
    }
    return data;
}

std::function<void(std::unique_ptr<QMimeData>)>& IslandExpandedPagesView::onStartDrag() {
    return state_->onStartDrag;
}

void IslandExpandedPagesView::State::chooseFilesForShelf() {
    // The answer may come after the card has closed; the shelf is the store's and outlives it.
    IslandStore& owner = store;
    owner.fileChooser().chooseFiles("暂存至灵动岛", [&owner](std::vector<std::string> fileURLs) {
        owner.dropShelfService().addFileURLs(fileURLs);
    });
}

void IslandExpandedPagesView::State::pressShelf(QPointF point) {
    if (!shelfPress) {
        shelfPress = point;
        shelfPressScroll = shelfScroll;
        shelfPressItem.reset();
        for (const auto& [frame, item] : shelfCards) {
            if (frame.contains(point)) {
                shelfPressItem = item;
            }
        }
        shelfGesture = ShelfGesture::undecided;
        return;
    }
    const QPointF moved = point - *shelfPress;
    if (shelfGesture == ShelfGesture::undecided) {
        // A press that has not gone far is still a click.
        if (moved.manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
            return;
        }
        // Sideways along a row that scrolls moves the row; any other way pulls the card out.
        const bool sideways = std::abs(moved.x()) > std::abs(moved.y());
        if (shelfScrollLimit > 0 && (sideways || !shelfPressItem)) {
            shelfGesture = ShelfGesture::scrolling;
        } else {
            // One drag per press is enough.
            shelfGesture = ShelfGesture::draggingOut;
            if (shelfPressItem && onStartDrag) {
                // The drag may outlast this card: nothing of it is touched once the host is asked.
                const auto start = onStartDrag;
                start(IslandExpandedPagesView::shelfDragData(*shelfPressItem));
            }
            return;
        }
    }
    if (shelfGesture == ShelfGesture::scrolling) {
        setShelfScroll(shelfPressScroll - moved.x());
    }
}

void IslandExpandedPagesView::State::releaseShelf() {
    shelfPress.reset();
    shelfPressItem.reset();
    shelfGesture = ShelfGesture::undecided;
}

void IslandExpandedPagesView::State::setShelfScroll(double offset) {
    const double clamped = std::clamp(offset, 0.0, shelfScrollLimit);
    if (clamped != shelfScroll) {
        shelfScroll = clamped;
        frames.requestFrame();
    }
}

bool IslandExpandedPagesView::State::wheelShelf(QPointF point, QPointF delta, bool precise) {
    if (!shelfFrame || shelfScrollLimit <= 0 || !shelfFrame->contains(point)) {
        return false;
    }
    // A notch moves the row by one card; up and left bring the earlier cards back.
    const double along = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    setShelfScroll(shelfScroll - along * (precise ? 1 : cardSize.width() + cardSpacing));
    return true;
}

void IslandExpandedPagesView::State::paintShelfPage(PaintContext& ctx, const QRectF& area) {
    QPainter& painter = ctx.painter;
    const std::vector<ShelfItem>& items = store.shelfItems();
    const std::vector<std::string>& snippets = store.recentClipboardSnippets();
    DropShelfService& shelf = store.dropShelfService();

    // Header: the count or the hint, then the pills.
    const TextStyle headerStyle = style(11, FontWeight::medium);
    IslandPillButton& addPill =
        pill(QStringLiteral("shelf.add"), {.title = QStringLiteral("添加文件"),
                                           .systemName = SymbolName("plus"),
                                           .isSelected = false,
                                           .tintColor = colors::cyan(),
                                           .fontSize = 10.5,
                                           .action = [this] { chooseFilesForShelf(); }});
    IslandPillButton* clearPill = nullptr;
    if (!items.empty()) {
        clearPill =
            &pill(QStringLiteral("shelf.clear"), {.title = QStringLiteral("清空"),
                                                  .isSelected = false,
                                                  .tintColor = colors::red(),
                                                  .fontSize = 10.5,
                                                  .action = [this] { store.dropShelfService().clearAll(); }});
    }
    const QString header = headerText(items.size());
    std::vector<StackItem> headerItems{textItem(header, headerStyle), StackItem::spacer(8),
                                       StackItem::fixed(addPill.idealSize())};
    if (clearPill != nullptr) {
        headerItems.push_back(StackItem::fixed(clearPill->idealSize()));
    }
    const double headerHeight = addPill.idealSize().height();

    const TextStyle snippetStyle = style(11, FontWeight::regular);
    const TextStyle keepStyle = style(10.5, FontWeight::bold);
    const double snippetHeight = std::max(typography::lineHeight(snippetStyle), symbolSize(11).height()) + 10;

    // The cards keep their size; when the snippet row joins them the gaps give way first.
    double sectionSpacing = columnSpacing;
    std::vector<StackItem> sections{StackItem::fixed({area.width(), headerHeight})};
    if (items.empty()) {
        sections.push_back(StackItem::fill(-1));
    } else {
        sections.push_back(StackItem::fixed({area.width(), cardSize.height()}));
        const double content = headerHeight + cardSize.height() + (snippets.empty() ? 0 : snippetHeight);
        const double gaps = snippets.empty() ? 1 : 2;
        sectionSpacing = std::clamp((area.height() - content) / gaps, 0.0, columnSpacing);
    }
    if (!snippets.empty()) {
        sections.push_back(StackItem::fixed({area.width(), snippetHeight}));
    }
    const auto rows = arrangeColumn(
        area, sections, {.spacing = sectionSpacing, .cross = Alignment::leading, .main = Alignment::leading});

    const auto headerRects = arrangeRow(rows[0], headerItems, {.spacing = 8});
    typography::draw(painter, header, headerStyle, headerRects[0], colors::white(0.76));
    addPill.paint(ctx, headerRects[2]);
    if (clearPill != nullptr) {
        clearPill->paint(ctx, headerRects[3]);
    }

    const QRectF shelfArea = rows[1];
    if (items.empty()) {
        // The placeholder fills the shelf's room, its content centred.
        fillPath(painter, continuousRoundedRect(shelfArea, 16), colors::white(0.06));
        const TextStyle titleStyle = style(13, FontWeight::bold);
        const TextStyle bodyStyle = style(11, FontWeight::regular);
        const QSizeF icon = symbolSize(22);
        const QRectF inner = Insets::all(14).inset(shelfArea);
        const double textWidth = std::max(0.0, inner.width() - icon.width() - 12);
        const QString body =
            QStringLiteral("从文件管理器或桌面将任意文件拖至屏幕顶边中央，即刻跨应用暂存并可发送到手机。");
        const auto bodyLines = typography::wrapped(body, bodyStyle, textWidth, 2);
        const double titleHeight = typography::lineHeight(titleStyle);
        const double bodyLineHeight = typography::lineHeight(bodyStyle);
        const double columnHeight = titleHeight + 2 + bodyLineHeight * static_cast<double>(bodyLines.size());
        double contentWidth = typography::measure(QStringLiteral("灵动文件空投暂存架"), titleStyle).width();
        for (const QString& line : bodyLines) {
            contentWidth = std::max(contentWidth, typography::measure(line, bodyStyle).width());
        }
        const StackItem content[] = {StackItem::fixed(icon),
                                     StackItem::fixed({std::min(contentWidth, textWidth), columnHeight})};
        const auto contentRects = arrangeRow(inner, content, {.spacing = 12});
        drawSymbol(painter, "tray.and.arrow.down.fill", contentRects[0], 22, colors::cyan(),
                   FontWeight::regular);
        const QRectF column = contentRects[1];
        typography::draw(painter, QStringLiteral("灵动文件空投暂存架"), titleStyle,
                         QRectF(column.left(), column.top(), column.width(), titleHeight), colors::white());
        double y = column.top() + titleHeight + 2;
        for (const QString& line : bodyLines) {
            typography::draw(painter, line, bodyStyle,
                             QRectF(column.left(), y, column.width(), bodyLineHeight), colors::white(0.62));
            y += bodyLineHeight;
        }
    } else {
        // The cards run left to right and scroll sideways; at either end the outer card shows
        // whole, flush with the page's edge.
        const double rowWidth =
            static_cast<double>(items.size()) * (cardSize.width() + cardSpacing) - cardSpacing;
        shelfScrollLimit = std::max(0.0, rowWidth - shelfArea.width());
        shelfScroll = std::clamp(shelfScroll, 0.0, shelfScrollLimit);
        shelfCards.clear();
        if (ctx.hits != nullptr) {
            shelfFrame = painter.worldTransform().mapRect(shelfArea);
            // The whole row takes presses: on a card it may become a drag out, and anywhere a
            // sideways drag scrolls. One owner for all of it, so a press whose card scrolls out
            // of sight keeps going.
            ctx.hits->add(painter, shelfArea,
                          {.owner = &plainOwners[QStringLiteral("shelf.row")],
                           .lifetime = lifetime.watch(),
                           .onDragChanged = [this](QPointF point) { pressShelf(point); },
                           .onDragEnded = [this](QPointF) { releaseShelf(); }});
        }
        painter.save();
        painter.setClipRect(shelfArea, Qt::IntersectClip);
        const double cardHeight = std::min(cardSize.height(), shelfArea.height());
        const TextStyle titleStyle = style(11.5, FontWeight::semibold);
        const TextStyle kindStyle = style(10, FontWeight::regular);
        double left = shelfArea.left() - shelfScroll;
        for (const ShelfItem& item : items) {
            const QRectF cardRect(left, shelfArea.top(), cardSize.width(), cardHeight);
            left += cardSize.width() + cardSpacing;
            if (cardRect.right() <= shelfArea.left()) {
                continue;
            }
            if (cardRect.left() >= shelfArea.right()) {
                break;
            }
            const QRectF visible = cardRect.intersected(shelfArea);
            shelfCards.emplace_back(visible, item);
            fillPath(painter, continuousRoundedRect(cardRect, 16), colors::white(0.08));
            strokeRoundedRectBorder(painter, cardRect, 16, 1, colors::white(0.1));

            const StackItem parts[] = {
                StackItem::fixed({cardSize.width() - 2 * cardInset, iconSide}),
                StackItem::fixed({cardSize.width() - 2 * cardInset, typography::lineHeight(titleStyle)}),
                StackItem::fixed({cardSize.width() - 2 * cardInset, typography::lineHeight(kindStyle)}),
                StackItem::fixed({cardSize.width() - 2 * cardInset, actionSize.height()})};
            const double contentHeight = measureColumn(parts).height();
            // The gaps give way first when the card is shorter than its content.
            const double spacing = std::clamp((cardHeight - 2 * cardInset - contentHeight) / 3, 1.0, 5.0);
            const auto partRects =
                arrangeColumn(Insets::all(cardInset).inset(cardRect), parts,
                              {.spacing = spacing, .cross = Alignment::leading, .main = Alignment::leading});

            const QString key = qs(item.id.uuidString());
            const QRectF iconRect(partRects[0].left(), partRects[0].top(), iconSide, iconSide);
            drawItemIcon(painter, shelf.iconName(item), iconRect, ctx.displayScale);
            const QSizeF removeSize = symbolSize(13);
            const QRectF removeRect(partRects[0].right() - removeSize.width(),
                                    partRects[0].center().y() - removeSize.height() / 2, removeSize.width(),
                                    removeSize.height());
            drawSymbol(painter, "xmark.circle.fill", removeRect, 13, colors::white(0.45));

            typography::draw(painter, qs(item.title), titleStyle, partRects[1], colors::white());
            typography::draw(painter, qs(item.kindDescription), kindStyle, partRects[2], colors::white(0.55));

            const QRectF shareRect(partRects[3].topLeft(), actionSize);
            const QRectF otherRect(shareRect.right() + 6, shareRect.top(), actionSize.width(),
                                   actionSize.height());
            const auto disc = [](const QRectF& frame) {
                const double side = std::min(frame.width(), frame.height());
                return QRectF(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
            };
            fillPath(painter, capsule(disc(shareRect)), colors::withOpacity(colors::cyan(), 0.18));
            drawSymbol(painter, "dot.radiowaves.left.and.right", shareRect, 11, colors::cyan(),
                       FontWeight::semibold);
            const bool isFile = item.fileURL().has_value();
            fillPath(painter, capsule(disc(otherRect)), colors::white(0.12));
            drawSymbol(painter, isFile ? SymbolName("folder") : SymbolName("doc.on.doc"), otherRect, 11,
                       colors::white(0.86), FontWeight::semibold);

            if (ctx.hits != nullptr && visible.isValid()) {
                const auto add = [&](const QRectF& rect, const QString& id, std::function<void()> action,
                                     const QString& help) {
                    const QRectF target = rect.intersected(shelfArea);
                    if (target.isEmpty()) {
                        return;
                    }
                    ctx.hits->add(painter, target,
                                  {.owner = &plainOwners[id + key],
                                   .lifetime = lifetime.watch(),
                                   .onTap = std::move(action),
                                   .tooltip = help});
                };
                // The row under the card is its drag source; its buttons lie on top of it.
                const UUID id = item.id;
                add(
                    removeRect.adjusted(-3, -3, 3, 3), QStringLiteral("remove."),
                    [this, id] { store.dropShelfService().removeItem(id); }, QStringLiteral("移除"));
                add(
                    shareRect, QStringLiteral("share."),
                    [this, item] { store.sendItemViaAirDropWithHUD(item, chooseShareTarget); },
                    QStringLiteral("发送到手机（KDE Connect）"));
                if (isFile) {
                    add(
                        otherRect, QStringLiteral("reveal."),
                        [this, item] { store.dropShelfService().openInFinder(item); },
                        QStringLiteral("在文件管理器中显示"));
                } else {
                    add(
                        otherRect, QStringLiteral("copy."),
                        [this, item] { store.dropShelfService().copyItemToPasteboard(item); },
                        QStringLiteral("复制文本"));
                }
            }
        }
        painter.restore();
    }

    if (!snippets.empty()) {
        const QRectF row = rows[2];
        fillPath(painter, capsule(row), colors::white(0.07));
        const QString snippet = qs(snippets.front());
        const QString keep = QStringLiteral("暂存");
        const StackItem parts[] = {StackItem::fixed(symbolSize(11)), textItem(snippet, snippetStyle),
                                   StackItem::spacer(),
                                   StackItem::fixed(typography::measure(keep, keepStyle))};
        const auto rects = arrangeRow(row, parts, {.spacing = 8, .insets = Insets::symmetric(10, 5)});
        drawSymbol(painter, "doc.on.clipboard", rects[0], 11, colors::indigo());
        typography::draw(painter, snippet, snippetStyle, rects[1], colors::white(0.84));
        typography::draw(painter, keep, keepStyle, rects[3], colors::cyan());
        if (ctx.hits != nullptr) {
            const std::string text = snippets.front();
            // The snippet itself copies it back; "暂存" keeps it on the shelf.
            ctx.hits->add(painter, QRectF(row.left(), row.top(), rects[2].left() - row.left(), row.height()),
                          {.owner = &plainOwners[QStringLiteral("snippet.copy")],
                           .lifetime = lifetime.watch(),
                           .onTap = [this, text] { store.dropShelfService().copySnippet(text); },
                           .tooltip = QStringLiteral("复制")});
            ctx.hits->add(painter, rects[3].adjusted(-4, -5, 4, 5),
                          {.owner = &plainOwners[QStringLiteral("snippet.keep")],
                           .lifetime = lifetime.watch(),
                           .onTap = [this, text] { store.dropShelfService().addTextSnippet(text); },
                           .tooltip = QStringLiteral("暂存")});
        }
    }
}

} // namespace quillmere
