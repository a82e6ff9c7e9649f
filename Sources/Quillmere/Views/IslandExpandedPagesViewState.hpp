#pragma once

// Shared by the card's source files (one per page); not for use outside them.

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Views/AudioVisualizerView.hpp"
#include "Quillmere/Views/IslandExpandedPagesView.hpp"
#include "Quillmere/Views/IslandGlassControls.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Layout.hpp"
#include "Quillmere/Views/Kit/TextReplace.hpp"
#include "Quillmere/Views/Kit/Transitions.hpp"
#include "Quillmere/Views/Kit/Typography.hpp"

#include <QRectF>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere {

struct IslandExpandedPagesView::State {
    State(IslandStore& s, FrameDriver& f, MorphNamespace* m);
    ~State();

    IslandStore& store;
    FrameDriver& frames;
    MorphNamespace* morphs;

    // View-local state, fresh with every card.
    bool showStopwatchMode = false;
    MorphNamespace pageIndicator; // pageIndicatorNS

    // The schedule page's new-task field and its list.
    QString newTaskDraft;
    bool isTaskFieldFocused = false;
    bool taskFieldHosted = false;
    std::optional<TaskField> taskField; // this frame's, while the schedule page takes input
    std::function<void(bool)> onTaskFieldFocusChanged;
    double scheduleScroll = 0;
    double scheduleScrollLimit = 0;
    std::optional<double> scheduleDragStart; // the scroll offset when the drag began
    std::optional<QPointF> scheduleDragOrigin;
    QRectF scheduleListFrame; // in the frame's coordinates, for the wheel
    // The notification history's list scrolls the same way.
    double historyScroll = 0;
    double historyScrollLimit = 0;
    std::optional<double> historyDragStart;
    std::optional<QPointF> historyDragOrigin;
    QRectF historyListFrame;
    void setTaskFieldFocused(bool focused);
    void submitNewTask();
    void addNewTaskAsTyped();
    bool showInlineVolumeStrip = false;

    // The media page's own controls and motion, made with its first paint.
    struct MediaControls {
        MediaControls(FrameDriver& frames, bool playing, bool lyrics);
        AudioVisualizerView visualizer;
        InteractiveProgressScrubber scrubber;
        IslandSlider volumeSlider;
        IOSMediaTransportButton previous, playPause, next;
        AnimatedValue playing; // 1 playing … 0 paused: the artwork's scale and shadow
        Presence lyricsPanel;  // entering and leaving with the lyrics setting
        Presence volumeStrip;  // in place of the transport row
        Presence transportRow;
        AnimatedValue lyricShift; // rows still to glide, after the window moved on
        std::optional<std::size_t> lastLyricStart;
    };
    std::unique_ptr<MediaControls> media;

    // The pages on screen: the selected one, and any still fading out.
    struct Page {
        ExpandedTab tab;
        std::unique_ptr<Presence> presence;
    };
    std::vector<Page> pages;
    QRectF lastDot;

    // Controls live as long as the card, so their hover and press survive redraws.
    std::map<QString, std::unique_ptr<IslandCircleButton>> circles;
    std::map<QString, std::unique_ptr<IslandPillButton>> pills;
    std::unique_ptr<TextReplace> countdownDigits;

    // The shelf's row of cards, scrolled sideways by shelfScroll (0 … shelfScrollLimit).
    double shelfScroll = 0;
    double shelfScrollLimit = 0;
    std::optional<QRectF> shelfFrame; // in the frame's coordinates, for the wheel; while shown
    std::vector<std::pair<QRectF, ShelfItem>> shelfCards; // this frame's, as far as in sight
    // A press on the row: where it began (in the card's coordinates), the offset then, the
    // card under it, and what it has become.
    enum class ShelfGesture { undecided, scrolling, draggingOut };
    std::optional<QPointF> shelfPress;
    double shelfPressScroll = 0;
    std::optional<ShelfItem> shelfPressItem;
    ShelfGesture shelfGesture = ShelfGesture::undecided;
    std::function<void(std::unique_ptr<QMimeData>)> onStartDrag;
    void pressShelf(QPointF point);
    void releaseShelf();
    void setShelfScroll(double offset);
    bool wheelShelf(QPointF point, QPointF delta, bool precise);
    void chooseFilesForShelf();

    // Stable identities for the plain buttons' hit regions.
    char dotOwners[5] = {};
    char pinOwner = 0;
    char consoleOwner = 0;
    char historyOwner = 0;
    char tileOwners[6] = {};
    // Plain buttons whose number changes with the data (the shelf's cards), by a stable key.
    std::map<QString, char> plainOwners;
    Lifetime lifetime;

    IslandCircleButton& circle(const QString& id, IslandCircleButton::Fields fields);
    IslandPillButton& pill(const QString& id, IslandPillButton::Fields fields);
    bool glass() const { return store.settings().materialTheme != MaterialTheme::pitchBlack; }

    void syncPages();
    void paint(PaintContext& ctx, const QRectF& card);
    void paintBottomBar(PaintContext& ctx, const QRectF& bar);
    void paintPage(PaintContext& ctx, ExpandedTab tab, const QRectF& area);

    // One file each.
    void paintMediaPage(PaintContext& ctx, const QRectF& area);
    void paintLyricsPanel(PaintContext& ctx, const QRectF& panel, const QColor& accent);
    void paintTransportRow(PaintContext& ctx, const QRectF& row, const QColor& accent);
    void paintVolumeStrip(PaintContext& ctx, const QRectF& strip);
    void setVolumeStripShown(bool shown);
    void paintSchedulePage(PaintContext& ctx, const QRectF& area);
    void paintTimerPage(PaintContext& ctx, const QRectF& area);
    void paintControlCenterPage(PaintContext& ctx, const QRectF& area);
    void paintShelfPage(PaintContext& ctx, const QRectF& area);
    void paintNotificationHistory(PaintContext& ctx, const QRectF& area);
};

namespace expanded {

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
inline TextStyle style(double size, FontWeight weight, bool rounded = false, bool digits = false) {
    return {.size = size, .weight = weight, .rounded = rounded, .monospacedDigits = digits};
}
// A one-line text as a stack child that gives way (and elides) when room runs short.
inline StackItem textItem(const QString& text, const TextStyle& textStyle) {
    return StackItem::shrinking(
        {typography::measure(text, textStyle).width(), typography::lineHeight(textStyle)});
}

} // namespace expanded
} // namespace quillmere
