// The media page: artwork, title and bars, the synced lyrics, the scrubber, and the transport
// row or the volume strip.

#include "Quillmere/Views/ArtworkThumb.hpp"
#include "Quillmere/Views/IslandExpandedPagesViewState.hpp"
#include "Quillmere/Views/Kit/Effects.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"
#include "QuillmereCore/LRCParser.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <variant>

namespace quillmere {

using namespace expanded;

namespace {

constexpr SpringParameters playingSpring{0.38, 0.68};
constexpr SpringParameters lyricsToggleSpring{0.32, 0.78};
constexpr SpringParameters stripSpring{0.3, 0.78};
constexpr SpringParameters lyricLineSpring{0.34, 0.82};

constexpr double headerSpacing = 13;
constexpr double lyricsPanelHeight = 64;
constexpr double lyricRowSpacing = 4;
constexpr double transportRowHeight = 44;
constexpr double stripHeight = 38; // the 28-point mute button with 5 above and below
constexpr double deviceNameWidth = 96;

const TextStyle titleStyle = style(15, FontWeight::bold);
const TextStyle artistStyle = style(12, FontWeight::regular);
const TextStyle activeLyricStyle = style(13.5, FontWeight::bold);
const TextStyle lyricStyle = style(11.5, FontWeight::medium);
const TextStyle noteStyle = style(11.5, FontWeight::medium);
const TextStyle deviceStyle = style(10.5, FontWeight::medium);

// A lyric row is as tall as its text's em box, a little more than the capsule beside it: three
// rows then fit the panel's list as they do on the reference layout, where a line box is tight.
double lyricRowHeight(bool active) {
    return (active ? activeLyricStyle.size : lyricStyle.size) * 1.2;
}

} // namespace

SymbolName IslandExpandedPagesView::volumeSymbol(bool muted, double volume) {
    if (muted || !(volume > 0.01)) {
        return "speaker.slash.fill";
    }
    if (volume < 0.34) {
        return "speaker.wave.1.fill";
    }
    if (volume < 0.68) {
        return "speaker.wave.2.fill";
    }
    return "speaker.wave.3.fill";
}

IslandExpandedPagesView::LyricsWindow
IslandExpandedPagesView::lyricsWindow(const std::vector<LyricLine>& lines, double elapsedSeconds) {
    const std::size_t count = lines.size();
    const std::size_t active = LRCParser::activeIndex(lines, elapsedSeconds).value_or(0);
    const std::size_t last = count > 3 ? count - 3 : 0;
    const std::size_t start = std::min(active > 0 ? active - 1 : 0, last);
    return {start, std::min(start + 3, count), static_cast<std::int64_t>(active)};
}

bool IslandExpandedPagesView::showsVolumeStrip() const {
    return state_->showInlineVolumeStrip;
}

IslandExpandedPagesView::State::MediaControls::MediaControls(FrameDriver& frames, bool isPlaying, bool lyrics)
    : visualizer(frames, {.barCount = 6, .maxHeight = 22, .barWidth = 3}), scrubber(frames, {}),
      // Made with the symbols they show first, so the card does not open with them fading in.
      volumeSlider({}), previous(frames, {.systemName = "backward.fill"}),
      playPause(frames, {.systemName = isPlaying ? SymbolName("pause.fill") : SymbolName("play.fill")}),
      next(frames, {.systemName = "forward.fill"}), playing(&frames, isPlaying ? 1 : 0),
      lyricsPanel(&frames, lyrics, Transition::scaleAndFade(0.95), Transition::scaleAndFade(0.95)),
      volumeStrip(&frames, false, Transition::scaleAndFade(0.95), Transition::scaleAndFade(0.95)),
      transportRow(&frames, true, Transition::fade(), Transition::fade()), lyricShift(&frames, 0) {}

void IslandExpandedPagesView::State::paintMediaPage(PaintContext& ctx, const QRectF& area) {
    QPainter& painter = ctx.painter;
    const MediaPlaybackSnapshot& m = store.media();
    const bool lyrics = store.settings().showLyricsInExpanded;
    const QColor accent = colors::fromIsland(m.accentColor);
    const QColor second = colors::fromIsland(m.secondaryColor);
    if (!media) {
        media = std::make_unique<MediaControls>(frames, m.isPlaying, lyrics);
    }
    MediaControls& c = *media;
    if (c.playing.target() != (m.isPlaying ? 1 : 0)) {
        c.playing.animateTo(m.isPlaying ? 1 : 0, playingSpring);
    }
    if (c.lyricsPanel.isPresent() != lyrics) {
        c.lyricsPanel.setPresent(lyrics, lyricsToggleSpring);
    }

    // How much of the lyrics panel's place is taken, 0 to 1: the rows below move with it, so the
    // panel never lies over the scrubber while it comes or goes.
    const double shown = c.lyricsPanel.isVisible() ? std::clamp(c.lyricsPanel.progress(), 0.0, 1.0) : 0.0;

    // The header: artwork, the texts, the bars.
    const double artSize = 60 - 8 * shown;
    const double artRadius = 16 - 3 * shown;
    const QString title = m.isActive ? qs(m.title) : QStringLiteral("音乐 · 准备就绪");
    const QString artist = m.isActive ? qs(m.artist) : QStringLiteral("播放音乐或点下方按钮启动演示曲目");
    c.visualizer.update({.isPlaying = m.isPlaying,
                         .primaryColor = accent,
                         .secondaryColor = second,
                         .barCount = 6,
                         .maxHeight = 22,
                         .barWidth = 3});
    const QSizeF barsSize = c.visualizer.idealSize(ctx.displayScale);
    const double titleHeight = typography::lineHeight(titleStyle);
    const double artistHeight = typography::lineHeight(artistStyle);
    const QSizeF textsSize(std::max(typography::measure(title, titleStyle).width(),
                                    typography::measure(artist, artistStyle).width()),
                           titleHeight + 3 + artistHeight);
    const StackItem headerItems[] = {StackItem::fixed({artSize, artSize}), StackItem::shrinking(textsSize),
                                     StackItem::spacer(6), StackItem::fixed(barsSize)};
    const double headerHeight = measureRow(headerItems, {.spacing = headerSpacing}).height();

    // The page's rows, top to bottom.
    InteractiveProgressScrubber& scrubber = c.scrubber;
    scrubber.update(
        {.progress = m.isActive ? m.progress : 0,
         .primaryColor = accent,
         .secondaryColor = second,
         .elapsedText = m.isActive ? qs(m.formattedElapsed()) : QStringLiteral("0:00"),
         .remainingText = m.isActive ? qs(m.formattedRemainingNegative()) : QStringLiteral("-0:00"),
         .qualityBadge = m.isActive && !m.audioQualityBadge.empty()
                             ? std::optional<QString>(qs(m.audioQualityBadge))
                             : std::nullopt,
         .onSeek = [this](double fraction) { store.mediaService().seek(fraction); }});
    // Header, gap, lyrics slot, gap, scrubber, gap, bottom row; the slot and its gap grow with the
    // panel, and the gaps narrow from 10 to 8 points as it comes.
    const double gap = 10 - 2 * shown;
    const auto space = [&](double height) { return StackItem::fixed({area.width(), height}); };
    const StackItem rows[] = {
        space(headerHeight),
        space(gap),
        space(lyricsPanelHeight * shown),
        space(gap * shown),
        space(scrubber.height()),
        space(gap),
        space(showInlineVolumeStrip ? stripHeight : transportRowHeight),
    };
    const auto rowRects = arrangeColumn(area, rows, {.spacing = 0, .main = Alignment::leading});
    std::size_t next = 0;

    // Header.
    {
        const auto rects = arrangeRow(rowRects[next], headerItems, {.spacing = headerSpacing});
        next += 2;
        const QRectF art =
            morphs != nullptr ? morphs->frame(QStringLiteral("media.artwork"), rects[0]) : rects[0];
        const double p = c.playing.value();
        painter.save();
        const QPointF centre = art.center();
        painter.translate(centre);
        painter.scale(0.86 + 0.14 * p, 0.86 + 0.14 * p);
        painter.translate(-centre);
        drawShadow(
            painter, continuousRoundedRect(art, artRadius),
            {colors::mix(colors::black(0.2), colors::withOpacity(accent, 0.45), std::clamp(p, 0.0, 1.0)),
             4 + 8 * p, QPointF(0, 4)});
        paintArtworkThumb(painter, art, artRadius, store.mediaArtwork().get(), accent, second,
                          art.width() * 0.45);
        painter.restore();

        const QRectF texts = rects[1];
        const double top = texts.center().y() - textsSize.height() / 2;
        typography::draw(painter, title, titleStyle, QRectF(texts.left(), top, texts.width(), titleHeight),
                         colors::white());
        typography::draw(painter, artist, artistStyle,
                         QRectF(texts.left(), top + titleHeight + 3, texts.width(), artistHeight),
                         colors::white(0.68));
        const QRectF bars =
            morphs != nullptr ? morphs->frame(QStringLiteral("media.waveform"), rects[3]) : rects[3];
        c.visualizer.paint(ctx, bars);
    }

    // What is leaving takes no taps: the buttons of what comes in lie in the same place.
    PaintContext leaving{painter, nullptr, ctx.displayScale};

    // Synced lyrics, or what the lyrics service says instead.
    const QRectF slot = rowRects[next];
    next += 2;
    if (c.lyricsPanel.isVisible() && slot.height() > 0) {
        // Laid out whole and cut to its slot, so its lines do not move while the slot grows.
        const QRectF panel(slot.left(), slot.top(), slot.width(), lyricsPanelHeight);
        painter.save();
        painter.setClipRect(slot, Qt::IntersectClip);
        c.lyricsPanel.appearance(panel).apply(painter);
        paintLyricsPanel(c.lyricsPanel.isPresent() ? ctx : leaving, panel, accent);
        painter.restore();
    }

    scrubber.paint(ctx, rowRects[next]);
    next += 2;

    // Transport row or volume strip, cross-fading in one slot.
    const QRectF bottom = rowRects[next];
    if (c.transportRow.isVisible()) {
        const QRectF row(bottom.left(), bottom.top(), bottom.width(), transportRowHeight);
        painter.save();
        c.transportRow.appearance(row).apply(painter);
        paintTransportRow(c.transportRow.isPresent() ? ctx : leaving, row, accent);
        painter.restore();
    }
    if (c.volumeStrip.isVisible()) {
        const QRectF strip(bottom.left(), bottom.top(), bottom.width(), stripHeight);
        painter.save();
        c.volumeStrip.appearance(strip).apply(painter);
        paintVolumeStrip(c.volumeStrip.isPresent() ? ctx : leaving, strip);
        painter.restore();
    }
}

void IslandExpandedPagesView::State::paintLyricsPanel(PaintContext& ctx, const QRectF& panel,
                                                      const QColor& accent) {
    QPainter& painter = ctx.painter;
    const std::vector<LyricLine>& lines = store.lyricLines();
    fillPath(painter, continuousRoundedRect(panel, 14), colors::white(0.07));
    strokeRoundedRectBorder(painter, panel, 14, 1, colors::white(0.08));

    if (lines.empty()) {
        const QString note = qs(store.lyricsStatusNote());
        const QSizeF mic = symbolSize(12);
        const StackItem items[] = {StackItem::fixed(mic), textItem(note, noteStyle)};
        const auto rects = arrangeRow(panel, items, {.spacing = 6, .main = Alignment::center});
        drawSymbol(painter, "music.mic", rects[0], 12, accent);
        typography::draw(painter, note, noteStyle, rects[1], colors::white(0.68));
        return;
    }

    // Only the visible window is ever laid out, however long the lyrics are.
    const LyricsWindow window = lyricsWindow(lines, store.media().elapsedSeconds);
    MediaControls& c = *media;
    if (c.lastLyricStart && *c.lastLyricStart != window.start) {
        // The rows glide by as many lines as the window moved, from where they were.
        const double moved =
            static_cast<double>(window.start) - static_cast<double>(*c.lastLyricStart) + c.lyricShift.value();
        c.lyricShift.setImmediately(std::clamp(moved, -3.0, 3.0));
        c.lyricShift.animateTo(0, lyricLineSpring);
    }
    c.lastLyricStart = window.start;

    std::vector<StackItem> items;
    for (std::size_t i = window.start; i < window.end; ++i) {
        items.push_back(StackItem::fixed({0, lyricRowHeight(lines[i].id == window.activeID)}));
    }
    const QRectF list = Insets::symmetric(12, 7).inset(panel);
    const auto rects = arrangeColumn(
        list, items, {.spacing = lyricRowSpacing, .cross = Alignment::leading, .main = Alignment::center});
    const double pitch = lyricRowHeight(false) + lyricRowSpacing;
    const double shift = c.lyricShift.value() * pitch;

    painter.save();
    painter.setClipPath(continuousRoundedRect(panel, 14), Qt::IntersectClip);
    for (std::size_t k = 0; k < rects.size(); ++k) {
        const LyricLine& line = lines[window.start + k];
        const bool active = line.id == window.activeID;
        const QRectF row(list.left(), rects[k].top() + shift, list.width(), rects[k].height());
        const double barHeight = active ? 13 : 8;
        fillPath(painter, capsule(QRectF(row.left(), row.center().y() - barHeight / 2, 3, barHeight)),
                 active ? accent : colors::white(0.18));
        const QRectF text(row.left() + 3 + 7, row.top(), std::max(0.0, row.width() - 10), row.height());
        typography::draw(painter, qs(line.text), active ? activeLyricStyle : lyricStyle, text,
                         active ? colors::white() : colors::white(0.42));
        if (ctx.hits != nullptr) {
            const double time = line.timeSeconds;
            ctx.hits->add(painter, row,
                          {.owner = &plainOwners[QStringLiteral("lyric.%1").arg(line.id)],
                           .lifetime = lifetime.watch(),
                           .onTap = [this, time] {
                               // A track without a length still seeks: to the time itself.
                               store.mediaService().seek(time / std::max(store.media().durationSeconds, 1.0));
                           }});
        }
    }
    painter.restore();
}

void IslandExpandedPagesView::State::paintTransportRow(PaintContext& ctx, const QRectF& row,
                                                       const QColor& accent) {
    const MediaPlaybackSnapshot& m = store.media();
    const bool lyrics = store.settings().showLyricsInExpanded;
    MediaControls& c = *media;
    IslandCircleButton& lyricsButton =
        circle(QStringLiteral("media.lyrics"),
               {.systemName = "quote.bubble.fill",
                .size = 32,
                .iconSize = 13,
                .foregroundColor = lyrics ? colors::white() : colors::white(0.86),
                .tintColor = lyrics ? std::optional<QColor>(accent) : std::nullopt,
                .useLiquidGlass = glass(),
                .helpText = lyrics ? QStringLiteral("隐藏同步歌词") : QStringLiteral("显示同步歌词"),
                .action = [this] { store.toggleLyricsInExpanded(); }});

    IslandStore& s = store;
    c.previous.update({.systemName = "backward.fill",
                       .iconSize = 20,
                       .hitSize = 38,
                       .foregroundColor = colors::white(),
                       .action = [&s] { s.mediaService().previousTrack(); }});
    c.playPause.update({.systemName = m.isPlaying ? SymbolName("pause.fill") : SymbolName("play.fill"),
                        .iconSize = 28,
                        .hitSize = 44,
                        .foregroundColor = colors::white(),
                        .action = [&s] {
                            // With nothing playing the button starts the demonstration track,
                            // which closes the card: only the store is used.
                            if (s.media().isActive) {
                                s.mediaService().togglePlayPause();
                            } else {
                                s.demoPlayMusic();
                            }
                        }});
    c.next.update({.systemName = "forward.fill",
                   .iconSize = 20,
                   .hitSize = 38,
                   .foregroundColor = colors::white(),
                   .action = [&s] { s.mediaService().nextTrack(); }});

    std::variant<IslandCircleButton*, IslandPillButton*> trailing;
    if (m.isActive) {
        const QString device = qs(store.currentAudioDeviceName());
        trailing = &circle(
            QStringLiteral("media.device"),
            {.systemName = SymbolName::fromData(store.currentAudioDeviceSymbol(), "speaker.wave.2.fill"),
             .size = 32,
             .iconSize = 12.5,
             .foregroundColor = colors::cyan(),
             .useLiquidGlass = glass(),
             .helpText = QStringLiteral("调节音量与输出 (%1)").arg(device),
             .action = [this] { setVolumeStripShown(true); }});
    } else {
        trailing = &pill(QStringLiteral("media.demo"), {.title = QStringLiteral("演示曲目"),
                                                        .systemName = SymbolName("play.fill"),
                                                        .isSelected = true,
                                                        .tintColor = colors::cyan(),
                                                        .fontSize = 10.5,
                                                        .action = [&s] { s.demoPlayMusic(); }});
    }
    const QSizeF trailingSize = std::visit([](auto* button) { return button->idealSize(); }, trailing);

    const StackItem transport[] = {StackItem::fixed(c.previous.idealSize()),
                                   StackItem::fixed(c.playPause.idealSize()),
                                   StackItem::fixed(c.next.idealSize())};
    const QSizeF transportSize = measureRow(transport, {.spacing = 24});
    const StackItem items[] = {StackItem::fixed(lyricsButton.idealSize()), StackItem::spacer(),
                               StackItem::fixed(transportSize), StackItem::spacer(),
                               StackItem::fixed(trailingSize)};
    const auto rects = arrangeRow(row, items, {.spacing = 12});
    lyricsButton.paint(ctx, rects[0]);
    const auto buttons = arrangeRow(rects[2], transport, {.spacing = 24});
    c.previous.paint(ctx, buttons[0]);
    c.playPause.paint(ctx, buttons[1]);
    c.next.paint(ctx, buttons[2]);
    std::visit([&](auto* button) { button->paint(ctx, rects[4]); }, trailing);
}

void IslandExpandedPagesView::State::paintVolumeStrip(PaintContext& ctx, const QRectF& strip) {
    QPainter& painter = ctx.painter;
    MediaControls& c = *media;
    fillPath(painter, capsule(strip), colors::white(0.1));
    strokeCapsuleBorder(painter, strip, 0.85, colors::white(0.18));

    const bool muted = store.isMuted();
    IslandCircleButton& mute =
        circle(QStringLiteral("media.mute"), {.systemName = volumeSymbol(muted, store.currentVolume()),
                                              .size = 28,
                                              .iconSize = 12,
                                              .foregroundColor = muted ? colors::coralRed() : colors::white(),
                                              .useLiquidGlass = glass(),
                                              .action = [this] { store.toggleMute(); }});
    c.volumeSlider.update(
        {.value = store.currentVolume(), .tintColor = colors::cyan(), .onChange = [this](double value) {
             store.setSystemVolume(static_cast<float>(value));
             frames.requestFrame();
         }});
    IslandCircleButton& chevron =
        circle(QStringLiteral("media.closeStrip"), {.systemName = "chevron.down",
                                                    .size = 26,
                                                    .iconSize = 10.5,
                                                    .foregroundColor = colors::white(),
                                                    .useLiquidGlass = glass(),
                                                    .action = [this] { setVolumeStripShown(false); }});
    const QString device = qs(store.currentAudioDeviceName());
    const double deviceWidth = std::min(typography::measure(device, deviceStyle).width(), deviceNameWidth);
    const StackItem items[] = {StackItem::fixed(mute.idealSize()), StackItem::fill(IslandSlider::height),
                               StackItem::shrinking({deviceWidth, typography::lineHeight(deviceStyle)}),
                               StackItem::fixed(chevron.idealSize())};
    const auto rects = arrangeRow(strip, items, {.spacing = 10, .insets = Insets::symmetric(10, 5)});
    mute.paint(ctx, rects[0]);
    c.volumeSlider.paint(ctx, rects[1]);
    typography::draw(painter, device, deviceStyle, rects[2], colors::white(0.72), Alignment::trailing);
    chevron.paint(ctx, rects[3]);
}

void IslandExpandedPagesView::State::setVolumeStripShown(bool shown) {
    showInlineVolumeStrip = shown;
    if (media) {
        media->volumeStrip.setPresent(shown, stripSpring);
        media->transportRow.setPresent(!shown, stripSpring);
    }
    frames.requestFrame();
}

} // namespace quillmere
