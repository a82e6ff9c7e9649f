#pragma once

#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"

#include <QGuiApplication>

namespace quillmere::benchmarks {

// Fonts and glyph outlines need a GUI application: one for the whole program, offscreen unless
// a platform was chosen, with the symbol fonts loaded.
inline void ensureGuiApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "QuillmereBenchmarks";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
    loadSymbolFonts();
}

} // namespace quillmere::benchmarks
