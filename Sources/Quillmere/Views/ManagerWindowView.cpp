/*
 * Builds the manager window's whole content: a sidebar list of five sections with a footprint card
 * beneath it, and beside it a header bar above a stacked widget of section pages. Every piece
 * registers a refresh callback with one shared Binding, and the constructor connects
 * IslandStore::changed to Binding::refresh, so each store change reruns all of them. The header's
 * master switch and demonstration chips act on the store, and the store's next change feeds back
 * into the header. A sidebar row, a stacked page index and a ManagerSection value are one number,
 * so the section table, the page order and the enum must keep the same order. Left presses that
 * reach the background start a system move of the window through moveWindow.
 */
#include "Quillmere/Views/ManagerWindowView.hpp"

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"
#include "Quillmere/Views/ManagerWindowViewParts.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <array>

namespace quillmere {

using namespace manager;

namespace {

// One sidebar row; its position in sectionEntries is the sidebar row, which setSection also uses
// as the stacked page index.
struct SectionEntry {
    ManagerSection section;
    const char* title;
    SymbolName symbol;
};

// Kept in ManagerSection order (overview, appearance, motion, modules, system), which is also the
// order the constructor adds the section pages; reordering one without the others shows the wrong
// page for a row.
constexpr std::array<SectionEntry, 5> sectionEntries{{
    {ManagerSection::overview, "总览与实景舞台", "sparkles.rectangle.stack"},
    {ManagerSection::appearance, "位置与外观适配", "display"},
    {ManagerSection::motion, "物理动效与手势", "wand.and.stars"},
    {ManagerSection::modules, "官方功能与弹窗", "bell.badge"},
    {ManagerSection::system, "快捷键与系统", "keyboard"},
}};

// Only the hidden mode looks at isEnabled, so the pill tells a switched-off island apart from one
// hidden while enabled. A value outside the listed cases falls out of the switch and gives an
// empty pill text.
QString statusText(IslandSurfaceMode mode, bool isEnabled) {
    switch (mode) {
    case IslandSurfaceMode::hidden:
        return isEnabled ? QStringLiteral("智能隐身") : QStringLiteral("已停用");
    case IslandSurfaceMode::idle:
        return QStringLiteral("官方隐匿胶囊");
    case IslandSurfaceMode::compact:
        return QStringLiteral("紧凑实时活动");
    case IslandSurfaceMode::split:
        return QStringLiteral("双岛水滴分离");
    case IslandSurfaceMode::alert:
        return QStringLiteral("瞬态弹窗 HUD");
    case IslandSurfaceMode::dropTarget:
        return QStringLiteral("顶部磁吸空投");
    case IslandSurfaceMode::expanded:
        return QStringLiteral("展开交互卡片");
    }
    return {};
}

// One demonstration button: tint is a colour function that the header calls with 1, and action is
// a no-argument IslandStore member that the click calls on the binding's store.
struct Chip {
    const char* label;
    QColor (*tint)(double);
    void (IslandStore::*action)();
};

// Fourteen chips in display order; each object name is built from its index (demoChip0 to
// demoChip13). The header's refresh relabels the last chip from store.isExpanded(), so the expand
// toggle has to stay last.
const std::array<Chip, 14> chips{{
    {"▶ 音乐进度条", colors::pink, &IslandStore::demoPlayMusic},
    {"✨ 切歌 Sneak Peek", colors::purple, &IslandStore::demoSneakPeek},
    {"🎤 同步歌词", colors::indigo, &IslandStore::demoToggleLyrics},
    {"🔕 静音红铃", colors::red, &IslandStore::demoSilentRing},
    {"🔐 Face ID 方阵", colors::green, &IslandStore::demoFaceID},
    {"🚀 模拟打开应用", colors::cyan, &IslandStore::demoAppLaunch},
    {"📞 模拟来电", colors::mint, &IslandStore::demoIncomingCall},
    {"💧 双岛水滴分离", colors::teal, &IslandStore::demoSplitIsland},
    {"🔊 音量 HUD", colors::blue, &IslandStore::demoVolumeHUD},
    {"☀️ 亮度 HUD", colors::yellow, &IslandStore::demoBrightnessHUD},
    {"🎧 AirPods 连接", colors::green, &IslandStore::demoBluetoothHUD},
    {"🔋 充电电量", colors::mint, &IslandStore::demoBatteryHUD},
    {"📡 发送到手机", colors::blue, &IslandStore::demoAirDrop},
    {"🪄 展开交互卡", colors::orange, &IslandStore::demoToggleExpand},
}};

// A 36×36 pixmap at device pixel ratio 2 is 18×18 logical pixels, matching the sidebar's icon
// size, and the glyph is drawn into that 18×18 logical rectangle at size 14. The transparent fill
// comes first because a new QPixmap's contents are undefined.
QIcon sectionIcon(SymbolName symbol, const QColor& color) {
    QPixmap pixmap(QSize(36, 36));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, symbol, QRectF(0, 0, 18, 18), 14, color);
    return QIcon(pixmap);
}

// The application's own footprint and the machine's load, under the sidebar's list.
QWidget* makeFootprintCard(Binding& binding) {
    // The card's labels start empty; the refresh callback registered below fills them from the
    // store's telemetry each time the binding refreshes.
    auto* card = new CardFrame(12, 0.5, 0);
    card->setObjectName(QStringLiteral("footprintCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(5);
    heading->addWidget(new SymbolWidget("leaf.fill", 11, colors::green()));
    heading->addWidget(label(QStringLiteral("轻量化运行监控"), 11, FontWeight::semibold));
    heading->addStretch(1);
    column->addLayout(heading);
    QLabel* footprint = label({}, 12, FontWeight::bold);
    footprint->setFont(font(12, FontWeight::bold, true));
    footprint->setObjectName(QStringLiteral("footprintMemory"));
    column->addWidget(footprint);
    QLabel* load = label({}, 10, FontWeight::regular, true);
    load->setObjectName(QStringLiteral("footprintLoad"));
    column->addWidget(load);
    // Captures the binding by reference and the two labels by pointer, so the binding, held in the
    // view's Parts, must outlive these labels. A cpuUsageRatio of 0.25 is multiplied to 25 before
    // rounding and shows as 25%.
    binding.onRefresh([&binding, footprint, load] {
        const SystemTelemetrySnapshot& telemetry = binding.store().telemetry();
        footprint->setText(QStringLiteral("自身占用：%1 MB").arg(fixed(telemetry.appMemoryFootprintMB, 1)));
        load->setText(QStringLiteral("整机 CPU %1% · 内存 %2 GB")
                          .arg(rounded(telemetry.cpuUsageRatio * 100))
                          .arg(fixed(telemetry.usedMemoryGB, 1)));
    });
    // The plain wrapper adds a 10-pixel inset on every side, so the card does not touch the
    // sidebar's edges.
    auto* outer = new QWidget;
    auto* inset = new QVBoxLayout(outer);
    inset->setContentsMargins(10, 10, 10, 10);
    inset->addWidget(card);
    return outer;
}

// Builds the header's icon, title with status pill, screen line, master switch and a
// sideways-scrolling chip strip, then one refresh callback that keeps all of them in step with the
// store.
QWidget* makeHeaderBar(Binding& binding) {
    auto* bar = new CardFrame(24, 0, 0);
    bar->setGlass(true);
    bar->setObjectName(QStringLiteral("headerBar"));
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    auto* icon = new HeaderIcon;
    icon->setObjectName(QStringLiteral("headerIcon"));
    top->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(label(QStringLiteral("Quillmere 灵动岛控制台"), 15, FontWeight::bold));
    auto* pill = new StatusPill;
    pill->setObjectName(QStringLiteral("statusPill"));
    titleRow->addWidget(pill);
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    auto* screenLine = new ElidedLabel;
    screenLine->setFont(font(11.5));
    QPalette screenPalette = screenLine->palette();
    screenPalette.setColor(QPalette::WindowText, secondary(*screenLine));
    screenLine->setPalette(screenPalette);
    screenLine->setObjectName(QStringLiteral("screenLine"));
    titles->addWidget(screenLine);
    top->addLayout(titles, 1);
    auto* master = new SwitchBox({});
    master->setObjectName(QStringLiteral("isEnabled"));
    master->setFont(font(12.5, FontWeight::semibold));
    // A user toggle writes isEnabled through the binding; the refresh below sets the switch under
    // a signal blocker, so that programmatic update does not come back here and write again.
    QObject::connect(master, &QCheckBox::toggled, master, [&binding](bool on) {
        binding.write([on](IslandSettings& settings) { settings.isEnabled = on; });
    });
    top->addWidget(master);
    column->addLayout(top);

    auto* chipRow = new QWidget;
    auto* row = new QHBoxLayout(chipRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    // Keeps the final chip, the expand toggle, for relabelling in the refresh; chips is never
    // empty, so it is set by the time the loop ends.
    CapsuleChip* lastChip = nullptr;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const Chip& chip = chips[i];
        auto* button = new CapsuleChip(QString::fromUtf8(chip.label), chip.tint(1));
        button->setObjectName(QStringLiteral("demoChip%1").arg(i));
        // The member pointer is copied into the lambda, while the binding is held by reference and
        // must outlive the button.
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [&binding, action = chip.action] { (binding.store().*action)(); });
        row->addWidget(button);
        lastChip = button;
    }
    row->addStretch(1);
    auto* chipScroll = new SidewaysScrollArea;
    chipScroll->setObjectName(QStringLiteral("demoChips"));
    // findChildren returns the chip buttons made above; the trailing stretch is a layout item, not
    // a widget, so only the chips are handed to the scroll area.
    for (QAbstractButton* chip : chipRow->findChildren<QAbstractButton*>()) {
        chipScroll->watchFocus(chip);
    }
    // The fixed height taken from the row's size hint keeps the strip one chip tall, so a row
    // wider than the header scrolls sideways instead of growing.
    chipScroll->setWidgetResizable(true);
    chipScroll->setWidget(chipRow);
    chipScroll->setFixedHeight(chipRow->sizeHint().height());
    // Both the viewport and the row stop painting their own background, so the header's glass
    // shows behind the chips.
    chipScroll->viewport()->setAutoFillBackground(false);
    chipRow->setAutoFillBackground(false);
    column->addWidget(chipScroll);

    binding.onRefresh([&binding, icon, pill, screenLine, master, lastChip] {
        const IslandStore& store = binding.store();
        const bool enabled = store.settings().isEnabled;
        icon->setEnabledLook(enabled);
        pill->show(statusText(store.resolvedState().surfaceMode, enabled), enabled);
        const ScreenDescriptor screen = store.targetScreen();
        // The menu bar height is cast to long long, which drops any fraction: a height of 30.5
        // prints as 30pt.
        screenLine->setText(QStringLiteral("1:1 官方 iOS 灵动岛 × 液态玻璃 · 主屏 %1 (%2 · %3pt 菜单栏)")
                                .arg(text(screen.name), text(screen.resolutionText))
                                .arg(static_cast<long long>(screen.menuBarHeight)));
        {
            // Without the blocker, setChecked would emit toggled and write the same isEnabled
            // value straight back to the store.
            const QSignalBlocker blocker(master);
            master->setChecked(enabled);
        }
        // The text differs in width between the two states, so updateGeometry asks the layout to
        // resize the switch; the chip relabel below does the same.
        master->setText(enabled ? QStringLiteral("已开启") : QStringLiteral("已关闭"));
        master->updateGeometry();
        lastChip->setText(store.isExpanded() ? QStringLiteral("收起面板")
                                             : QStringLiteral("🪄 展开交互卡"));
        lastChip->updateGeometry();
    });
    return bar;
}

} // namespace

// Per-view state behind the pointer: the binding every section registers with, the current
// section, and the sidebar and page stack that the constructor fills in.
struct ManagerWindowView::Parts {
    explicit Parts(IslandStore& store) : binding(store) {}
    Binding binding;
    ManagerSection section = ManagerSection::overview;
    QListWidget* sidebar = nullptr;
    QStackedWidget* sections = nullptr;
};

ManagerWindowView::ManagerWindowView(IslandStore& store, QWidget* parent)
    : QWidget(parent), parts_(std::make_unique<Parts>(store)) {
    loadSymbolFonts();
    // If the window has no native handle yet, windowHandle() is null and the press does nothing.
    moveWindow = [this] {
        if (QWindow* handle = window()->windowHandle()) {
            handle->startSystemMove();
        }
    };
    Binding& binding = parts_->binding;

    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);

