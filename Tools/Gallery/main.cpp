// quillmere-gallery <output dir>: renders the island in every mode into PNG files and one
// contact sheet, offscreen, from a simulated platform.
#include "GalleryScenes.hpp"
#include "ManagerGallery.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"

#include <QApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
    // Exactly one argument is accepted: the output directory.
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillmere-gallery <output dir>\n");
        return 1;
    }
    // QT_QPA_PLATFORM must be set before QApplication is constructed, since the platform plugin is
    // chosen then. A value the caller already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Widgets: the manager console is pictured too.
    QApplication application(argc, argv);
    const QString output = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parents, and it succeeds when the directory already exists.
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "quillmere-gallery: cannot create %s\n", argv[1]);
        return 1;
    }
    // Missing fonts only earn a warning; the pictures are still written.
    if (!quillmere::loadSymbolFonts()) {
        std::fprintf(stderr, "quillmere-gallery: no symbol font installed, symbols will be missing\n");
    }

    std::vector<std::pair<QString, QImage>> pictures;
    // The first file that cannot be written ends the run with status 1. Files already saved stay
    // on disk.
    for (const auto& scene : quillmere::gallery::scenes()) {
        QImage image = quillmere::gallery::render(scene);
        const QString path = QDir(output).filePath(scene.name + QStringLiteral(".png"));
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "quillmere-gallery: cannot write %s\n", qPrintable(path));
            return 1;
        }
        // The image is moved in only after it has been saved, and the list then feeds the contact
        // sheet.
        pictures.emplace_back(scene.name, std::move(image));
    }
    const QString sheet = QDir(output).filePath(QStringLiteral("contact-sheet.png"));
    if (!quillmere::gallery::contactSheet(pictures).save(sheet, "PNG")) {
        std::fprintf(stderr, "quillmere-gallery: cannot write %s\n", qPrintable(sheet));
        return 1;
    }
    // The console's pictures are whole windows, in a folder of their own beside the island's.
    const QString console = QDir(output).filePath(QStringLiteral("manager"));
    if (!QDir().mkpath(console)) {
        std::fprintf(stderr, "quillmere-gallery: cannot create %s\n", qPrintable(console));
        return 1;
    }
    // The console pictures are saved but not added to `pictures`, so they stay off the contact
    // sheet and out of the count below.
    for (const auto& [name, image] : quillmere::gallery::managerPictures()) {
        const QString path = QDir(console).filePath(name + QStringLiteral(".png"));
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "quillmere-gallery: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    // The count covers only the island scenes.
    std::printf("%zu pictures and contact-sheet.png in %s\n", pictures.size(), qPrintable(output));
    return 0;
}
