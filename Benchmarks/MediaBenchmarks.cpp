#include "Quillmere/Platform/DominantColors.hpp"
#include "Quillmere/Platform/QtArtworkLoader.hpp"

#include <QBuffer>
#include <QImage>
#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

// A 3000 × 3000 cover with colour everywhere: diagonal bands over a vertical gradient, so no
// two neighbouring cells of the reduction are alike.
QImage largeCover() {
    QImage image(3000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = qRgb((x + y) / 24 % 256, y * 255 / 2999, (x * 7 + y * 3) % 256);
        }
    }
    return image;
}

void BM_DominantColorsOf3000Cover(benchmark::State& state) {
    const QImage cover = largeCover();
    for (auto _ : state) {
        benchmark::DoNotOptimize(extractDominantColors(cover));
    }
}
BENCHMARK(BM_DominantColorsOf3000Cover)->Unit(benchmark::kMillisecond);

// What a downloaded cover costs on the thread pool: JPEG decoding, colours, scaling to 512.
void BM_DecodeAndColor3000Jpeg(benchmark::State& state) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    largeCover().save(&buffer, "JPEG", 85);
    const QtArtworkLoader::Options options;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QtArtworkLoader::decode(bytes, options));
    }
}
BENCHMARK(BM_DecodeAndColor3000Jpeg)->Unit(benchmark::kMillisecond);

} // namespace
