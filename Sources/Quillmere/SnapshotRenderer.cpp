#include "Quillmere/SnapshotRenderer.hpp"

#include "Quillmere/Views/DynamicIslandRootView.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/FrameDriver.hpp"
#include "Quillmere/Views/Kit/PaintContext.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <cmath>
#include <ostream>
#include <system_error>

namespace quillmere {

namespace {

void changeSettings(IslandStore& store, const std::function<void(IslandSettings&)>& change) {
    IslandSettings settings = store.settings();
    change(settings);
    store.setSettings(settings);
}

void paintBackdrop(QPainter& painter, const QRectF& bounds) {
    painter.fillRect(bounds,
                     colors::diagonal(bounds, colors::rgb(0.12, 0.25, 0.45), colors::rgb(0.14, 0.16, 0.32)));
    painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), SnapshotRenderer::menuBarHeight),
                     colors::white(0.14));
}

QImage transparentImage(QSize pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) {
        image.fill(Qt::transparent);
    }
    return image;
}

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

} // namespace

const std::vector<SnapshotRenderer::Picture>& SnapshotRenderer::pictures() {
    static const std::vector<Picture> list{
        {"01_idle_official.png", {460, 110}, [](IslandStore&) {}},
        {"02_compact_progress.png",
         {460, 110},
         [](IslandStore& store) {
             store.demoPlayMusic();
             store.dismissAlert();
             changeSettings(
                 store, [](IslandSettings& s) { s.compactMediaStyle = CompactMediaStyle::sleekBottomBar; });
         }},
        {"03_split_metaball.png",
         {460, 110},
         [](IslandStore& store) {
             changeSettings(store, [](IslandSettings& s) { s.metaballIntensity = 1.35; });
             store.demoSplitIsland();
         }},
        {"04_silent_red_bell.png", {460, 110}, [](IslandStore& store) { store.demoSilentRing(); }},
        {"05_faceid_square.png", {460, 220}, [](IslandStore& store) { store.demoFaceID(); }},
        {"06_app_launch.png", {460, 120}, [](IslandStore& store) { store.demoAppLaunch(); }},
        {"07_sneak_peek.png", {480, 140}, [](IslandStore& store) { store.demoSneakPeek(); }},
        {"08_expanded_music.png",
         {520, 280},
         [](IslandStore& store) {
             store.demoPlayMusic();
             store.dismissAlert();
             changeSettings(store, [](IslandSettings& s) { s.showLyricsInExpanded = false; });
             store.toggleExpanded(ExpandedTab::media);
         }},
        {"09_expanded_lyrics.png",
         {520, 330},
         [](IslandStore& store) {
             store.demoPlayMusic();
             store.dismissAlert();
             store.mediaService().seek(0.18);
             changeSettings(store, [](IslandSettings& s) { s.showLyricsInExpanded = true; });
             store.toggleExpanded(ExpandedTab::media);
         }},
        {"10_top_notch_30pt.png",
         {460, 110},
         [](IslandStore& store) {
             changeSettings(store, [](IslandSettings& s) { s.mountMode = MountMode::topNotch; });
         }},
        {"11_incoming_call.png", {480, 150}, [](IslandStore& store) { store.demoIncomingCall(); }},
        {"12_expanded_timer.png",
         {480, 230},
         [](IslandStore& store) {
             store.demoSplitIsland();
             store.toggleExpanded(ExpandedTab::timer);
         }},
        {"13_expanded_control_center.png",
         {520, 280},
         [](IslandStore& store) {
             store.toggleRecording();
             store.toggleExpanded(ExpandedTab::controlCenter);
         }},
    };
    return list;
}

SnapshotRenderer::PreparedStore SnapshotRenderer::makeStore() {
    PreparedStore prepared{std::make_unique<SimulatedPlatform>(), nullptr};
    const Rect frame{0, 0, 1440, 900};
    prepared.desktop->screens.setScreens(
        {{1, "内建显示器", frame, Rect{0, 0, frame.width, frame.height - menuBarHeight}}}, 1);
    // The desktop's defaults store is an empty one in memory: whatever the user keeps in their
    // own is neither read nor written, and every picture starts from the same settings.
    prepared.store = std::make_unique<IslandStore>(prepared.desktop->platform());
    IslandStore& store = *prepared.store;
    IslandSettings settings;
    settings.isEnabled = true;
    store.setSettings(settings);
    store.startWithoutServices();
    store.recomputeState();
    return prepared;
}

