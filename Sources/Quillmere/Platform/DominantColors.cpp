#include "Quillmere/Platform/DominantColors.hpp"

#include <algorithm>

namespace quillmere {

namespace {

constexpr int kSide = 16;
// When the 16 × 16 bitmap cannot be made at all.
constexpr IslandRGBColor kFallbackSecondary{0.62, 0.36, 0.98};
// When no pixel is bright enough to count.
constexpr IslandRGBColor kDarkSecondary{0.54, 0.38, 0.96};

} // namespace

DominantColors extractDominantColors(const QImage& image) {
    // The reduction: the whole picture averaged into 16 × 16 cells (not sampled, so a few
    // pixels cannot decide the colour of a cell), as straight (not premultiplied) RGBA.
    QImage bitmap(kSide, kSide, QImage::Format_ARGB32);
    if (bitmap.isNull()) {
        return {IslandRGBColor::defaultAccent, kFallbackSecondary};
    }
    bitmap.fill(Qt::transparent);
    if (!image.isNull()) {
        const QImage reduced = image.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_ARGB32);
        if (reduced.size() == bitmap.size()) {
            bitmap = reduced;
        }
    }

    double bestScore = -1;
    IslandRGBColor primary = IslandRGBColor::defaultAccent;
    double sumRed = 0, sumGreen = 0, sumBlue = 0;
    int count = 0;
    for (int y = 0; y < kSide; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y));
        for (int x = 0; x < kSide; ++x) {
            const double r = qRed(line[x]) / 255.0;
            const double g = qGreen(line[x]) / 255.0;
            const double b = qBlue(line[x]) / 255.0;
            const double maximum = std::max({r, g, b});
            const double minimum = std::min({r, g, b});
            const double saturation = maximum > 0.05 ? (maximum - minimum) / maximum : 0.0;
            if (maximum > 0.15) {
                sumRed += r;
                sumGreen += g;
                sumBlue += b;
                ++count;
            }
            const double score = 1.6 * saturation + (maximum > 0.25 && maximum < 0.95 ? 0.5 : 0.0);
            if (score > bestScore) {
                bestScore = score;
                primary = {std::min(std::max(r, 0.18), 1.0), std::min(std::max(g, 0.18), 1.0),
                           std::min(std::max(b, 0.18), 1.0)};
            }
        }
    }
    IslandRGBColor secondary = kDarkSecondary;
    if (count > 0) {
        const auto average = [count](double sum) { return std::clamp(sum / count, 0.15, 1.0); };
        secondary = {average(sumRed), average(sumGreen), average(sumBlue)};
    }
    return {primary, secondary};
}

} // namespace quillmere
