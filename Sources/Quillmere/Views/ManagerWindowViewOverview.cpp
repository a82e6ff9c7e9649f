/*
 * Builds the overview page of the manager console: a live miniature desktop that renders the real
 * island root view, three metric cards, and four activity rows with start or stop buttons.
 * StageView owns its own frame driver and spring-animated height and scale. It renders the island
 * through a DynamicIslandRootView and routes clicks, hovers and drags to that view.
 * makeOverviewSection builds the widgets once and registers a single refresh closure with the
 * Binding. Each refresh re-reads the store, restarts the stage animation when the surface changes,
 * rewrites every label, and swaps in each row button's current action through showActivity.
 */
#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Views/DynamicIslandRootView.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"
#include "Quillmere/Views/ManagerWindowViewParts.hpp"

#include <QDropEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillmere::manager {

namespace {

// Both the height and the scale animations use this one spring, so a change of surface mode moves
// them together.
constexpr SpringParameters stageSpring{0.34, 0.8};

// Picks the stage's target pixel height from the resolved surface mode. Expanded gives 260 and
// drop target gives 145. An alert gives 210 only when an alert is active and its kind is FaceID;
// any other alert, or no active alert, gives 140. Every other mode reaches the fallback of 108.
double stageHeight(const IslandStore& store) {
    switch (store.resolvedState().surfaceMode) {
    case IslandSurfaceMode::expanded:
        return 260;
    case IslandSurfaceMode::dropTarget:
        return 145;
    case IslandSurfaceMode::alert: {
        const auto& alert = store.activeAlert();
        return alert && alert->kind.is<TransientAlertKind::FaceID>() ? 210 : 140;
    }
    case IslandSurfaceMode::hidden:
    case IslandSurfaceMode::idle:
    case IslandSurfaceMode::compact:
    case IslandSurfaceMode::split:
        break;
    }
    return 108;
}

// The expanded surface is painted at 0.9 and every other mode at 1. paintEvent offsets this by
// giving the root view height()/scale of logical space.
double stageScale(const IslandStore& store) {
    return store.resolvedState().surfaceMode == IslandSurfaceMode::expanded ? 0.9 : 1;
}

// The desktop in miniature with the real island on it: it takes taps and drops as the panel
// does, and runs its own frames so it moves while the window is open.
class StageView : public QWidget {
public:
    // Members are built in declaration order: frames_ comes before root_ and before both
    // AnimatedValues, which all take it. Height and scale start at the current state's targets, so
    // opening the window shows the stage already settled rather than animating in.
    explicit StageView(IslandStore& store)
        : store_(store), frames_(store.scheduler()), root_(store, frames_, true),
          height_(&frames_, stageHeight(store)), scale_(&frames_, stageScale(store)) {
        setObjectName(QStringLiteral("stage"));
        setAcceptDrops(true);
        setMouseTracking(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Sets the fixed height once before any frame runs, so the first layout already uses the
        // starting height.
        applyHeight();
        // On every animation frame the widget height follows the spring's current value and the
        // island is repainted.
        frames_.onFrame = [this] {
            applyHeight();
            update();
        };
    }
    // Clears the frame callback before the members are torn down, so a late frame cannot call back
    // into this widget while it is being destroyed.
    ~StageView() override { frames_.onFrame = nullptr; }

    // Restarts the springs only when the mode, the selected tab or the target height has changed.
    // Calling animateTo on every refresh would restart a motion that is already under way. The
    // repaint at the end runs on every refresh, because the island's content can change without
    // any change of size.
    void refresh() {
        const IslandSurfaceMode mode = store_.resolvedState().surfaceMode;
        const ExpandedTab tab = store_.selectedTab();
        const double height = stageHeight(store_);
        // mode_ and tab_ start as idle and media, so the first refresh after opening in another
        // mode or tab animates toward the target it already holds.
        if (mode != mode_ || tab != tab_ || height != height_.target()) {
            mode_ = mode;
            tab_ = tab;
            height_.animateTo(height, stageSpring);
            scale_.animateTo(stageScale(store_), stageSpring);
        }
        update();
    }

    // Returns the height the spring is heading to, not the height currently on screen.
    double targetHeight() const { return height_.target(); }

protected:
    // Paint order matters. hits_ is reset first, so the regions the root view registers this frame
    // replace last frame's. Wallpaper, menu bar and island are drawn inside the rounded clip. The
    // outline is stroked after restore(), so it is neither clipped nor scaled.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        hits_.beginFrame(painter);
        const QRectF bounds(0, 0, width(), height());
        // The half-pixel inset puts the 1-pixel outline stroke on pixel centres inside the widget.
        const QPainterPath outline = continuousRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 16);
        painter.save();
        painter.setClipPath(outline);
        // The gradient comes from the diagonal helper, and its stops are then set again with an
        // extra middle colour at 0.5.
        QLinearGradient gradient =
            colors::diagonal(bounds, colors::rgb(0.11, 0.24, 0.44), colors::rgb(0.08, 0.12, 0.24));
        gradient.setColorAt(0, colors::rgb(0.11, 0.24, 0.44));
        gradient.setColorAt(0.5, colors::rgb(0.14, 0.18, 0.36));
        gradient.setColorAt(1, colors::rgb(0.08, 0.12, 0.24));
        painter.fillRect(bounds, gradient);
        paintMenuBar(painter, QRectF(0, 0, width(), 30));

