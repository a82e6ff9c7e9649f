#include "Quillmere/Platform/Linux/EwmhWindowList.hpp"

#include "Quillmere/Platform/Linux/DesktopApplications.hpp"
#include "Quillmere/Platform/Linux/QtScreens.hpp"
#include "Quillmere/Platform/Linux/X11EventStream.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Where each window type puts a window; 0 is a normal application window. Only "0 or not"
// carries meaning; the other values order desktop, panels, floating tools and pop-ups.
constexpr std::pair<std::string_view, int> kTypeLayers[] = {
    {"_NET_WM_WINDOW_TYPE_NORMAL", 0},          {"_NET_WM_WINDOW_TYPE_DIALOG", 0},
    {"_NET_WM_WINDOW_TYPE_DESKTOP", -1},        {"_NET_WM_WINDOW_TYPE_DOCK", 20},
    {"_NET_WM_WINDOW_TYPE_UTILITY", 3},         {"_NET_WM_WINDOW_TYPE_TOOLBAR", 3},
    {"_NET_WM_WINDOW_TYPE_NOTIFICATION", 24},   {"_NET_WM_WINDOW_TYPE_SPLASH", 101},
    {"_NET_WM_WINDOW_TYPE_MENU", 101},          {"_NET_WM_WINDOW_TYPE_POPUP_MENU", 101},
    {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", 101}, {"_NET_WM_WINDOW_TYPE_TOOLTIP", 101},
    {"_NET_WM_WINDOW_TYPE_COMBO", 101},         {"_NET_WM_WINDOW_TYPE_DND", 101},
};

int layerOf(const std::vector<std::uint32_t>& types, const std::vector<xcb_atom_t>& known) {
    // The first type the window names that we know decides: the list is by preference.
    for (const auto type : types) {
        const auto found = std::find(known.begin(), known.end(), type);
        if (type != XCB_ATOM_NONE && found != known.end()) {
            return kTypeLayers[found - known.begin()].second;
        }
    }
    // A window without a type we know is a normal one.
    return 0;
}

std::vector<xcb_atom_t> typeAtoms(const X11Connection& x) {
    std::vector<std::string_view> names;
    for (const auto& [name, layer] : kTypeLayers) {
        names.push_back(name);
    }
    return x.atoms(names, true);
}

} // namespace

EwmhWindowList::EwmhWindowList() : EwmhWindowList(Options{}) {}

EwmhWindowList::EwmhWindowList(Options options)
    : options_(std::move(options)), alive_(std::make_shared<int>(0)) {
    options_.display = X11EventStream::resolveDisplay(options_.display);
}

EwmhWindowList::~EwmhWindowList() = default;

