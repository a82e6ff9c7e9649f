#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

class QPainter;

namespace quillmere {

// A blurred copy of a shape, the stuff of shadows and glows. "radius" is the blur radius the
// views give, taken as the standard deviation of a Gaussian, as desktop shadow radii are: the
// soft edge fades out about three radii from the shape.
struct ShadowStyle {
    QColor color{};
    double radius = 0;
    QPointF offset{};
};

// Blurred silhouettes keyed by the shape (its outline relative to its own corner, so the same
// shape anywhere shares one entry), its size, the radius, the colour and the device scale.
// Blurring runs once per key; every later frame only draws the cached image. The least
// recently used sprites go when there are more than `capacity` or they outgrow byteBudget.
class BlurCache {
public:
    static constexpr std::size_t byteBudget = 8 * 1024 * 1024;

    explicit BlurCache(std::size_t capacity = 96);

    struct Sprite {
        QImage image;   // premultiplied, at `scale` pixels per point (fewer for wide blurs)
        QPointF origin; // where the image's top-left goes, relative to the shape's bounds' top-left
        double scale = 1;
    };
    const Sprite& sprite(const QPainterPath& shape, double radius, const QColor& color, double deviceScale);

    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::uint64_t hits() const { return hits_; }
    std::uint64_t misses() const { return misses_; }
    void clear();

    // The cache the views share on the main thread.
    static BlurCache& shared();

private:
    using Key = std::uint64_t;
    struct Entry {
        Key key;
        Sprite sprite;
    };
    std::size_t capacity_;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
};

// Blurs the alpha of a premultiplied image in place: three box passes per axis, which come
// within a few per cent of a true Gaussian of standard deviation `sigma` (in pixels).
void blurAlpha(QImage& image, double sigma);

// A drop shadow (or, with no offset, a glow) of `shape`, drawn under whatever comes next.
void drawShadow(QPainter& painter, const QPainterPath& shape, const ShadowStyle& style,
                BlurCache& cache = BlurCache::shared());

// The island's stand-in for a refractive glass material: a translucent fill, a soft sheen that
// brightens the top, and a rim highlight inside the edge that fades from the top-leading to the
// bottom-trailing corner.
struct GlassStyle {
    QColor fill{};     // the body, translucent
    QColor sheen{};    // top of the vertical sheen; fades to nothing halfway down
    QColor rimStart{}; // rim at the top-leading corner
    QColor rimEnd{};   // rim at the bottom-trailing corner
    double rimWidth = 1;

    static GlassStyle regular(double fillOpacity = 0.34);
};
void drawGlass(QPainter& painter, const QPainterPath& shape, const GlassStyle& style);

// Glass shapes that stand close together melt into one: the container paints the union of its
// shapes as a single piece of glass, so there is no seam and no doubled rim where they touch.
// A liquid neck between two of them (MetaballBridgeShape) is added as one more shape.
class GlassContainer {
public:
    void add(const QPainterPath& shape) { shapes_.push_back(shape); }
    QPainterPath merged() const;
    void paint(QPainter& painter, const GlassStyle& style) const;

private:
    std::vector<QPainterPath> shapes_;
};

} // namespace quillmere
