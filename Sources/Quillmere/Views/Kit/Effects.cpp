/*
 * Draws blurred shadows and glass surfaces with QPainter. drawShadow asks a BlurCache for a
 * sprite: the cache hashes the shape's geometry relative to its bounds, the radius, the colour and
 * a quantised device scale, returns a least-recently-used hit, or else rasterises the path in
 * black, blurs its alpha with three box passes in blurAlpha, recolours it and evicts old entries
 * beyond a count or byte budget. drawShadow then places the sprite back at the shape's position,
 * scaled to logical size. drawGlass layers a fill, a top-half sheen and a rim stroke;
 * GlassContainer unites its shapes first so they draw as one surface.
 */
#include "Quillmere/Views/Kit/Effects.hpp"

#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

namespace quillmere {

namespace {

// FNV-1a over the values that make a sprite what it is.
struct Hasher {
    std::uint64_t value = 14695981039346656037ull;
    // All eight bytes of v are mixed in, low byte first, so negative values hash distinctly as
    // well.
    void add(std::int64_t v) {
        for (int i = 0; i < 8; ++i) {
            value ^= static_cast<std::uint64_t>((v >> (8 * i)) & 0xff);
            value *= 1099511628211ull;
        }
    }
    // Quantised to 1/64 point: closer shapes look the same once blurred.
    void add(double v) { add(static_cast<std::int64_t>(std::llround(v * 64))); }
};

// Box sizes for three passes that together approximate a Gaussian of `sigma`.
std::array<int, 3> boxesFor(double sigma) {
    // The ideal width for three equal boxes is sqrt(12σ²/3 + 1); m counts how many passes use the
    // smaller odd width. For σ = 2: ideal 4.12, lower 3, upper 5, m = round(-24 / -16) = 2, giving
    // widths 3, 3, 5.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = static_cast<int>(std::floor(ideal));
    // Widths must be odd so each box has a centre sample; an even floor steps down to the odd
    // width below.
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double m =
        std::round((12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) / (-4.0 * lower - 4));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) {
        sizes[static_cast<std::size_t>(i)] = i < m ? lower : upper;
    }
    return sizes;
}

// One running-sum box pass over `count` lines of `length` samples, `stride` apart.
void boxPass(std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst, int width, int height,
             int radius, bool horizontal) {
    // A horizontal pass walks each row with samples one apart; a vertical pass walks each column
    // with samples a row's width apart.
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int step = horizontal ? 1 : width;
    const int lineStep = horizontal ? width : 1;
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        const int base = line * lineStep;
        const auto at = [&](int i) -> int {
            // Samples beyond the line read as 0, so alpha fades towards the image border instead
            // of repeating edge pixels; the pad in sprite() keeps the shape clear of that border.
            return (i < 0 || i >= length) ? 0 : src[static_cast<std::size_t>(base + i * step)];
        };
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) {
            sum += at(i);
        }
        for (int i = 0; i < length; ++i) {
            // Rounds to nearest: a sum of 400 over a window of 3 gives (400 + 1) / 3 = 133.
            dst[static_cast<std::size_t>(base + i * step)] =
                static_cast<std::uint8_t>((sum + window / 2) / window);
            // The window slides by adding the entering sample and dropping the leaving one, so a
            // pass costs the same at any radius.
            sum += at(i + radius + 1) - at(i - radius);
        }
    }
}

} // namespace

void blurAlpha(QImage& image, double sigma) {
    // Sigmas of 0.2 or less, and NaN, leave the image untouched.
    if (!(sigma > 0.2) || image.isNull()) {
        return;
    }
    // The scanline reads below treat each pixel as a QRgb, which needs this 32-bit format.
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int width = image.width();
    const int height = image.height();
    std::vector<std::uint8_t> a(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> b(a.size());
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            a[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(qAlpha(line[x]));
        }
    }
    // Each box runs a → b then b → a, so after all three boxes the result is back in a.
    for (const int box : boxesFor(sigma)) {
        const int radius = (box - 1) / 2;
        boxPass(a, b, width, height, radius, true);
        boxPass(b, a, width, height, radius, false);
    }
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int alpha = a[static_cast<std::size_t>(y * width + x)];
            // Colour is discarded and only the blurred alpha kept, as black; sprite() recolours it
            // afterwards.
            line[x] = qRgba(0, 0, 0, alpha);
        }
    }
}

// A capacity of at least 1 lets the eviction loop always keep the newest sprite.
BlurCache::BlurCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

// One process-wide instance, created on the first call.
BlurCache& BlurCache::shared() {
    static BlurCache cache;
    return cache;
}

void BlurCache::clear() {
    entries_.clear();
    index_.clear();
    bytes_ = 0;
}

