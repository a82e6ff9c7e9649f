// Runs the gallery tool as a user would and checks what it leaves behind.
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

TEST(GalleryTool, WritesEveryPictureAndTheContactSheetAsPNGs) {
    QTemporaryDir output;
    ASSERT_TRUE(output.isValid());
    const QString target = output.filePath("pictures");
    QProcess gallery;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the tool draw its pictures without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    gallery.setProcessEnvironment(environment);
    gallery.start(QUILLMERE_GALLERY, {target});
    // Allows up to 300000 ms, which is five minutes, for the whole gallery to be rendered.
    ASSERT_TRUE(gallery.waitForFinished(300000));
    ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();

    // Only PNG files are listed, sorted by name.
    const QStringList files = QDir(target).entryList({"*.png"}, QDir::Files, QDir::Name);
    // A few names stand for the families the gallery must cover.
    for (const char* name :
         {"hidden-panel", "hidden-preview", "idle-notch-glass", "compact-media-sleek",
          "compact-media-minimal", "compact-media-detailed", "split-media-timer", "split-glass",
          "drop-target", "expanded-hybrid", "alert-bluetooth", "alert-screenUnlock", "contact-sheet"}) {
        EXPECT_TRUE(files.contains(QString(name) + ".png")) << name;
    }
    for (const QString& file : files) {
        QImageReader reader(QDir(target).filePath(file));
        // Checks the file's actual format as well as its extension.
        EXPECT_EQ(reader.format(), "png") << file.toStdString();
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        // The contact sheet is left out of the fixed 1760×1000 size check and the emptiness check.
        if (file != "contact-sheet.png") {
            EXPECT_EQ(image.size(), QSize(1760, 1000)) << file.toStdString();
            // Only the hidden panel is empty.
            const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
            const uchar* bits = argb.constBits();
            // A picture counts as empty only when every byte of its ARGB data is zero.
            const bool empty = std::all_of(bits, bits + argb.sizeInBytes(), [](uchar b) { return b == 0; });
            // Exactly one picture, the hidden panel, must be empty. An empty picture under any
            // other name fails.
            EXPECT_EQ(empty, file == "hidden-panel.png") << file.toStdString();
        }
    }
}

TEST(GalleryTool, FailsWithAMessageWhenItCannotWrite) {
    QProcess gallery;
    // The tool cannot create this path, so it must exit with 1 and print a message.
    gallery.start(QUILLMERE_GALLERY, {"/proc/no-such-place/pictures"});
    ASSERT_TRUE(gallery.waitForFinished(60000));
    EXPECT_EQ(gallery.exitCode(), 1);
    EXPECT_FALSE(gallery.readAllStandardError().isEmpty());

    QProcess usage;
    // Starting the tool with no output directory is also a failure with exit code 1.
    usage.start(QUILLMERE_GALLERY, {});
    ASSERT_TRUE(usage.waitForFinished(60000));
    EXPECT_EQ(usage.exitCode(), 1);
}

} // namespace