std::optional<WindowListSnapshot> EwmhWindowList::scan(const std::string& display,
                                                       const ScreenConversion& conversion,
                                                       const std::filesystem::path& procRoot,
                                                       std::vector<std::uint32_t>* clients) {
    if (display.empty()) {
        return std::nullopt;
    }
    const X11Connection x(display);
    if (!x.usable()) {
        return std::nullopt;
    }
    xcb_connection_t* c = x.get();
    const auto atoms =
        x.atoms({"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                 "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN"},
                true);
    const std::vector<xcb_atom_t> types = typeAtoms(x);
    const xcb_atom_t pidAtom = atoms[3], typeAtom = atoms[4], stateAtom = atoms[5];
    const xcb_atom_t fullscreenAtom = atoms[6], hiddenAtom = atoms[7];

    auto windows = x.cardinals(x.requestProperty(x.root(), atoms[0], 1 << 16, XCB_ATOM_WINDOW));
    if (windows.empty() && atoms[1] != XCB_ATOM_NONE) {
        windows = x.cardinals(x.requestProperty(x.root(), atoms[1], 1 << 16, XCB_ATOM_WINDOW));
    }
    const auto active = x.cardinals(x.requestProperty(x.root(), atoms[2], 1, XCB_ATOM_WINDOW));
    if (clients != nullptr) {
        *clients = windows;
    }

    struct Pending {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t pid, type, state;
    };
    // Every request goes out before the first answer is read: one round trip for the lot.
    std::vector<Pending> pending;
    for (const auto window : windows) {
        pending.push_back({xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                           xcb_translate_coordinates(c, window, x.root(), 0, 0),
                           x.requestProperty(window, pidAtom, 1, XCB_ATOM_CARDINAL),
                           x.requestProperty(window, typeAtom, 32, XCB_ATOM_ATOM),
                           x.requestProperty(window, stateAtom, 64, XCB_ATOM_ATOM)});
    }
    const auto pidAt = [&](xcb_get_property_cookie_t cookie) -> std::optional<std::int64_t> {
        const auto values = x.cardinals(cookie);
        return !values.empty() && values.front() > 0 ? std::optional<std::int64_t>(values.front())
                                                     : std::nullopt;
    };
    const auto read = [c](auto reply) {
        // A window destroyed meanwhile answers with an error, which goes with it.
        xcb_generic_error_t* error = nullptr;
        auto result = reply(c, &error);
        std::free(error);
        return result;
    };

    WindowListSnapshot snapshot;
    const double ratio = conversion.devicePixelRatio > 0 ? conversion.devicePixelRatio : 1;
    const auto toPoints = [ratio](double v) { return static_cast<int>(std::lround(v / ratio)); };
    const QRect primary(toPoints(conversion.primaryPixels.x()), toPoints(conversion.primaryPixels.y()),
                        toPoints(conversion.primaryPixels.width()),
                        toPoints(conversion.primaryPixels.height()));
    for (const auto& p : pending) {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            read([&](xcb_connection_t* cc, xcb_generic_error_t** e) {
                return xcb_get_window_attributes_reply(cc, p.attributes, e);
            }));
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            read([&](xcb_connection_t* cc, xcb_generic_error_t** e) {
                return xcb_get_geometry_reply(cc, p.geometry, e);
            }));
        const XcbReply<xcb_translate_coordinates_reply_t> origin(
            read([&](xcb_connection_t* cc, xcb_generic_error_t** e) {
                return xcb_translate_coordinates_reply(cc, p.origin, e);
            }));
        const auto pid = pidAt(p.pid);
        const auto typeList = x.cardinals(p.type);
        const auto state = x.cardinals(p.state);
        // Gone, unmapped (another desktop, minimised) or hidden windows are not on screen.
        if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            (hiddenAtom != XCB_ATOM_NONE &&
             std::find(state.begin(), state.end(), hiddenAtom) != state.end())) {
            continue;
        }
        WindowDescription window;
        window.layer = layerOf(typeList, types);
        window.ownerPID = pid;
        if (pid) {
            if (auto programs = DesktopApplications::processPrograms(procRoot / std::to_string(*pid));
                programs && !programs->command.empty()) {
                window.ownerName = std::move(programs->command);
            }
        }
        const QRect pixels(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        window.bounds = QtScreens::toGlobal(QRect(toPoints(pixels.x()), toPoints(pixels.y()),
                                                  toPoints(pixels.width()), toPoints(pixels.height())),
                                            primary);
        window.isFullscreen = fullscreenAtom != XCB_ATOM_NONE &&
                              std::find(state.begin(), state.end(), fullscreenAtom) != state.end();
        snapshot.windows.push_back(std::move(window));
    }
    if (!active.empty() && active.front() != XCB_WINDOW_NONE) {
        snapshot.frontmostPID = pidAt(x.requestProperty(active.front(), pidAtom, 1, XCB_ATOM_CARDINAL));
    }
    return snapshot;
}

