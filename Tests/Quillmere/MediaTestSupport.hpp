#pragma once

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace quillmere::testing {

// The test application is never deleted, so nothing would wait for work still on Qt's global
// pool (a cover load nobody waits for any more) before the process's statics go, and Qt's image
// plugins would vanish under a decoding thread. The pool is drained once every test has run.
inline void drainThreadPoolAfterTheTests() {
    struct Drain : ::testing::Environment {
        void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }
    };
    [[maybe_unused]] static const ::testing::Environment* const drain =
        ::testing::AddGlobalTestEnvironment(new Drain);
}

// A GUI application (offscreen unless a platform is chosen) for tests that paint text; it
// lives for the rest of the test process. False when another test already made a plain
// QCoreApplication, in which case fonts cannot be used.
inline bool ensureGuiApplication() {
    drainThreadPoolAfterTheTests();
    if (QCoreApplication::instance() == nullptr) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "QuillmereTests";
        static char* argv[] = {name, nullptr};
        // A widget application: the manager window and its controls are widgets.
        new QApplication(argc, argv);
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

inline QImage solidImage(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace quillmere::testing