const BlurCache::Sprite& BlurCache::sprite(const QPainterPath& shape, double radius, const QColor& color,
                                           double deviceScale) {
    const QRectF bounds = shape.boundingRect();
    // Scales snap to quarter steps within 0.25..8 (1.9 → 2.0, 1.1 → 1.0, NaN → 1), so nearby
    // scales share a sprite.
    const double scale =
        std::clamp(std::round((std::isfinite(deviceScale) ? deviceScale : 1) * 4) / 4, 0.25, 8.0);
    const double r = std::isfinite(radius) ? std::max(radius, 0.0) : 0.0;

    // Element coordinates are hashed relative to the bounds' top-left, so the same shape at
    // another position reuses the entry; drawShadow reapplies the position.
    Hasher hasher;
    hasher.add(bounds.width());
    hasher.add(bounds.height());
    hasher.add(r);
    hasher.add(scale);
    hasher.add(static_cast<std::int64_t>(color.rgba()));
    hasher.add(static_cast<std::int64_t>(shape.fillRule()));
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element element = shape.elementAt(i);
        hasher.add(static_cast<std::int64_t>(element.type));
        hasher.add(element.x - bounds.left());
        hasher.add(element.y - bounds.top());
    }
    const Key key = hasher.value;

    if (const auto found = index_.find(key); found != index_.end()) {
        ++hits_;
        // splice moves the hit to the front without invalidating the list iterator stored in
        // index_.
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->sprite;
    }
    ++misses_;

    const double sigma = r;
    const double pad = std::ceil(3.5 * sigma) + 1; // past 3.5 sigma not a level of alpha is left
    // A wide blur has no fine detail left to keep: it is made at just enough pixels for a sigma
    // of four of them and drawn scaled up with smoothing. A new size (the pill's shadow on every
    // frame while the island changes shape) then costs a fraction of a frame.
    const double blurScale = sigma > 0 ? std::min(scale, std::max(4 / sigma, 0.25)) : scale;
    QImage image(std::max(1, static_cast<int>(std::ceil((bounds.width() + 2 * pad) * blurScale))),
                 std::max(1, static_cast<int>(std::ceil((bounds.height() + 2 * pad) * blurScale))),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, so it must be cleared before painting.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(blurScale, blurScale);
        painter.translate(pad - bounds.left(), pad - bounds.top());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(shape);
    }
    // The blur works in image pixels, so σ is converted by the same scale the path was drawn at.
    blurAlpha(image, sigma * blurScale);
    {
        // Colour the blurred alpha.
        QPainter painter(&image);
        // SourceIn keeps the blurred alpha as coverage and takes the colour, multiplied by the
        // colour's own alpha.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }

    bytes_ += static_cast<std::size_t>(image.sizeInBytes());
    // The origin is the sprite's offset from the bounds' top-left in logical units.
    entries_.push_front({key, Sprite{std::move(image), QPointF(-pad, -pad), blurScale}});
    index_[key] = entries_.begin();
    // Eviction starts at the back (least recently used) and never removes the sprite just added,
    // so an oversized one is still returned.
    while (entries_.size() > 1 && (entries_.size() > capacity_ || bytes_ > byteBudget)) {
        bytes_ -= static_cast<std::size_t>(entries_.back().sprite.image.sizeInBytes());
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
    // The reference stays valid only until a later call evicts this entry or clear() runs.
    return entries_.front().sprite;
}

void drawShadow(QPainter& painter, const QPainterPath& shape, const ShadowStyle& style, BlurCache& cache) {
    if (shape.isEmpty() || style.color.alpha() == 0) {
        return;
    }
    // Made at the resolution the painter shows it, so a 2x snapshot gets a sharp sprite.
    const QTransform& transform = painter.worldTransform();
    // The square root of the determinant's magnitude is the mean axis scale: scale(2, 2) has
    // determinant 4, giving 2.
    const double deviceScale = std::sqrt(std::fabs(transform.determinant()));
    const BlurCache::Sprite& sprite = cache.sprite(shape, style.radius, style.color, deviceScale);
    const QRectF bounds = shape.boundingRect();
    // Dividing by sprite.scale maps the image back to logical units, whatever resolution it was
    // made at.
    const QRectF target(bounds.topLeft() + sprite.origin + style.offset,
                        QSizeF(sprite.image.width() / sprite.scale, sprite.image.height() / sprite.scale));
    painter.save();
    // save/restore keeps the smoothing hint from leaking into the caller's painter.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, sprite.image);
    painter.restore();
}

GlassStyle GlassStyle::regular(double fillOpacity) {
    return {colors::black(fillOpacity), colors::white(0.10), colors::white(0.30), colors::white(0.05), 1};
}

void drawGlass(QPainter& painter, const QPainterPath& shape, const GlassStyle& style) {
    if (shape.isEmpty()) {
        return;
    }
    const QRectF bounds = shape.boundingRect();
    fillPath(painter, shape, style.fill);
    QLinearGradient sheen(QPointF(bounds.center().x(), bounds.top()),
                          QPointF(bounds.center().x(), bounds.bottom()));
    sheen.setColorAt(0, style.sheen);
    // Fading to the sheen's own RGB at zero alpha lightens only the top half, without a grey
    // midway.
    sheen.setColorAt(0.5, colors::withOpacity(style.sheen, 0));
    fillPath(painter, shape, sheen);
    strokePathBorder(painter, shape, style.rimWidth, colors::diagonal(bounds, style.rimStart, style.rimEnd));
}

QPainterPath GlassContainer::merged() const {
    QPainterPath result;
    for (const QPainterPath& shape : shapes_) {
        // The first shape is taken as it is and later ones are united in; simplified() then merges
        // overlapping subpaths so the rim is not stroked across overlaps. With no shapes the
        // result is empty and drawGlass draws nothing.
        result = result.isEmpty() ? shape : result.united(shape);
    }
    return result.simplified();
}

void GlassContainer::paint(QPainter& painter, const GlassStyle& style) const {
    drawGlass(painter, merged(), style);
}

} // namespace quillmere