void SnapshotRenderer::renderState(const std::string& fileName, QSize size, PreparedStore& prepared,
                                   const std::filesystem::path& directory) {
    SimulatedPlatform& desktop = *prepared.desktop;
    IslandStore& store = *prepared.store;
    const QRectF bounds(0, 0, size.width(), size.height());
    const QSize pixels(static_cast<int>(std::lround(size.width() * pixelsPerPoint)),
                       static_cast<int>(std::lround(size.height() * pixelsPerPoint)));

    FrameDriver frames(desktop.scheduler);
    DynamicIslandRootView view(store, frames, true);
    // The island is drawn on a layer of its own, so nothing it does to its own pixels reaches
    // the backdrop, and repainted at every frame as a window would be: the views place their
    // shared elements and start their small animations while they paint.
    QImage island = transparentImage(pixels);
    if (island.isNull()) {
        return;
    }
    bool needsFrame = true;
    frames.onFrame = [&needsFrame] { needsFrame = true; };
    const auto paintIsland = [&] {
        needsFrame = false;
        island.fill(Qt::transparent);
        QPainter painter(&island);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(pixelsPerPoint, pixelsPerPoint);
        PaintContext context{painter, nullptr, pixelsPerPoint};
        view.paint(context, bounds);
    };
    paintIsland();
    const auto frameCount = std::lround(settleSeconds / FrameDriver::frameInterval);
    for (long i = 0; i < frameCount; ++i) {
        desktop.scheduler.advance(FrameDriver::frameInterval);
        if (needsFrame) {
            paintIsland();
        }
    }
    frames.onFrame = nullptr;

    QImage picture = transparentImage(pixels);
    if (picture.isNull()) {
        return;
    }
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(pixelsPerPoint, pixelsPerPoint);
        paintBackdrop(painter, bounds);
        painter.resetTransform();
        painter.drawImage(0, 0, island);
    }

    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(picture)) {
            return;
        }
    }
    if (bytes.isEmpty()) {
        return;
    }
    const std::filesystem::path path = directory / fileName;
    // Written beside the old picture and renamed over it, so a reader never finds half of one.
    QSaveFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw SnapshotRenderError("cannot write " + quoted(path.string()) + ": " +
                                  file.errorString().toStdString());
    }
}

void SnapshotRenderer::renderAll(const std::string& directory, std::ostream& out) {
    // An empty path names the current directory, as a relative one starts from it.
    const std::filesystem::path location =
        directory.empty() ? std::filesystem::path(".") : std::filesystem::path(directory);
    std::error_code error;
    std::filesystem::create_directories(location, error);
    if (!error && !std::filesystem::is_directory(location, error) && !error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        throw SnapshotRenderError("cannot create the directory " + quoted(directory) + ": " +
                                  error.message());
    }
    for (const Picture& picture : pictures()) {
        PreparedStore prepared = makeStore();
        picture.prepare(*prepared.store);
        renderState(picture.fileName, picture.size, prepared, location);
        prepared.store->stop();
    }
    out << "Rendered " << pictures().size() << " snapshots into " << directory << '\n' << std::flush;
}

int SnapshotRenderer::run(int argc, char** argv, const std::string& directory, std::ostream& out,
                          std::ostream& err) {
    // Offscreen whatever the session offers: the pictures need no display, must look the same
    // with or without one, and no window of this mode may ever show. The desktop's Qt theme
    // plugin stays out too; it may reach for the session bus.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QGuiApplication application(argc, argv);
    try {
        renderAll(directory, out);
    } catch (const std::exception& failure) {
        err << "Snapshot render failed: " << failure.what() << '\n' << std::flush;
        return 1;
    }
    return 0;
}

} // namespace quillmere