    auto* sidebarColumn = new QWidget;
    sidebarColumn->setObjectName(QStringLiteral("sidebar"));
    sidebarColumn->setMinimumWidth(204);
    sidebarColumn->setMaximumWidth(238);
    auto* sidebarLayout = new QVBoxLayout(sidebarColumn);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    parts_->sidebar = new QListWidget;
    parts_->sidebar->setObjectName(QStringLiteral("sections"));
    parts_->sidebar->setFrameShape(QFrame::NoFrame);
    parts_->sidebar->setFont(manager::font(13, FontWeight::medium));
    parts_->sidebar->setIconSize(QSize(18, 18));
    parts_->sidebar->setSpacing(1);
    for (const SectionEntry& entry : sectionEntries) {
        // Icons are drawn once here in the view's current WindowText colour.
        auto* item = new QListWidgetItem(sectionIcon(entry.symbol, palette().color(QPalette::WindowText)),
                                         QString::fromUtf8(entry.title));
        // Row height is the line height of 13-point medium text plus 14 pixels of padding; a width
        // of 0 leaves the row as wide as the list.
        item->setSizeHint(QSize(0, static_cast<int>(typography::lineHeight({13, FontWeight::medium})) + 14));
        parts_->sidebar->addItem(item);
    }
    sidebarLayout->addWidget(parts_->sidebar, 1);
    sidebarLayout->addWidget(makeFootprintCard(binding));
    split->addWidget(sidebarColumn);