        // Scales about the top edge's horizontal centre, so the island stays centred and pinned to
        // the top. The root view gets height()/scale of room: at a height of 260 and a scale of
        // 0.9 that is about 288.9, which is drawn back down to 260.
        const double scale = scale_.value();
        painter.translate(bounds.center().x(), 0);
        painter.scale(scale, scale);
        painter.translate(-bounds.center().x(), 0);
        PaintContext context{painter, &hits_, devicePixelRatioF()};
        root_.paint(context, QRectF(0, 0, width(), height() / scale));
        painter.restore();

        painter.setPen(QPen(primary(*this, 0.12), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }

    // Only the left button is forwarded. hits_ turns a press followed by a release into a tap on
    // whatever region lies under the pointer.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            hits_.pointerPressed(event->position());
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            hits_.pointerReleased(event->position());
        }
    }
    // Moves arrive without a pressed button because mouse tracking is enabled in the constructor,
    // which gives hits_ hover as well as drags.
    void mouseMoveEvent(QMouseEvent* event) override { hits_.pointerMoved(event->position()); }
    void leaveEvent(QEvent*) override { hits_.pointerLeft(); }

    // A drag is taken only when the root view accepts its MIME data. Marking the root as
    // drop-targeted is what later dragMove and drop checks rely on.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData() != nullptr && DynamicIslandRootView::canAccept(*event->mimeData())) {
            root_.setDropTargeted(true);
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    // While the root is not drop-targeted, the move is left unaccepted.
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (root_.isDropTargeted()) {
            event->acceptProposedAction();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { root_.setDropTargeted(false); }
    // The drop-target mark is cleared whether or not the root takes the data. Only a taken drop
    // accepts the proposed action.
    void dropEvent(QDropEvent* event) override {
        const bool taken = event->mimeData() != nullptr && root_.drop(*event->mimeData());
        root_.setDropTargeted(false);
        if (taken) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }

private:
    // Rounds the spring's value to whole pixels; for example, 183.5 becomes 184. setFixedHeight
    // sets both the minimum and the maximum. It is called only when the height or the minimum
    // differs, so the layout is not redone on frames that land on the same pixel.
    void applyHeight() {
        const int height = static_cast<int>(std::lround(height_.value()));
        if (height != this->height() || minimumHeight() != height) {
            setFixedHeight(height);
        }
    }

    // Lays out the left side with an x cursor that moves left to right. The launcher symbol is
    // centred at x plus half its width. The app name is measured so the menus start 14 past it,
    // and the menus get a fixed 300-wide rectangle. The right side runs right to left: the date is
    // right-aligned 16 from the edge, then the search and wifi glyphs each step left by their
    // width plus 12.
    void paintMenuBar(QPainter& painter, const QRectF& bar) {
        // Ultra-thin material over the wallpaper.
        painter.fillRect(bar, colors::white(0.1));
        // A half-pixel hairline along the bar's bottom edge.
        painter.fillRect(QRectF(bar.left(), bar.bottom() - 0.5, bar.width(), 0.5), colors::white(0.12));
        const QColor ink = colors::white(0.88);
        double x = bar.left() + 16;
        const double middle = bar.center().y();
        const QSizeF launcher = symbolSize(12);
        drawSymbol(painter, "folder", QPointF(x + launcher.width() / 2, middle), 12, ink,
                   FontWeight::semibold);
        x += launcher.width() + 14;
        const TextStyle finder{12, FontWeight::bold};
        const QString finderText = QStringLiteral("文件管理器");
        typography::draw(painter, finderText, finder, QRectF(x, bar.top(), 200, bar.height()), ink);
        x += typography::measure(finderText, finder).width() + 14;
        const TextStyle menus{12};
        typography::draw(painter, QStringLiteral("文件  编辑  查看  转到"), menus,
                         QRectF(x, bar.top(), 300, bar.height()), colors::withOpacity(ink, 0.82));

        const TextStyle status{11.5, FontWeight::medium};
        const QString date = QStringLiteral("11月17日 周二");
        double right = bar.right() - 16;
        const double dateWidth = typography::measure(date, status).width();
        typography::draw(painter, date, status, QRectF(right - dateWidth, bar.top(), dateWidth, bar.height()),
                         ink);
        right -= dateWidth + 12;
        const QSizeF glyph = symbolSize(11.5);
        drawSymbol(painter, "magnifyingglass", QPointF(right - glyph.width() / 2, middle), 11.5, ink,
                   FontWeight::medium);
        right -= glyph.width() + 12;
        drawSymbol(painter, "wifi", QPointF(right - glyph.width() / 2, middle), 11.5, ink,
                   FontWeight::medium);
    }

    // The store must outlive the stage, because refresh and stageHeight read it through this
    // reference.
    IslandStore& store_;
    // The stage's own frame driver, built from the store's scheduler. Its onFrame callback drives
    // applyHeight and the repaints.
    FrameDriver frames_;
    DynamicIslandRootView root_;
    // Hit regions recorded by the root view during paint and queried by the mouse handlers.
    HitRegions hits_;
    AnimatedValue height_;
    AnimatedValue scale_;
    // The last mode and tab that refresh acted on, compared on the next refresh to decide whether
    // to restart the springs.
    IslandSurfaceMode mode_ = IslandSurfaceMode::idle;
    ExpandedTab tab_ = ExpandedTab::media;
};

// A figure of the machine or the island: symbol, value, title and a line of detail.
struct MetricCard {
    // Non-owning pointers to the card's widgets, which the frame parents through its layouts. The
    // struct is copied by value into the refresh closure.
    CardFrame* frame;
    SymbolWidget* symbol;
    QLabel* value;
    QLabel* detail;
};

// Builds one card, with the symbol and value on the top line, then the title, then the detail. The
// value uses the digits form of the font. The title label is not returned because it never
// changes. The value and detail start empty until the caller or the refresh closure fills them.
MetricCard makeMetricCard(std::string_view symbol, const QColor& tint, const QString& title,
                          const char* name) {
    auto* frame = new CardFrame(16, 0.32, 0.08);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    auto* glyph = new SymbolWidget(symbol, 14, tint, FontWeight::semibold);
    top->addWidget(glyph);
    QLabel* value = label({}, 20, FontWeight::bold);
    value->setFont(font(20, FontWeight::bold, true));
    value->setObjectName(QStringLiteral("value"));
    top->addWidget(value);
    top->addStretch(1);
    column->addLayout(top);
    column->addWidget(label(title, 11.5, FontWeight::semibold));
    QLabel* detail = label({}, 10.5, FontWeight::regular, true);
    detail->setObjectName(QStringLiteral("detail"));
    column->addWidget(detail);
    return {frame, glyph, value, detail};
}

// One of the live activities: a dot, its title and state, and the button that starts or ends it.
struct ActivityRow {
    // Widget pointers plus the action the button runs now. showActivity replaces the action on
    // every refresh.
    QWidget* row;
    Dot* dot;
    QLabel* status;
    QPushButton* button;
    std::function<void()> action;
};

// The record lives on the heap so the click handler can call whatever action is current without
// reconnecting. Tying the connection to the button ends it when the button goes away.
ActivityRow* makeActivityRow(const QString& title, const char* name) {
    auto* activity = new ActivityRow{};
    activity->row = new QWidget;
    activity->row->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(activity->row);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    activity->dot = new Dot(8);
    row->addWidget(activity->dot);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(label(title, 12.5, FontWeight::semibold));
    activity->status = label({}, 11, FontWeight::regular, true);
    activity->status->setObjectName(QStringLiteral("status"));
    // An Ignored horizontal policy keeps a long status from widening the row; showActivity puts
    // the full text in the tooltip.
    activity->status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(activity->status);
    row->addLayout(texts, 1);
    activity->button = new QPushButton;
    activity->button->setObjectName(QStringLiteral("button"));
    row->addWidget(activity->button);
    QObject::connect(activity->button, &QPushButton::clicked, activity->button, [activity] {
        if (activity->action) {
            activity->action();
        }
    });
    // The row owns its record.
    QObject::connect(activity->row, &QObject::destroyed, [activity] { delete activity; });
    return activity;
}

// An inactive row's dot falls back to the palette's secondary colour at 0.35. The status text and
// tooltip are set only when the text differs. The button text and the action are replaced on every
// call.
void showActivity(ActivityRow& activity, const QColor& tint, bool active, const QString& status,
                  const QString& buttonText, std::function<void()> action) {
    activity.dot->setColor(active ? tint : secondary(*activity.dot, 0.35));
    if (activity.status->text() != status) {
        activity.status->setText(status);
        activity.status->setToolTip(status);
    }
    activity.button->setText(buttonText);
    activity.action = std::move(action);
}

} // namespace

