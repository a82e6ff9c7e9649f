#include "Quillmere/Windows/ApplicationQuit.hpp"

#include <QCoreApplication>

namespace quillmere {

void quitApplication() {
    // Not QCoreApplication::quit(): that first asks every top-level window to close and gives
    // up when one refuses. The card's text field is a top-level widget whose window lives
    // inside the panel, and Qt never closes such a window, so while the schedule page showed,
    // every quit was ignored.
    QCoreApplication::exit(0);
}

} // namespace quillmere
