#pragma once

#include "Quillmere/Views/Kit/FrameDriver.hpp"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <map>
#include <memory>
#include <vector>

class QPainter;

namespace quillmere {

// How a view comes or goes: scaled about an anchor of its frame (unit coordinates, (0.5, 0) is
// the top centre) while it fades. `scale` is the size at the invisible end.
struct Transition {
    double scale = 1;
    QPointF anchor{0.5, 0.5};
    bool fades = true;

    static Transition scaleAndFade(double scale, QPointF anchor = {0.5, 0.5}) {
        return {scale, anchor, true};
    }
    static Transition fade() { return {1, {0.5, 0.5}, true}; }
};

// What a transition does to a frame at one moment.
struct Appearance {
    double scale = 1;
    double opacity = 1;
    QPointF anchor{}; // in the frame's coordinates

    // Scales the painter about the anchor and multiplies its opacity. Save the painter first.
    void apply(QPainter& painter) const;
};

// A view's presence: 1 when shown, 0 when gone, springing in between. It enters with the
// insertion transition and leaves with the removal one; while leaving it is still drawn.
class Presence {
public:
    Presence(FrameDriver* driver, bool present, Transition insertion = {}, Transition removal = {});

    void setTransitions(Transition insertion, Transition removal);
    void setPresent(bool present, SpringParameters spring);
    void setPresentImmediately(bool present);

    bool isPresent() const { return present_; }
    // Present, or gone but not yet faded out.
    bool isVisible() const;
    double progress() const { return progress_.value(); }
    Appearance appearance(const QRectF& frame) const;
    bool isAnimating() const { return progress_.isActive(); }

private:
    AnimatedValue progress_;
    Transition insertion_;
    Transition removal_;
    bool present_;
};

// Content that is replaced when its identity changes (an alert's key, a surface mode): the old
// content leaves with the removal transition while the new one enters.
class ContentSwitcher {
public:
    ContentSwitcher(FrameDriver* driver, Transition insertion, Transition removal);

    // Shows the content called `key`; the same key again changes nothing.
    void show(const QString& key, SpringParameters spring);
    void hide(SpringParameters spring);
    const QString& currentKey() const { return current_; }

    struct Layer {
        QString key;
        const Presence* presence;
    };
    // What to draw, back to front: leaving content first, the current one last.
    std::vector<Layer> layers();

private:
    void prune();

    FrameDriver* driver_;
    Transition insertion_;
    Transition removal_;
    QString current_;
    std::vector<std::pair<QString, std::unique_ptr<Presence>>> entries_;
};

// Shared-element morphs: an element drawn under the same name in two layouts glides from the
// rectangle it had to the one it gets. Each edge rides its own spring, so an element that is
// sent somewhere else mid-flight bends towards the new place instead of restarting.
class MorphNamespace : public Animation {
public:
    explicit MorphNamespace(FrameDriver* driver, SpringParameters spring = {0.36, 0.72});

    // The spring for moves that start from now on (the island passes its motion preset).
    void setSpring(SpringParameters spring) { spring_ = spring; }
    // Where to draw `id` this frame, given where the layout puts it now.
    QRectF frame(const QString& id, const QRectF& target);
    void forget(const QString& id) { elements_.erase(id); }

    void advance(double seconds) override;
    bool isActive() const override;

private:
    struct Element {
        QRectF to;
        Spring x, y, width, height;
        bool moving = false;
    };
    static QRectF current(const Element& element);

    SpringParameters spring_;
    std::map<QString, Element> elements_;
};

} // namespace quillmere