// Stacks the header, the stage block, the metric cards and the activity group in one column, then
// wires one refresh closure for all of them. The content goes into a resizable, frameless scroll
// area, and that scroll area is what the caller receives.
QWidget* makeOverviewSection(Binding& binding) {
    IslandStore& store = binding.store();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    header->addWidget(label(QStringLiteral("实景桌面预览舞台与运行概况"), 20, FontWeight::bold));
    QLabel* subtitle =
        label(QStringLiteral("下方舞台实时同步渲染顶部真实灵动岛（支持点击演练、拖拽或展开交互），"
                             "实时测量极低内存占用。"),
              12, FontWeight::regular, true);
    subtitle->setWordWrap(true);
    header->addWidget(subtitle);
    column->addLayout(header);

    auto* stageBlock = new QVBoxLayout;
    stageBlock->setSpacing(8);
    auto* stageTitle = new QHBoxLayout;
    stageTitle->addWidget(label(QStringLiteral("1:1 真实灵动岛实时渲染舞台"), 13, FontWeight::bold));
    stageTitle->addStretch(1);
    QLabel* sizeLine = label({}, 11, FontWeight::semibold, true);
    sizeLine->setFont(font(11, FontWeight::semibold, true));
    sizeLine->setObjectName(QStringLiteral("stageSize"));
    stageTitle->addWidget(sizeLine);
    stageBlock->addLayout(stageTitle);
    auto* stage = new StageView(store);
    stageBlock->addWidget(stage);
    column->addLayout(stageBlock);

    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(12);
    const MetricCard memory =
        makeMetricCard("memorychip", colors::green(), QStringLiteral("Quillmere 物理内存"), "memoryCard");
    // What the card really measures: the process's own pages, as Linux reports them.
    memory.detail->setText(QStringLiteral("原生引擎 · /proc/self 实测自身内存"));
    const MetricCard cpu = makeMetricCard("cpu", colors::cyan(), QStringLiteral("系统 CPU 负载"), "cpuCard");
    cpu.detail->setText(QStringLiteral("Linux /proc 内核直接采样"));
    const MetricCard audio = makeMetricCard(store.currentAudioDeviceSymbol(), colors::blue(),
                                            QStringLiteral("当前音频输出"), "audioCard");
    // Each card's frame gets an equal stretch of 1, so the three cards share the row's width.
    for (const MetricCard& card : {memory, cpu, audio}) {
        metrics->addWidget(card.frame, 1);
    }
    column->addLayout(metrics);

    auto* activities = new QGroupBox(QStringLiteral("当前活跃实时活动队列"));
    activities->setObjectName(QStringLiteral("activities"));
    // The activity box keeps a fixed 250 height whatever its rows contain.
    activities->setFixedHeight(250);
    auto* rows = new QVBoxLayout(activities);
    rows->setSpacing(8);
    ActivityRow* media = makeActivityRow(QStringLiteral("媒体播放与连续进度"), "mediaRow");
    ActivityRow* timer = makeActivityRow(QStringLiteral("灵动计时器 & 秒表"), "timerRow");
    ActivityRow* call = makeActivityRow(QStringLiteral("通话与语音录制实时活动"), "callRow");
    ActivityRow* privacy = makeActivityRow(QStringLiteral("硬件隐私状态点"), "privacyRow");
    for (ActivityRow* row : {media, timer, call, privacy}) {
        rows->addWidget(row->row);
    }
    rows->addStretch(1);
    column->addWidget(activities);
    column->addStretch(1);

    // The store is captured by reference, so it must outlive every refresh this binding runs. The
    // cards are captured as copies of their pointer sets, and the stage, label and row pointers
    // point at widgets owned by the returned scroll area.
    binding.onRefresh([&store, stage, sizeLine, memory, cpu, audio, media, timer, call, privacy] {
        stage->refresh();
        const IslandLayoutMetrics& layout = store.layoutMetrics();
        // The pill's width and height are truncated to whole points by the cast. The scale factor
        // becomes a rounded percentage; for example, 1.25 shows as 125.
        sizeLine->setText(QStringLiteral("%1 × %2 pt · 缩放 %3%")
                              .arg(static_cast<long long>(layout.pillWidth))
                              .arg(static_cast<long long>(layout.pillHeight))
                              .arg(rounded(store.settings().scaleFactor * 100)));

        const SystemTelemetrySnapshot& telemetry = store.telemetry();
        // Memory shows one decimal, so 42.37 shows as 42.4 MB. The CPU ratio is rounded to a
        // percentage, so 0.473 shows as 47%.
        memory.value->setText(QStringLiteral("%1 MB").arg(fixed(telemetry.appMemoryFootprintMB, 1)));
        cpu.value->setText(QStringLiteral("%1%").arg(rounded(telemetry.cpuUsageRatio * 100)));
        audio.symbol->setSymbol(store.currentAudioDeviceSymbol());
        // When muted, a word replaces the volume percentage. The device symbol and name are
        // re-read on every refresh because the output device can change.
        audio.value->setText(store.isMuted()
                                 ? QStringLiteral("已静音")
                                 : QStringLiteral("%1%").arg(rounded(store.currentVolume() * 100.0)));
        audio.detail->setText(text(store.currentAudioDeviceName()));

        const MediaPlaybackSnapshot& playing = store.media();
        // The dot and status follow isActive, but the button follows isDemoMode. When another
        // player is active and no demonstration is running, the button still offers to start the
        // demonstration.
        showActivity(*media, colors::pink(), playing.isActive,
                     playing.isActive ? QStringLiteral("%1 · %2 / %3")
                                            .arg(text(playing.title), text(playing.formattedElapsed()),
                                                 text(playing.formattedDuration()))
                                      : QStringLiteral("暂无播放（点击播放演示或打开任意音乐播放器）"),
                     playing.isDemoMode ? QStringLiteral("停止演示") : QStringLiteral("播放演示"),
                     playing.isDemoMode ? std::function<void()>([&store] {
                         // The demonstration may have ended since the row last showed it.
                         if (store.media().isDemoMode) {
                             store.mediaService().stopDemoPlayback();
                         }
                     })
                                        : std::function<void()>([&store] { store.demoPlayMusic(); }));

        const TimerSnapshot& countdown = store.timer();
        // An active timer offers a reset through the timer service. Otherwise the button starts a
        // 25-minute timer through demoStartTimer(25).
        showActivity(*timer, colors::orange(), countdown.isActive,
                     countdown.isActive
                         ? QStringLiteral("%1 · 剩余 %2")
                               .arg(text(countdown.title), text(countdown.formattedRemaining()))
                         : QStringLiteral("未在计时"),
                     countdown.isActive ? QStringLiteral("清零") : QStringLiteral("25 分钟番茄"),
                     countdown.isActive ? std::function<void()>([&store] { store.timerService().reset(); })
                                        : std::function<void()>([&store] { store.demoStartTimer(25); }));

        const ActiveCallSnapshot& phone = store.activeCall();
        const RecordingSnapshot& recording = store.recording();
        QString callStatus = QStringLiteral("无进行中的通话或录音");
        // A call takes precedence over a recording in the status line. The button looks only at
        // the call, so during a recording with no call it still offers a simulated incoming call.
        if (phone.isActive) {
            callStatus = QStringLiteral("通话中 · %1 (%2)")
                             .arg(text(phone.callerName), text(phone.formattedDuration()));
        } else if (recording.isActive) {
            callStatus = QStringLiteral("录音中 · %1").arg(text(recording.formattedElapsed()));
        }
        showActivity(*call, colors::green(), phone.isActive || recording.isActive, callStatus,
                     phone.isActive ? QStringLiteral("挂断") : QStringLiteral("模拟来电"),
                     phone.isActive ? std::function<void()>([&store] { store.endActiveCall(); })
                                    : std::function<void()>([&store] { store.demoIncomingCall(); }));

        const PrivacyIndicatorState& indicators = store.privacyState();
        QString privacyStatus = QStringLiteral("摄像头与麦克风当前均未占用");
        // Status parts are added per device, so with both active the line names both camera and
        // microphone in turn.
        if (indicators.hasAny()) {
            privacyStatus = QStringLiteral("检测到活动：");
            if (indicators.isCameraActive) {
                privacyStatus += QStringLiteral("摄像头(绿点) ");
            }
            if (indicators.isMicrophoneActive) {
                privacyStatus += QStringLiteral("麦克风(橙点)");
            }
        }
        // This row's button always runs the same action, which asks the privacy service to check
        // the indicators again.
        showActivity(*privacy, colors::green(), indicators.hasAny(), privacyStatus,
                     QStringLiteral("刷新检测"),
                     [&store] { store.privacyService().refreshPrivacyIndicators(); });
    });

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("overview"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeping the vertical bar always on stops the content width from jumping when the page grows
    // past the window.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(content);
    return scroll;
}

} // namespace quillmere::manager
