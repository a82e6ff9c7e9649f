#include "GalleryScenes.hpp"

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"
#include "Quillmere/Views/DynamicIslandRootView.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Typography.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace quillmere::gallery {

namespace {

using Kind = TransientAlertKind;

void changeSettings(IslandStore& store, const std::function<void(IslandSettings&)>& change) {
    IslandSettings settings = store.settings();
    change(settings);
    store.setSettings(settings);
}

MediaPlaybackSnapshot playingTrack(bool playing = true) {
    return MediaPlaybackSnapshot::make({.isActive = true,
                                        .isPlaying = playing,
                                        .title = "晴天 · Sunny Day",
                                        .artist = "周杰伦",
                                        .album = "叶惠美",
                                        .progress = 0.42,
                                        .durationSeconds = 269,
                                        .audioQualityBadge = "LOSSLESS",
                                        .accentColor = IslandRGBColor::make(0.98, 0.42, 0.30),
                                        .secondaryColor = IslandRGBColor::make(0.62, 0.24, 0.86),
                                        .sourceAppName = "Rhythmbox",
                                        .sourceBundleID = std::nullopt,
                                        .isDemoMode = false,
                                        .demoTrackIndex = 0});
}

std::vector<ShelfItem> shelfItems(int count) {
    std::vector<ShelfItem> items;
    for (int i = 0; i < count; ++i) {
        items.push_back({UUID::random(), "报告-" + std::to_string(i + 1) + ".pdf", "PDF 文件",
                         "file:///home/user/报告-" + std::to_string(i + 1) + ".pdf", std::nullopt, Date{}});
    }
    return items;
}

// Scene builders. Each changes a fresh store; the last step always recomputes the state.
using SetUp = std::function<void(IslandStore&)>;

SetUp with(std::initializer_list<SetUp> steps) {
    std::vector<SetUp> all(steps);
    return [all](IslandStore& store) {
        for (const auto& step : all) {
            step(store);
        }
        store.recomputeState();
    };
}

SetUp settings(std::function<void(IslandSettings&)> change) {
    return [change](IslandStore& store) { changeSettings(store, change); };
}
SetUp notch() {
    return settings([](IslandSettings& s) { s.mountMode = MountMode::topNotch; });
}
SetUp glass() {
    return settings([](IslandSettings& s) { s.materialTheme = MaterialTheme::liquidGlass; });
}
SetUp pitchBlack() {
    return settings([](IslandSettings& s) { s.materialTheme = MaterialTheme::pitchBlack; });
}
SetUp mediaStyle(CompactMediaStyle style) {
    return settings([style](IslandSettings& s) { s.compactMediaStyle = style; });
}
SetUp media(bool playing = true) {
    return [playing](IslandStore& store) { store.setMedia(playingTrack(playing)); };
}
SetUp timer(bool running = true) {
    return [running](IslandStore& store) {
        store.setTimer(TimerSnapshot::make(true, running, 1500, 754, "番茄专注"));
    };
}
SetUp call() {
    return [](IslandStore& store) {
        store.setActiveCall(ActiveCallSnapshot::make(true, "韩梅梅", "手机", 125, false));
    };
}
SetUp recording() {
    return [](IslandStore& store) { store.setRecording(RecordingSnapshot::make(true, "语音备忘录", 48)); };
}
SetUp shelf(int count) {
    return [count](IslandStore& store) { store.setShelfItems(shelfItems(count)); };
}
SetUp caffeinated() {
    return [](IslandStore& store) { store.setIsCaffeinated(true); };
}
SetUp telemetry() {
    return [](IslandStore& store) {
        changeSettings(store, [](IslandSettings& s) { s.showTelemetryInCompact = true; });
        SystemTelemetrySnapshot snapshot = store.telemetry();
        snapshot.cpuUsageRatio = 0.375;
        snapshot.downloadBytesPerSec = 1.35e6;
        store.setTelemetry(snapshot);
    };
}
SetUp privacy() {
    return [](IslandStore& store) { store.setPrivacyState({true, true}); };
}
SetUp expandedOn(ExpandedTab tab) {
    return [tab](IslandStore& store) {
        store.setSelectedTab(tab);
        store.setIsExpanded(true);
    };
}
SetUp stopwatchWithLaps() {
    return [](IslandStore& store) {
        store.setStopwatch(StopwatchSnapshot::make(true, true, 95.37, {71.2, 48.05, 30.6, 12.84}));
    };
}
// Two of today's events and three to-dos, the middle one done; or the to-dos alone while the
// calendar is not readable.
SetUp schedule(bool withCalendar) {
    return [withCalendar](IslandStore& store) {
        store.setIsCalendarAuthorized(withCalendar);
        if (withCalendar) {
            store.setCalendarEvents(
                {{"standup", "产品晨会", "09:30 - 10:00", "20 分钟后", IslandRGBColor::make(1.0, 0.58, 0.0)},
                 {"review", "设计评审 · 灵动岛新版卡片", "14:00 - 15:30", "4 小时后",
                  IslandRGBColor::make(0.35, 0.34, 0.84)}});
        }
        store.setScheduleItems({{UUID::random(), "给猫买粮", "今日", false},
                                {UUID::random(), "整理桌面文件并 AirDrop 归档", "今日", true},
                                {UUID::random(), "深度专注工作流", "进行中", false}});
    };
}
SetUp everyTileActive() {
    return [](IslandStore& store) {
        store.setIsCaffeinated(true);
        store.setIsMuted(true);
        store.setIsFocusModeOn(true);
        store.setRecording(RecordingSnapshot::make(true, "语音备忘录", 7));
    };
}
SetUp cardTelemetry() {
    return [](IslandStore& store) {
        SystemTelemetrySnapshot snapshot = store.telemetry();
        snapshot.cpuUsageRatio = 0.125;
        snapshot.memoryUsageRatio = 0.634;
        snapshot.downloadBytesPerSec = 1.35e6;
        snapshot.appMemoryFootprintMB = 38.25;
        store.setTelemetry(snapshot);
    };
}
// Two files and a copied text, newest first as the shelf keeps them, and a snippet waiting to
// be kept.
SetUp shelfWithText() {
    return [](IslandStore& store) {
        std::vector<ShelfItem> items{{UUID::random(), "会议改到周四下午三点，地点不变", "文本片段",
                                      std::nullopt, "会议改到周四下午三点，地点不变", Date{}}};
        for (ShelfItem& file : shelfItems(2)) {
            items.push_back(std::move(file));
        }
        store.setShelfItems(items);
        store.setRecentClipboardSnippets({"https://example.com/quillmere/shelf"});
    };
}
// A picture as a sender hands it over: a round avatar on a warm gradient.
std::shared_ptr<const NotificationImage> sampleAvatar() {
    const int side = 48;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * side + x) * 4;
            const double dx = x - side / 2.0 + 0.5;
            const double dy = y - side / 2.0 + 0.5;
            const bool head = dx * dx + (dy + 6) * (dy + 6) < 90;
            const bool shoulders = dy > 8 && dx * dx + (dy - 22) * (dy - 22) < 230;
            p[0] = head || shoulders ? 255 : static_cast<std::uint8_t>(250 - y * 2);
            p[1] = head || shoulders ? 240 : static_cast<std::uint8_t>(120 + x);
            p[2] = head || shoulders ? 230 : static_cast<std::uint8_t>(60 + y);
            p[3] = 255;
        }
    }
    return NotificationImage::fromImageData(side, side, side * 4, true, 8, 4, bytes);
}

DesktopNotification sampleNotification(std::uint32_t id, std::string app, std::string summary,
                                       std::string body, std::vector<NotificationAction> actions = {},
                                       bool avatar = false) {
    DesktopNotification n;
    n.id = id;
    n.appName = std::move(app);
    n.summary = std::move(summary);
    n.body = parseNotificationMarkup(body, notificationBodyMaxBytes);
    n.actions = std::move(actions);
    n.duration = 5;
    n.image = avatar ? sampleAvatar() : nullptr;
    // 21:05 local time is not fixed across zones; the minutes are enough to look at.
    n.receivedAt = Date::fromUnixSeconds(1765746300 + id * 60);
    return n;
}

SetUp alert(Kind kind) {
    return [kind](IslandStore& store) { store.setActiveAlert(store.makeAlert(kind, 60)); };
}
// The track with the first demonstration cover.
SetUp mediaWithArtwork(bool playing = true) {
    return [playing](IslandStore& store) {
        store.setMedia(playingTrack(playing));
        store.setMediaArtwork(std::make_shared<const QImage>(
            MediaMonitorService::drawDemoArtwork(MediaMonitorService::demoTracks()[0])));
    };
}
// The lyrics panel on: four lines around the track's position (1:52), or none, so that the
// lyrics service's note shows.
SetUp lyrics(bool withLines) {
    return [withLines](IslandStore& store) {
        changeSettings(store, [](IslandSettings& s) { s.showLyricsInExpanded = true; });
        if (!withLines) {
            return;
        }
        const char* texts[] = {"故事的小黄花", "从出生那年就飘着", "童年的荡秋千", "随记忆一直晃到现在"};
        std::vector<LyricLine> lines;
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            lines.push_back({static_cast<std::int64_t>(i), 100.0 + 5.0 * static_cast<double>(i), texts[i]});
        }
        store.setLyricLines(lines);
    };
}

} // namespace

std::vector<Scene> scenes() {
    std::vector<Scene> list{
        {"hidden-panel", with({settings([](IslandSettings& s) { s.isEnabled = false; })})},
        {"hidden-preview", with({settings([](IslandSettings& s) { s.isEnabled = false; })}), true},
        {"idle-floating-obsidian", with({})},
        {"idle-floating-pitchblack", with({pitchBlack()})},
        {"idle-floating-glass", with({glass()})},
        {"idle-notch-obsidian", with({notch()})},
        {"idle-notch-glass", with({notch(), glass()})},
        {"idle-clock", with({settings([](IslandSettings& s) { s.showIdleClock = true; })})},
        {"idle-breathing-dot", with({settings([](IslandSettings& s) {
             s.idleBehavior = IdleBehavior::breathingDot;
             s.showHardwareLensDetail = false;
         })})},
        {"idle-privacy", with({privacy()})},
        {"idle-hover", with({[](IslandStore& store) { store.setIsHoveringIsland(true); }})},
        {"preview-idle", with({}), true},
        {"compact-call", with({call()})},
        {"compact-recording", with({recording()})},
        {"compact-media-sleek", with({media(), mediaStyle(CompactMediaStyle::sleekBottomBar)})},
        {"compact-media-minimal", with({media(), mediaStyle(CompactMediaStyle::minimalFlanks)})},
        {"compact-media-minimal-paused", with({media(false), mediaStyle(CompactMediaStyle::minimalFlanks)})},
        {"compact-media-detailed", with({media(), mediaStyle(CompactMediaStyle::detailedProgress)})},
        {"compact-media-privacy", with({media(), privacy(), mediaStyle(CompactMediaStyle::minimalFlanks)})},
        {"compact-media-artwork", with({media(),
                                        [](IslandStore& store) {
                                            QImage cover(120, 120, QImage::Format_ARGB32_Premultiplied);
                                            QPainter p(&cover);
                                            QLinearGradient g(0, 0, 120, 120);
                                            g.setColorAt(0, QColor(40, 180, 220));
                                            g.setColorAt(1, QColor(250, 210, 60));
                                            p.fillRect(cover.rect(), g);
                                            p.end();
                                            store.setMediaArtwork(std::make_shared<const QImage>(cover));
                                        }})},
        {"compact-media-notch-glass", with({media(), notch(), glass()})},
        {"compact-timer", with({timer()})},
        {"compact-shelf", with({shelf(3)})},
        {"compact-caffeinate", with({caffeinated()})},
        {"compact-telemetry", with({telemetry()})},
        {"split-media-timer", with({media(), timer()})},
        {"split-media-timer-paused", with({media(), timer(false)})},
        {"split-call-recording", with({call(), recording()})},
        {"split-media-shelf", with({media(), shelf(4)})},
        {"split-media-caffeinate", with({media(), caffeinated()})},
        {"split-shelf-caffeinate", with({shelf(2), caffeinated()})},
        {"split-glass", with({media(), timer(), glass()})},
        {"split-notch", with({media(), timer(), notch()})},
        {"split-notch-glass", with({media(), timer(), notch(), glass()})},
        {"drop-target", with({[](IslandStore& store) { store.setIsDraggingFilesAtTop(true); }})},
        {"drop-target-glass",
         with({glass(), [](IslandStore& store) { store.setIsDraggingFilesAtTop(true); }})},
        {"expanded-hybrid", with({media(), [](IslandStore& store) { store.setIsExpanded(true); }})},
        {"expanded-pitchblack", with({pitchBlack(), [](IslandStore& store) { store.setIsExpanded(true); }})},
        {"expanded-glass", with({glass(), media(), [](IslandStore& store) { store.setIsExpanded(true); }})},
        {"expanded-notch", with({notch(), [](IslandStore& store) { store.setIsExpanded(true); }})},
    };
    const std::vector<std::pair<const char*, Kind>> alerts{
        {"volume", {Kind::Volume{0.62f, false, "扬声器"}}},
        {"silentRing", {Kind::SilentRing{true}}},
        {"brightness", {Kind::Brightness{0.7f}}},
        {"audioDevice", {Kind::AudioDevice{"AirPods Pro", "airpodspro"}}},
        {"bluetooth", {Kind::Bluetooth{"AirPods Pro", 82, true, "airpodspro"}}},
        {"battery", {Kind::Battery{18, false, "MacBook"}}},
        {"appLaunch", {Kind::AppLaunch{"终端", "org.gnome.Terminal", false}}},
        {"appSwitch", {Kind::AppSwitch{"文件", "org.gnome.Nautilus"}}},
        {"mediaSneakPeek", {playingTrack()}},
        {"airDrop", {Kind::AirDrop{"照片.heic", 0.45, false}}},
        {"faceID", {Kind::FaceID{false}}},
        {"incomingCall", {Kind::IncomingCall{"韩梅梅", "手机"}}},
        {"focusMode", {Kind::FocusMode{true}}},
        {"clipboard", {Kind::Clipboard{"https://example.org/笔记"}}},
        {"caffeinate", {Kind::Caffeinate{true}}},
        {"timerFinished", {Kind::TimerFinished{"番茄专注"}}},
        {"screenUnlock", {Kind::ScreenUnlock{}}},
        {"notification",
         {sampleNotification(
             7, "消息", "韩梅梅",
             "<b>周五</b>的评审改到下午三点，会议室也换了，记得带上打印好的报告和上周的数据表",
             {{"default", "查看"}, {"reply", "回复"}, {"mute", "静音"}}, true)}},
    };
    list.push_back({"expanded-media-none", with({expandedOn(ExpandedTab::media)})});
    list.push_back({"expanded-media-playing", with({mediaWithArtwork(), expandedOn(ExpandedTab::media)})});
    list.push_back(
        {"expanded-media-paused", with({mediaWithArtwork(false), expandedOn(ExpandedTab::media)})});
    list.push_back(
        {"expanded-media-lyrics", with({mediaWithArtwork(), lyrics(true), expandedOn(ExpandedTab::media)})});
    list.push_back({.name = "expanded-media-lyrics-leaving",
                    .setUp = with({mediaWithArtwork(), lyrics(true), expandedOn(ExpandedTab::media)}),
                    .then = settings([](IslandSettings& s) { s.showLyricsInExpanded = false; }),
                    .midway = 0.05});
    list.push_back(
        {"expanded-media-lyrics-note", with({media(), lyrics(false), expandedOn(ExpandedTab::media)})});
    // The output button, right in the transport row, opens the volume strip.
    list.push_back({"expanded-media-volume", with({mediaWithArtwork(), expandedOn(ExpandedTab::media)}),
                    false, QPointF(382, 147)});
    // The stopwatch pill is the mode row's second one, top left in the card.
    const QPointF stopwatchPill(122, 31);
    list.push_back({"expanded-timer", with({expandedOn(ExpandedTab::timer)})});
    list.push_back({"expanded-timer-running", with({timer(), expandedOn(ExpandedTab::timer)})});
    list.push_back({"expanded-timer-paused", with({timer(false), expandedOn(ExpandedTab::timer)})});
    list.push_back({"expanded-stopwatch", with({expandedOn(ExpandedTab::timer)}), false, stopwatchPill});
    list.push_back({"expanded-stopwatch-laps", with({stopwatchWithLaps(), expandedOn(ExpandedTab::timer)}),
                    false, stopwatchPill});
    list.push_back({"expanded-control-center", with({expandedOn(ExpandedTab::controlCenter)})});
    list.push_back({"expanded-control-center-active",
                    with({everyTileActive(), cardTelemetry(), expandedOn(ExpandedTab::controlCenter)})});
    list.push_back({"expanded-control-center-pitchblack",
                    with({pitchBlack(), cardTelemetry(), expandedOn(ExpandedTab::controlCenter)})});
    list.push_back({"expanded-shelf-empty", with({expandedOn(ExpandedTab::shelf)})});
    list.push_back({"expanded-shelf-three", with({shelfWithText(), expandedOn(ExpandedTab::shelf)})});
    list.push_back({"expanded-shelf-twelve", with({shelf(12), expandedOn(ExpandedTab::shelf)})});
    list.push_back({"expanded-schedule", with({schedule(true), expandedOn(ExpandedTab::schedule)})});
    // Tapped in the new-task field, which then shows its caret.
    list.push_back({"expanded-schedule-no-calendar",
                    with({schedule(false), expandedOn(ExpandedTab::schedule)}), false, QPointF(120, 75)});
    for (const auto& [name, kind] : alerts) {
        list.push_back({QStringLiteral("alert-") + QString::fromLatin1(name), with({alert(kind)})});
    }
    list.push_back(
        {"alert-volume-notch-glass", with({notch(), glass(), alert({Kind::Volume{0.3f, false, "扬声器"}})})});
    // Hovered: the buttons in place of the body.
    list.push_back(
        {"alert-notification-hover",
         with({alert({sampleNotification(8, "下载", "report.pdf 下载完成", "12.4 MB · 来自 example.org",
                                         {{"open", "打开"}, {"reveal", "在文件夹中显示"}})}),
               [](IslandStore& store) { store.setIsHoveringIsland(true); }})});
    list.push_back({"alert-notification-plain", with({alert({sampleNotification(9, "", "构建完成", "")})})});
    // Missed while focus mode was on: three applications, one with buttons still to answer.
    const auto history = [](SimulatedPlatform& platform, IslandStore& store) {
        store.startWithoutServices();
        store.setIsFocusModeOn(true);
        platform.notifications.post(
            sampleNotification(1, "邮件", "季度报告", "李雷：附件是 <i>第三季度</i> 的终稿"));
        platform.notifications.post(
            sampleNotification(2, "消息", "韩梅梅", "晚上一起吃饭吗？", {{"reply", "回复"}}, true));
        platform.notifications.post(sampleNotification(3, "日历", "评审会议", "15:00 · 三号会议室"));
        platform.notifications.post(
            sampleNotification(4, "消息", "韩梅梅", "我在楼下等你", {{"reply", "回复"}}, true));
        store.toggleNotificationHistory();
    };
    list.push_back({"expanded-notifications", with({}), false, std::nullopt, history});
    list.push_back({"expanded-notifications-empty", with({}), false, std::nullopt,
                    [](SimulatedPlatform&, IslandStore& store) { store.toggleNotificationHistory(); }});
    return list;
}

