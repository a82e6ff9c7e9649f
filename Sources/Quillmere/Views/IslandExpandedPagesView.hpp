#pragma once

#include "Quillmere/Views/Kit/FrameDriver.hpp"
#include "Quillmere/Views/Kit/PaintContext.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"
#include "QuillmereCore/IslandModels.hpp"
#include "QuillmereCore/IslandSettings.hpp"
#include "QuillmereCore/SystemMonitorService.hpp"

#include <QColor>
#include <QRectF>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace quillmere {

class IslandStore;
class MorphNamespace;

// The content of the island while it is open as a card: the page of the selected tab above a
// thin bar with the page's title, the page dots and the pin and console buttons. The root view
// makes one each time the island expands and drops it when the card closes, so the card's own
// choices (the stopwatch mode, the volume strip) start fresh at every opening.
class IslandExpandedPagesView {
public:
    // The bar's page titles, also the dots' hover help.
    static QString pageTitle(ExpandedTab tab);
    // The stopwatch's lap chips, in stored order (newest first): "计次4 01:11.20".
    static std::vector<QString> lapLabels(const StopwatchSnapshot& stopwatch);
    // The control centre's status row: processor, memory, download rate, own footprint.
    static std::array<QString, 4> telemetryTexts(const SystemTelemetrySnapshot& telemetry);
    // The volume strip's mute button: slashed when muted or at 0.01 and below, then one, two or
    // three waves.
    static SymbolName volumeSymbol(bool muted, double volume);
    // The synced-lyrics panel shows lines[start, end): up to three, normally the one before the
    // active line, the active line and the one after. Before the first time stamp line 0 is the
    // active one.
    struct LyricsWindow {
        std::size_t start = 0;
        std::size_t end = 0;
        std::int64_t activeID = 0;
    };
    static LyricsWindow lyricsWindow(const std::vector<LyricLine>& lines, double elapsedSeconds);

    // `morphs` is the island's namespace, shared with the compact layouts; may be null.
    IslandExpandedPagesView(IslandStore& store, FrameDriver& frames, MorphNamespace* morphs = nullptr);
    ~IslandExpandedPagesView();
    IslandExpandedPagesView(const IslandExpandedPagesView&) = delete;
    IslandExpandedPagesView& operator=(const IslandExpandedPagesView&) = delete;

    // Paints into the card's frame and registers the card's buttons in context.hits.
    void paint(PaintContext& context, const QRectF& card);

    // The timer page shows the stopwatch rather than the countdown.
    bool showsStopwatchMode() const;
    // The media page shows the volume strip instead of the transport row.
    bool showsVolumeStrip() const;
    // Where the sliding page dot is drawn this frame, in the coordinates of the last paint.
    QRectF pageDotFrame() const;

    // The schedule page's new-task field. Pictures draw it; on screen a window puts a real text
    // field over it (input methods, selection, the clipboard) and says so with
    // setTaskFieldHosted, after which the page draws only the field's surroundings.
    struct TaskField {
        // The text's box in the painter's world coordinates (the window's own in the panel), so
        // after the card's hover scale and transitions.
        QRectF frame;
        double fontSize = 0; // at that scale
        QString placeholder;
        QColor placeholderColor;
        QColor background; // opaque: the field's row over the card's body
        friend bool operator==(const TaskField&, const TaskField&) = default;
    };
    // Set while the schedule page is on the card and takes input.
    std::optional<TaskField> taskField() const;
    void setTaskFieldHosted(bool hosted);
    const QString& newTaskDraft() const;
    void setNewTaskDraft(const QString& text);
    bool isTaskFieldFocused() const;
    // Reports a change through onTaskFieldFocusChanged: the panel takes key input only while
    // the field has the focus.
    void setTaskFieldFocused(bool focused);
    std::function<void(bool)>& onTaskFieldFocusChanged();
    // Return in the field: adds the trimmed draft as today's to-do; a blank one stays typed.
    void submitNewTask();
    // The wheel over the schedule's list scrolls it (point in the field's coordinates, dy in
    // points, positive moves the content up); false when no list that can scroll is there.
    bool scrollList(QPointF point, double dy);
    // A wheel or touchpad turn over the card, as the window receives it: point in the field's
    // coordinates, delta in points when precise, else in notches, positive for up and left.
    // Over the schedule's list it scrolls the list; over the shelf's cards it scrolls the row
    // sideways, from either axis (a plain wheel has no sideways one), also at the row's ends.
    // False when nothing there scrolls, which leaves the turn to the card's page gestures.
    bool wheel(QPointF point, QPointF delta, bool precise);

    // What dragging a shelf card out carries: the file's URL, or else the text (the title when
    // the item has none).
    static std::unique_ptr<QMimeData> shelfDragData(const ShelfItem& item);
    // Asked once per press when a shelf card is dragged past the desktop's drag distance. The
    // host runs the drag (possibly until the drop) and then ends the press in its hit regions;
    // the card may be gone by the time it returns.
    std::function<void(std::unique_ptr<QMimeData> data)>& onStartDrag();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillmere
