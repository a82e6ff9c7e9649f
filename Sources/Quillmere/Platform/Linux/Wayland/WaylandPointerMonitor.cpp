#include "Quillmere/Platform/Linux/Wayland/WaylandPointerMonitor.hpp"

#include <QGuiApplication>

namespace quillmere {

bool WaylandPointerMonitor::isAnyButtonPressed() {
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}

} // namespace quillmere