QImage render(const Scene& scene) {
    SimulatedPlatform platform;
    auto store = platform.makeStore();
    scene.setUp(*store);
    if (scene.fromDesktop) {
        scene.fromDesktop(platform, *store);
        store->recomputeState();
    }
    FrameDriver frames(platform.scheduler);
    DynamicIslandRootView view(*store, frames, scene.embeddedPreview);
    const QRectF canvas(0, 0, DynamicIslandRootView::canvasWidth, DynamicIslandRootView::canvasHeight);
    // Ten seconds of frames is far more than any spring needs to come to rest.
    const auto settle = [&] {
        for (int i = 0; i < 600 && frames.isTicking(); ++i) {
            platform.scheduler.advance(FrameDriver::frameInterval);
        }
    };
    settle();
    // A frame drawn and thrown away: the views make their parts, and their hit regions, as they
    // first draw.
    HitRegions hits;
    const auto paintScratch = [&] {
        QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        hits.beginFrame(painter);
        PaintContext context{painter, &hits, 1};
        view.paint(context, canvas);
    };
    if (scene.tapInPill) {
        paintScratch();
        const QPointF point = view.pillFrame(canvas).topLeft() + *scene.tapInPill;
        hits.pointerPressed(point);
        hits.pointerReleased(point);
        settle();
    }
    if (scene.then) {
        paintScratch();
        scene.then(*store);
        store->recomputeState();
        for (double t = 0; t < scene.midway; t += FrameDriver::frameInterval) {
            platform.scheduler.advance(FrameDriver::frameInterval);
            paintScratch();
        }
    }

    const double scale = pixelsPerPoint;
    QImage image(static_cast<int>(DynamicIslandRootView::canvasWidth * scale),
                 static_cast<int>(DynamicIslandRootView::canvasHeight * scale),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    PaintContext context{painter, nullptr, scale};
    view.paint(context,
               QRectF(0, 0, DynamicIslandRootView::canvasWidth, DynamicIslandRootView::canvasHeight));
    painter.end();
    return image;
}

QImage contactSheet(const std::vector<std::pair<QString, QImage>>& pictures) {
    // The middle 660 × 250 points of each canvas: wide enough for the widest card.
    const QRectF crop(110, 0, 660, 250);
    const double cellScale = 0.5;
    const int columns = 4;
    const int labelHeight = 26;
    const int cellWidth = static_cast<int>(crop.width() * cellScale * pixelsPerPoint / 2 * 2);
    const int cellHeight = static_cast<int>(crop.height() * cellScale * pixelsPerPoint / 2 * 2);
    const int rows = static_cast<int>((pictures.size() + columns - 1) / columns);
    QImage sheet(columns * cellWidth, std::max(rows, 1) * (cellHeight + labelHeight),
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(120, 126, 138)); // a mid-grey desktop, so black, glass and shadow all show
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const TextStyle labelStyle{13, FontWeight::medium};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const int x = static_cast<int>(i % columns) * cellWidth;
        const int y = static_cast<int>(i / columns) * (cellHeight + labelHeight);
        const QRectF source(crop.left() * pixelsPerPoint, crop.top() * pixelsPerPoint,
                            crop.width() * pixelsPerPoint, crop.height() * pixelsPerPoint);
        painter.drawImage(QRectF(x, y + labelHeight, cellWidth, cellHeight), pictures[i].second, source);
        painter.fillRect(QRectF(x, y, cellWidth, labelHeight), QColor(30, 32, 38));
        typography::draw(painter, pictures[i].first, labelStyle,
                         QRectF(x + 8, y, cellWidth - 16, labelHeight), colors::white(0.9));
        painter.fillRect(QRectF(x + cellWidth - 1, y, 1, cellHeight + labelHeight), QColor(30, 32, 38));
    }
    painter.end();
    return sheet;
}

} // namespace quillmere::gallery
