#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

namespace quillmere::testing {

// A GUI application (offscreen unless a platform is chosen) for tests that paint text; it
// lives for the rest of the test process. False when another test already made a plain
// QCoreApplication, in which case fonts cannot be used.
inline bool ensureGuiApplication() {
    if (QCoreApplication::instance() == nullptr) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "QuillmereTests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

inline QImage solidImage(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace quillmere::testing
