#include "Quillmere/Platform/Linux/QtScreens.hpp"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace quillmere {

Rect QtScreens::toGlobal(const QRect& rect, const QRect& primary) {
    // QRect::bottom() is inclusive; the exclusive edge is y + height.
    const double primaryBottom = primary.y() + primary.height();
    return Rect{static_cast<double>(rect.x() - primary.x()), primaryBottom - (rect.y() + rect.height()),
                static_cast<double>(rect.width()), static_cast<double>(rect.height())};
}

std::uint32_t QtScreens::stableNumber(const std::string& outputName) {
    // FNV-1a; 0 is kept for "no screen".
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : outputName) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

QtScreens::QtScreens() = default;
QtScreens::~QtScreens() = default;

void QtScreens::observeChanges(std::function<void()> onChanged) {
    stopObserving();
    onChanged_ = std::move(onChanged);
    observation_ = std::make_unique<QObject>();
    auto* application = qGuiApp;
    if (application == nullptr) {
        return;
    }
    QObject::connect(application, &QGuiApplication::screenAdded, observation_.get(), [this](QScreen* screen) {
        watch(screen);
        onChanged_();
    });
    QObject::connect(application, &QGuiApplication::screenRemoved, observation_.get(),
                     [this] { onChanged_(); });
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, observation_.get(),
                     [this] { onChanged_(); });
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
}

void QtScreens::watch(QScreen* screen) {
    const auto changed = [this] { onChanged_(); };
    QObject::connect(screen, &QScreen::geometryChanged, observation_.get(), changed);
    QObject::connect(screen, &QScreen::availableGeometryChanged, observation_.get(), changed);
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, observation_.get(), changed);
}

void QtScreens::stopObserving() {
    observation_.reset();
    onChanged_ = nullptr;
}

std::vector<PlatformScreen> QtScreens::screens() const {
    std::vector<PlatformScreen> result;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return result;
    }
    const QRect primaryGeometry = primary->geometry();
    for (const QScreen* screen : QGuiApplication::screens()) {
        PlatformScreen s;
        s.name = screen->name().toStdString();
        s.number = stableNumber(s.name);
        s.frame = toGlobal(screen->geometry(), primaryGeometry);
        s.visibleFrame = toGlobal(screen->availableGeometry(), primaryGeometry);
        result.push_back(std::move(s));
    }
    return result;
}

std::optional<std::uint32_t> QtScreens::mainScreenNumber() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return std::nullopt;
    }
    return stableNumber(primary->name().toStdString());
}

bool x11DisplayReachable() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = connection != nullptr && xcb_connection_has_error(connection) == 0;
    if (connection != nullptr) {
        xcb_disconnect(connection);
    }
    return ok;
}

namespace {

bool waylandReachable() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        return false;
    }
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') {
            return false;
        }
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::optional<std::string> reachableDisplayPlatform() {
    if (x11DisplayReachable()) {
        return "xcb";
    }
    if (waylandReachable()) {
        return "wayland";
    }
    return std::nullopt;
}

} // namespace quillmere