    auto* detail = new QWidget;
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    auto* headerInset = new QVBoxLayout;
    headerInset->setContentsMargins(20, 14, 20, 10);
    headerInset->addWidget(makeHeaderBar(binding));
    detailColumn->addLayout(headerInset);
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, primary(*this, 0.22));
    divider->setPalette(dividerPalette);
    detailColumn->addWidget(divider);
    parts_->sections = new QStackedWidget;
    parts_->sections->addWidget(makeOverviewSection(binding));
    parts_->sections->addWidget(makeAppearanceSection(binding));
    parts_->sections->addWidget(makeMotionSection(binding));
    parts_->sections->addWidget(makeModulesSection(binding));
    parts_->sections->addWidget(makeSystemSection(binding));
    detailColumn->addWidget(parts_->sections, 1);
    split->addWidget(detail);
    // Extra width goes to the detail side; the initial 216 + 664 adds up to the 880 of sizeHint.
    split->setStretchFactor(1, 1);
    split->setSizes({216, 664});

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    // The first row is chosen before the handler is connected, so it does not call setSection;
    // Parts already starts on overview and the stack's first page is overview.
    parts_->sidebar->setCurrentRow(0);
    connect(parts_->sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        // currentRowChanged reports -1 when no row is selected, and such a row is ignored.
        if (row >= 0 && row < static_cast<int>(sectionEntries.size())) {
            setSection(sectionEntries[static_cast<std::size_t>(row)].section);
        }
    });
    // One connection drives every control: each store change reruns all refresh callbacks
    // registered while building the pages.
    connect(&store, &IslandStore::changed, this, [this] { parts_->binding.refresh(); });
}

ManagerWindowView::~ManagerWindowView() = default;

QSize ManagerWindowView::sizeHint() const {
    return {880, 600};
}

void ManagerWindowView::mousePressEvent(QMouseEvent* event) {
    // Presses no control took have come up to here: the background moves the window.
    if (event->button() == Qt::LeftButton && moveWindow) {
        // moveWindow is checked above because it is public and may have been cleared; the press is
        // then accepted so it goes no further.
        moveWindow();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

ManagerSection ManagerWindowView::section() const {
    return parts_->section;
}

// When called from the sidebar handler the row already matches, so the guard stops a loop. When
// called from elsewhere, setCurrentRow emits currentRowChanged and re-enters here once with the
// same section, which stops at the guard.
void ManagerWindowView::setSection(ManagerSection section) {
    parts_->section = section;
    const int row = static_cast<int>(section);
    parts_->sections->setCurrentIndex(row);
    if (parts_->sidebar->currentRow() != row) {
        parts_->sidebar->setCurrentRow(row);
    }
}

} // namespace quillmere