void EwmhWindowList::snapshotAsync(std::function<void(std::optional<WindowListSnapshot>)> done) {
    ScreenConversion conversion;
    if (options_.conversion) {
        conversion = *options_.conversion;
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Qt's screen geometry is in points; X speaks pixels.
        conversion.devicePixelRatio = screen->devicePixelRatio();
        const QRect points = screen->geometry();
        conversion.primaryPixels =
            QRect(static_cast<int>(std::lround(points.x() * conversion.devicePixelRatio)),
                  static_cast<int>(std::lround(points.y() * conversion.devicePixelRatio)),
                  static_cast<int>(std::lround(points.width() * conversion.devicePixelRatio)),
                  static_cast<int>(std::lround(points.height() * conversion.devicePixelRatio)));
    }
    // Without an X display (a Wayland session without XWayland) there are no windows to read:
    // the answer is nothing, without a worker thread every two seconds.
    if (options_.display->empty()) {
        std::weak_ptr<int> alive = alive_;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, done = std::move(done)] {
                if (!alive.expired()) {
                    done(std::nullopt);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // Nothing the last scan read has changed: its answer still holds, and the X server and a
    // worker thread need not wake up for the two-second check.
    if (cached_ && cachedAtChange_ == changes_ && cachedConversion_ == conversion && stream_ &&
        stream_->usable()) {
        stream_->pump();
        if (cachedAtChange_ == changes_) {
            std::weak_ptr<int> alive = alive_;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, done = std::move(done), snapshot = cached_]() mutable {
                    if (!alive.expired()) {
                        done(std::move(snapshot));
                    }
                },
                Qt::QueuedConnection);
            return;
        }
    }
    ++scans_;
    const std::uint64_t startedAt = changes_;
    std::weak_ptr<int> alive = alive_;
    const auto finished = [this, alive, startedAt, conversion](std::optional<WindowListSnapshot> snapshot,
                                                               std::vector<std::uint32_t> clients) {
        if (alive.expired()) {
            return;
        }
        watchClients(clients);
        cached_ = std::move(snapshot);
        cachedConversion_ = conversion;
        // A change that came while the scan ran may be missing from it.
        cachedAtChange_ = startedAt == changes_ ? std::optional(startedAt) : std::nullopt;
    };
    QThreadPool::globalInstance()->start([display = *options_.display, conversion,
                                          procRoot = options_.procRoot, alive, finished,
                                          done = std::move(done)]() mutable {
        std::vector<std::uint32_t> clients;
        auto snapshot = scan(display, conversion, procRoot, &clients);
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [alive, finished, done = std::move(done), snapshot = std::move(snapshot),
             clients = std::move(clients)]() mutable {
                // A list that was destroyed meanwhile answers no more.
                if (!alive.expired()) {
                    finished(snapshot, std::move(clients));
                    done(std::move(snapshot));
                }
            },
            Qt::QueuedConnection);
    });
}

void EwmhWindowList::watchClients(const std::vector<std::uint32_t>& clients) {
    if (!stream_ || !stream_->usable()) {
        return;
    }
    // Their state, type, process and frame: whatever a scan reads of them. Windows already
    // gone answer with an error event, which counts as a change like any other.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (const auto window : clients) {
        xcb_change_window_attributes(stream_->get(), window, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(stream_->get());
}

std::optional<std::uint32_t> EwmhWindowList::readActiveWindow() {
    const auto& x = stream_->x();
    const auto values = x.cardinals(x.requestProperty(x.root(), activeAtom_, 1, XCB_ATOM_WINDOW));
    if (values.empty()) {
        return std::nullopt;
    }
    return values.front();
}

void EwmhWindowList::observeActivation(std::function<void()> onActivated) {
    onActivated_ = std::move(onActivated);
    const bool fresh = !stream_;
    if (fresh) {
        stream_ = std::make_unique<X11EventStream>(options_.display);
    }
    if (!stream_->usable()) {
        return;
    }
    xcb_connection_t* c = stream_->get();
    if (fresh) {
        activeAtom_ = stream_->x().atoms({"_NET_ACTIVE_WINDOW"})[0];
    }
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, stream_->root(), XCB_CW_EVENT_MASK, &mask);
    activeWindow_ = readActiveWindow();
    if (!fresh) {
        stream_->pump();
        return;
    }
    stream_->listen([this](const xcb_generic_event_t& event) {
        // Whatever happens to the root or a watched window may change what a scan would find.
        ++changes_;
        if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY ||
            reinterpret_cast<const xcb_property_notify_event_t&>(event).atom != activeAtom_) {
            return;
        }
        // Window managers rewrite the property with the same window now and then.
        const auto now = readActiveWindow();
        if (now != activeWindow_) {
            activeWindow_ = now;
            if (onActivated_) {
                onActivated_();
            }
        }
    });
}

void EwmhWindowList::stopObserving() {
    onActivated_ = nullptr;
    // Kept open but unsubscribed: stopping may come from inside the callback.
    if (stream_ && stream_->usable()) {
        const std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(stream_->get(), stream_->root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(stream_->get());
    }
}

} // namespace quillmere
