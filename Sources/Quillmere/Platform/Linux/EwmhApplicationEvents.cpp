/*
 * Turns what an X11 window manager publishes into launch and activation events: root-window
 * property changes (`_NET_CLIENT_LIST`, `_NET_ACTIVE_WINDOW`) and startup-notification client
 * messages arrive through `handle()`. Each one becomes a job that `post()` queues on a one-thread
 * pool. There the Tracker, with its own X connection, updates its picture of the windows and
 * returns events. The events are then queued to the Qt application's thread and handed to the
 * handlers by `deliver()`. `start()` must come first. Each start or stop bumps `generation_` so
 * that events from an earlier run are dropped, and `alive_` expiring drops them after destruction.
 */
#include "Quillmere/Platform/Linux/EwmhApplicationEvents.hpp"

#include "Quillmere/Platform/ApplicationIdentity.hpp"
#include "Quillmere/Platform/Linux/DesktopApplications.hpp"
#include "Quillmere/Platform/Linux/EwmhApplicationActivator.hpp"
#include "Quillmere/Platform/Linux/FreedesktopScreenUnlock.hpp"
#include "Quillmere/Platform/Linux/X11EventStream.hpp"
#include "QuillmereCore/UnicodeText.hpp"

#include <QCoreApplication>
#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unistd.h>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// The EWMH window types. Of these only normal and dialog windows are applications' own; a
// window naming none of them is a normal one.
constexpr std::string_view kWindowTypes[] = {
    "_NET_WM_WINDOW_TYPE_NORMAL",     "_NET_WM_WINDOW_TYPE_DIALOG",        "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",       "_NET_WM_WINDOW_TYPE_UTILITY",       "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_SPLASH",     "_NET_WM_WINDOW_TYPE_NOTIFICATION",  "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_COMBO",      "_NET_WM_WINDOW_TYPE_DND",
};
// The first two entries of kWindowTypes, normal and dialog. isApplicationType counts a type as an
// application's when its index in `types` is below this, so reordering the table changes which
// windows count.
constexpr std::size_t kApplicationTypes = 2;
// Startups whose end we never heard of are forgotten beyond this many.
constexpr std::size_t kMaxStartups = 64;

// Lowercases ASCII letters only; every other byte, including those of UTF-8 sequences, is left as
// it is.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The bundle ID is the id the lookup started from, not the candidate whose entry was found. Entry
// text goes through validUTF8 because installed files may hold any bytes.
ApplicationEventSource fromEntry(const std::string& id, const DesktopEntry& entry,
                                 const EwmhApplicationEvents::Options& options) {
    ApplicationEventSource source;
    source.bundleID = UnicodeText::validUTF8(id);
    source.localizedName = UnicodeText::validUTF8(entry.localizedName(options.locale));
    source.icon =
        DesktopApplications::loadIcon(entry.icon(), options.iconSize, options.iconTheme.value_or(""));
    return source;
}

// The application a name (desktop-entry id, WM_CLASS part, program) stands for, when one of
// its desktop entries is installed.
std::optional<ApplicationEventSource> installed(const std::string& name,
                                                const EwmhApplicationEvents::Options& options) {
    if (name.empty()) {
        return std::nullopt;
    }
    // Tries the name as given, then lowercased, and returns on the first entry found. For "Notes"
    // that is "Notes" and then "notes"; an already-lowercase name is simply tried twice.
    // `applicationDirs` is always filled by the constructor, so the dereference holds.
    for (const auto& variant : {name, lowercase(name)}) {
        const std::string id = ApplicationIdentity::identifierFor(variant);
        for (const auto& candidate : ApplicationIdentity::candidatesFor(id)) {
            if (const auto entry = DesktopApplications::findEntry(candidate, *options.applicationDirs)) {
                return fromEntry(id, *entry, options);
            }
        }
    }
    return std::nullopt;
}

// An application without a desktop entry goes by the first name it has.
ApplicationEventSource uninstalled(const std::string& name, const std::string& displayName,
                                   const EwmhApplicationEvents::Options& options) {
    ApplicationEventSource source;
    // Window classes are bytes that any client sets.
    source.bundleID = UnicodeText::validUTF8(ApplicationIdentity::identifierFor(name));
    source.localizedName = UnicodeText::validUTF8(displayName);
    // Only a valid desktop-entry id is used as an icon name, so arbitrary class bytes never reach
    // the icon lookup.
    if (isValidDesktopId(source.bundleID)) {
        source.icon =
            DesktopApplications::loadIcon(source.bundleID, options.iconSize, options.iconTheme.value_or(""));
    }
    return source;
}

} // namespace

// What the worker knows of the desktop. Used by one job at a time.
struct EwmhApplicationEvents::Tracker {
    // One client-list entry. Windows that do not count are kept too, so that later client-list
    // changes can tell known windows from fresh ones.
    struct Window {
        // A normal or dialog window of another program.
        bool counts = false;
        ApplicationEventSource source;
    };

    Options options;
    // A connection of the tracker's own, separate from the event stream's. It is created on the
    // first connect() and used only from worker jobs.
    std::unique_ptr<X11Connection> x;
    xcb_atom_t clientList = XCB_ATOM_NONE, active = XCB_ATOM_NONE, pid = XCB_ATOM_NONE,
               startupID = XCB_ATOM_NONE, windowType = XCB_ATOM_NONE;
    // Interned in the order of kWindowTypes, so an atom's index here is its index there.
    std::vector<xcb_atom_t> types;
    std::map<std::uint32_t, Window> windows;
    // Counting windows per bundle ID. An entry is erased when it drops to zero, so `count() == 0`
    // means the application has no window.
    std::map<std::string, int> windowsPerApplication;
    // Applications whose readiness was reported and that have not closed every window since.
    std::set<std::string> reportedReady;
    // Startups announced and not yet ended, oldest first.
    std::deque<std::pair<std::string, ApplicationEventSource>> startups;
    std::optional<std::uint32_t> activeWindow;

    // Once created, the connection is kept even when unusable. Later calls only report usable(),
    // so a failed connection stays failed for this Tracker until start() makes a new one.
    bool connect() {
        if (x) {
            return x->usable();
        }
        x = std::make_unique<X11Connection>(*options.display);
        if (!x->usable()) {
            return false;
        }
        const auto atoms = x->atoms({"_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                                     "_NET_STARTUP_ID", "_NET_WM_WINDOW_TYPE"});
        clientList = atoms[0];
        active = atoms[1];
        pid = atoms[2];
        startupID = atoms[3];
        windowType = atoms[4];
        types = x->atoms(std::vector<std::string_view>(std::begin(kWindowTypes), std::end(kWindowTypes)));
        return true;
    }

    // What the windows are; windows that are gone by the time they are asked are left out.
    std::map<std::uint32_t, std::pair<Window, std::string>> describe(const std::vector<std::uint32_t>& ids) {
        struct Pending {
            std::uint32_t id;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_property_cookie_t wmClass, pid, type, startup;
        };
        xcb_connection_t* c = x->get();
        std::vector<Pending> pending;
        for (const auto id : ids) {
            pending.push_back({id, xcb_get_window_attributes(c, id),
                               x->requestProperty(id, XCB_ATOM_WM_CLASS, 256, XCB_ATOM_STRING),
                               x->requestProperty(id, pid, 1, XCB_ATOM_CARDINAL),
                               x->requestProperty(id, windowType, 32, XCB_ATOM_ATOM),
                               x->requestProperty(id, startupID, 64)});
        }
        std::map<std::uint32_t, std::pair<Window, std::string>> found;
        for (const auto& p : pending) {
            // A window destroyed meanwhile answers BadWindow; its error goes with the reply.
            xcb_generic_error_t* error = nullptr;
            const XcbReply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, p.attributes, &error));
            // xcb allocates the error with malloc; freeing a null pointer does nothing.
            std::free(error);
            // These replies are read before the `continue` below, so a vanished window leaves none
            // of its replies unread on the connection.
            const auto wmClass = x->propertyBytes(p.wmClass, 8);
            const auto pids = x->cardinals(p.pid);
            const auto typeList = x->cardinals(p.type);
            const auto startup = x->propertyBytes(p.startup, 8);
            if (!attributes) {
                continue;
            }
            Window window;
            const pid_t owner = pids.empty() ? 0 : static_cast<pid_t>(pids.front());
            // Our own process's windows never count. A window without `_NET_WM_PID` gets owner 0,
            // which differs from ownPID (set nonzero by the constructor), so it is judged by its
            // type alone.
            window.counts = owner != options.ownPID && isApplicationType(typeList);
            if (window.counts) {
                std::vector<std::string> names;
                const std::string classBytes = wmClass.value_or("");
                // Always yields exactly two names, instance then class, empty where WM_CLASS is
                // missing or short. For example "notes\0Notes\0" gives ["notes", "Notes"].
                // sourceOfWindow relies on the class sitting at index 1.
                for (std::string_view rest = classBytes; names.size() < 2;) {
                    const auto end = std::min(rest.find('\0'), rest.size());
                    names.emplace_back(rest.substr(0, end));
                    rest.remove_prefix(std::min(end + 1, rest.size()));
                }
                // The executable and command name of the owning process come after the class
                // names, so they are tried last.
                if (owner > 0) {
                    if (auto programs =
                            DesktopApplications::processPrograms(options.procRoot / std::to_string(owner))) {
                        names.push_back(programs->executable);
                        names.push_back(programs->command);
                    }
                }
                window.source = sourceOfWindow(names, options);
                // A window whose names lead to no application does not count.
                window.counts = !window.source.bundleID.empty();
            }
            found.emplace(p.id, std::make_pair(std::move(window), startup.value_or("")));
        }
        return found;
    }

    // The first listed type that is known decides, and unknown or NONE atoms are skipped. For
    // example, [DOCK] gives index 3, which is not an application's, while [unknown, DIALOG] gives
    // index 1, which is. A window naming no known type is normal and counts.
    bool isApplicationType(const std::vector<std::uint32_t>& typeList) const {
        for (const auto type : typeList) {
            const auto found = std::find(types.begin(), types.end(), type);
            if (type != XCB_ATOM_NONE && found != types.end()) {
                return static_cast<std::size_t>(found - types.begin()) < kApplicationTypes;
            }
        }
        return true;
    }

    std::vector<std::uint32_t> readClientList() const {
        return x->cardinals(x->requestProperty(x->root(), clientList, 1 << 16, XCB_ATOM_WINDOW));
    }
    std::optional<std::uint32_t> readActiveWindow() const {
        const auto values = x->cardinals(x->requestProperty(x->root(), active, 1, XCB_ATOM_WINDOW));
        return values.empty() ? std::nullopt : std::optional(values.front());
    }

    void addWindow(std::uint32_t id, const Window& window) {
        windows[id] = window;
        if (window.counts) {
            ++windowsPerApplication[window.source.bundleID];
        }
    }
    // When an application's last counting window goes, it also leaves reportedReady, so its next
    // first window reports didLaunch again.
    void removeWindow(std::uint32_t id) {
        const auto found = windows.find(id);
        if (found == windows.end()) {
            return;
        }
        if (found->second.counts && --windowsPerApplication[found->second.source.bundleID] <= 0) {
            windowsPerApplication.erase(found->second.source.bundleID);
            reportedReady.erase(found->second.source.bundleID);
        }
        windows.erase(found);
    }

    // Ends the startup `id` (or, with an empty one, the application's oldest); the source it
    // announced, or nothing when there was none.
    std::optional<ApplicationEventSource> endStartup(const std::string& id, const std::string& bundleID) {
        // Takes the first match, which is the oldest, since startups are appended in arrival
        // order.
        const auto found = std::find_if(startups.begin(), startups.end(), [&](const auto& s) {
            return id.empty() ? s.second.bundleID == bundleID : s.first == id;
        });
        if (found == startups.end()) {
            return std::nullopt;
        }
        auto source = std::move(found->second);
        startups.erase(found);
        return source;
    }

    // The application is ready, unless that was said already.
    void ready(const ApplicationEventSource& source, std::vector<Event>& events) {
        // insert() reports whether the ID was new; only then is didLaunch emitted.
        if (reportedReady.insert(source.bundleID).second) {
            events.push_back({Kind::didLaunch, source});
        }
    }

    // Records the windows already open without any event. Because their applications are now in
    // windowsPerApplication, their later windows are not taken as first ones.
    std::vector<Event> baseline() {
        windows.clear();
        windowsPerApplication.clear();
        reportedReady.clear();
        startups.clear();
        activeWindow.reset();
        if (!connect()) {
            return {};
        }
        for (auto& [id, described] : describe(readClientList())) {
            addWindow(id, described.first);
        }
        activeWindow = readActiveWindow();
        return {};
    }

    // Vanished windows are removed before fresh ones are added, so an application that closes its
    // last window and opens another in the same change is treated as launching anew.
    std::vector<Event> clientListChanged() {
        std::vector<Event> events;
        if (!connect()) {
            return events;
        }
        const auto list = readClientList();
        const std::set<std::uint32_t> now(list.begin(), list.end());
        for (auto it = windows.begin(); it != windows.end();) {
            // The iterator is advanced before removeWindow() can erase the element it points at.
            const auto id = (it++)->first;
            if (now.count(id) == 0) {
                removeWindow(id);
            }
        }
        std::vector<std::uint32_t> fresh;
        for (const auto id : list) {
            if (windows.count(id) == 0) {
                fresh.push_back(id);
            }
        }
        if (fresh.empty()) {
            return events;
        }
        auto described = describe(fresh);
        // In the window manager's order, which is the order they were mapped.
        for (const auto id : fresh) {
            const auto found = described.find(id);
            if (found == described.end()) {
                continue;
            }
            const auto& [window, startup] = found->second;
            if (window.counts) {
                // Taken before addWindow() below raises the count.
                const bool first = windowsPerApplication.count(window.source.bundleID) == 0;
                // The window of an announced launch ends it under the name it was announced by.
                auto announced = startup.empty() ? std::nullopt : endStartup(startup, {});
                if (!announced) {
                    announced = endStartup({}, window.source.bundleID);
                }
                if (announced) {
                    ready(*announced, events);
                } else if (first) {
                    ready(window.source, events);
                }
            }
            addWindow(id, window);
        }
        return events;
    }

    // An unchanged active window gives no event, and neither does a change to none. A window not
    // yet in `windows` is described on the spot but not added, so the client-list handling still
    // sees it as fresh.
    std::vector<Event> activeWindowChanged() {
        std::vector<Event> events;
        if (!connect()) {
            return events;
        }
        const auto now = readActiveWindow();
        if (now == activeWindow) {
            return events;
        }
        activeWindow = now;
        if (!now || *now == XCB_WINDOW_NONE) {
            return events;
        }
        std::optional<Window> window;
        if (const auto known = windows.find(*now); known != windows.end()) {
            window = known->second;
        } else if (auto described = describe({*now}); !described.empty()) {
            window = described.begin()->second.first;
        }
        if (window && window->counts) {
            events.push_back({Kind::didActivate, window->source});
        }
        return events;
    }

    std::vector<Event> message(const std::string& text) {
        std::vector<Event> events;
        const auto message = StartupMessage::parse(text);
        if (!message) {
            return events;
        }
        const std::string id = message->value("ID");
        // A "new" whose ID is already pending, or that names no application, is ignored. Past
        // kMaxStartups the oldest pending startup is dropped to make room. Message types other
        // than "new" and "remove" are ignored.
        if (message->type == "new") {
            const bool known =
                std::any_of(startups.begin(), startups.end(), [&](const auto& s) { return s.first == id; });
            auto source = sourceOfMessage(*message, options);
            if (known || source.bundleID.empty()) {
                return events;
            }
            if (startups.size() >= kMaxStartups) {
                startups.pop_front();
            }
            startups.emplace_back(id, source);
            // A new launch gets its own readiness report.
            reportedReady.erase(source.bundleID);
            events.push_back({Kind::willLaunch, std::move(source)});
        } else if (message->type == "remove") {
            if (const auto source = endStartup(id, {})) {
                ready(*source, events);
            }
        }
        return events;
    }
};

EwmhApplicationEvents::EwmhApplicationEvents(QDBusConnection sessionBus, QDBusConnection systemBus)
    : EwmhApplicationEvents(std::move(sessionBus), std::move(systemBus), Options{}) {}

EwmhApplicationEvents::EwmhApplicationEvents(QDBusConnection sessionBus, QDBusConnection systemBus,
                                             Options options)
    : options_(std::move(options)), alive_(std::make_shared<int>(0)) {
    // Display, directories, icon theme and own PID are settled once here. Every Tracker copies
    // these options, so the worker never reads the environment itself.
    options_.display = X11EventStream::resolveDisplay(options_.display);
    if (!options_.applicationDirs) {
        options_.applicationDirs = EwmhApplicationActivator::standardApplicationDirs();
    }
    if (!options_.iconTheme) {
        options_.iconTheme = DesktopApplications::currentIconTheme();
    }
    if (options_.ownPID == 0) {
        options_.ownPID = ::getpid();
    }
    unlock_ = std::make_unique<FreedesktopScreenUnlock>(std::move(sessionBus), std::move(systemBus),
                                                        options_.loginSessionId);
    // One thread runs one job at a time, which is what the Tracker requires; it has no locking of
    // its own.
    worker_.setMaxThreadCount(1);
}

// After stop(), jobs not yet begun are discarded and the running one is awaited. Events it queued
// to the main thread find `alive_` expired once the object is gone and are dropped.
EwmhApplicationEvents::~EwmhApplicationEvents() {
    stop();
    worker_.clear();
    worker_.waitForDone();
}

// A fresh Tracker and a new generation: jobs posted before keep their old tracker through their
// own pointer, and their events fail the generation check. The event stream and its atoms survive
// from one start to the next.
void EwmhApplicationEvents::start(Handlers handlers) {
    stop();
    handlers_ = std::move(handlers);
    running_ = true;
    ++generation_;
    tracker_ = std::make_shared<Tracker>();
    tracker_->options = options_;

    if (!stream_) {
        stream_ = std::make_unique<X11EventStream>(options_.display);
        if (stream_->usable()) {
            const auto atoms = stream_->x().atoms(
                {"_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW", "_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO"});
            clientListAtom_ = atoms[0];
            activeAtom_ = atoms[1];
            startupBeginAtom_ = atoms[2];
            startupAtom_ = atoms[3];
        }
    }
    // Without a usable stream no window events arrive at all, but screen-unlock notices are still
    // watched below.
    if (stream_->usable()) {
        // Startup messages are broadcast to whoever watches the root window's properties.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(stream_->get(), stream_->root(), XCB_CW_EVENT_MASK, &mask);
        // A round trip: once start() returns the server has taken the mask, so a launch message
        // sent right after it by another client is not lost while our request waits in line.
        const XcbReply<xcb_get_input_focus_reply_t> taken(
            xcb_get_input_focus_reply(stream_->get(), xcb_get_input_focus(stream_->get()), nullptr));
        // Queued before listening starts, so the baseline job runs before any change it could
        // otherwise miss or double.
        post([](Tracker& tracker) { return tracker.baseline(); });
        stream_->listen([this](const xcb_generic_event_t& event) { handle(event); });
    }

    unlock_->start([this] {
        if (running_ && handlers_.screenUnlocked) {
            handlers_.screenUnlocked();
        }
    });
}

// Bumping the generation drops events already queued to the main thread but not yet delivered.
void EwmhApplicationEvents::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    ++generation_;
    handlers_ = {};
    unlock_->stop();
    if (stream_ && stream_->usable()) {
        const std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(stream_->get(), stream_->root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(stream_->get());
        // Kept open but deaf: stopping may come from inside a handler.
        stream_->listen({});
    }
}

void EwmhApplicationEvents::handle(const xcb_generic_event_t& event) {
    if (!running_) {
        return;
    }
    // Clearing the top bit makes events sent by other clients through SendEvent, as startup
    // messages are, compare equal to their plain type.
    const auto type = event.response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (change.window != stream_->root()) {
            return;
        }
        if (change.atom == clientListAtom_) {
            post([](Tracker& tracker) { return tracker.clientListChanged(); });
        } else if (change.atom == activeAtom_) {
            post([](Tracker& tracker) { return tracker.activeWindowChanged(); });
        }
    } else if (type == XCB_CLIENT_MESSAGE) {
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        const bool begins = message.type == startupBeginAtom_;
        // Only format-8 messages of the two startup atoms are taken. A BEGIN message opens a new
        // text for its sender; plain ones continue it.
        if (message.format != 8 || (!begins && message.type != startupAtom_)) {
            return;
        }
        // All of the 20 data bytes are handed over, padding included. assembler_ keys pieces by
        // sending window and returns text only once add() yields one.
        const std::string_view piece(reinterpret_cast<const char*>(message.data.data8),
                                     sizeof message.data.data8);
        if (auto text = assembler_.add(message.window, begins, piece)) {
            post([text = std::move(*text)](Tracker& tracker) { return tracker.message(text); });
        }
    }
}

// The job owns a pointer to the current tracker and remembers the generation it was posted in.
// Events reach the application object's thread through a queued call. If there are no events, or
// no application object, nothing is delivered.
void EwmhApplicationEvents::post(std::function<std::vector<Event>(Tracker&)> work) {
    std::weak_ptr<int> alive = alive_;
    const std::uint64_t generation = generation_;
    worker_.start([this, alive, generation, tracker = tracker_, work = std::move(work)] {
        auto events = work(*tracker);
        QCoreApplication* application = QCoreApplication::instance();
        if (events.empty() || application == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [this, alive, generation, events = std::move(events)] {
                for (const auto& event : events) {
                    // A handler may stop us, or destroy us, half-way through.
                    if (alive.expired() || generation != generation_) {
                        return;
                    }
                    deliver(event);
                }
            },
            Qt::QueuedConnection);
    });
}

// Any kind other than willLaunch or didLaunch goes to didActivate.
void EwmhApplicationEvents::deliver(const Event& event) const {
    const auto& handler = event.kind == Kind::willLaunch  ? handlers_.willLaunch
                          : event.kind == Kind::didLaunch ? handlers_.didLaunch
                                                          : handlers_.didActivate;
    if (handler) {
        // A copy: the handler may replace the handlers.
        const auto call = handler;
        call(event.source);
    }
}

// Returns the first non-null icon among the ID's candidates, or a null image when none has one.
QImage EwmhApplicationEvents::icon(const std::string& bundleID) {
    for (const auto& candidate : ApplicationIdentity::candidatesFor(bundleID)) {
        if (QImage image = DesktopApplications::applicationIcon(
                candidate, *options_.applicationDirs, options_.iconSize, options_.iconTheme.value_or(""));
            !image.isNull()) {
            return image;
        }
    }
    return QImage();
}

// Empty and launcher names are dropped first. The remaining ones are tried against installed
// entries in order: instance, class, executable, command. If none matches, the first usable name
// becomes the ID and the WM_CLASS class, when present, the display name. For example, ["",
// "Notes", "notesd", "notesd"] with nothing installed gives ID from "Notes", displayed as "Notes".
ApplicationEventSource EwmhApplicationEvents::sourceOfWindow(const std::vector<std::string>& names,
                                                             const Options& options) {
    std::vector<std::string> usable;
    for (const auto& name : names) {
        if (!name.empty() && !DesktopApplications::isLauncher(name)) {
            usable.push_back(name);
        }
    }
    for (const auto& name : usable) {
        if (auto source = installed(name, options)) {
            return std::move(*source);
        }
    }
    if (usable.empty()) {
        return {};
    }
    // The class part of WM_CLASS is the application's name as it gives it.
    const std::string displayName = names.size() > 1 && !names[1].empty() ? names[1] : usable.front();
    return uninstalled(usable.front(), displayName, options);
}

// Names come from APPLICATION_ID's file name minus ".desktop" (for example
// "/usr/share/applications/notes.desktop" gives "notes"), then WMCLASS, then BIN's file name
// unless it is a launcher. Installed entries are tried first. Otherwise the first name that is a
// valid desktop id is used, shown under NAME when given.
ApplicationEventSource EwmhApplicationEvents::sourceOfMessage(const StartupMessage& message,
                                                              const Options& options) {
    std::vector<std::string> names;
    // The desktop file's path is only taken for its name: entries are read from our own
    // directories, never from a path someone sent.
    std::string applicationID = fs::path(message.value("APPLICATION_ID")).filename().string();
    constexpr std::string_view suffix = ".desktop";
    // The name must be longer than the suffix, so a bare ".desktop" yields no ID.
    if (applicationID.size() > suffix.size() &&
        applicationID.compare(applicationID.size() - suffix.size(), suffix.size(), suffix) == 0) {
        applicationID.resize(applicationID.size() - suffix.size());
        if (isValidDesktopId(applicationID)) {
            names.push_back(applicationID);
        }
    }
    names.push_back(message.value("WMCLASS"));
    const std::string program = fs::path(message.value("BIN")).filename().string();
    if (!DesktopApplications::isLauncher(program)) {
        names.push_back(program);
    }
    for (const auto& name : names) {
        if (auto source = installed(name, options)) {
            return std::move(*source);
        }
    }
    for (const auto& name : names) {
        if (!name.empty() && isValidDesktopId(name)) {
            const std::string display = message.value("NAME").empty() ? name : message.value("NAME");
            auto source = uninstalled(name, display, options);
            // An icon name the launcher gave; a path is not followed.
            if (const std::string icon = message.value("ICON");
                source.icon.isNull() && !icon.empty() && icon.front() != '/') {
                source.icon =
                    DesktopApplications::loadIcon(icon, options.iconSize, options.iconTheme.value_or(""));
            }
            return source;
        }
    }
    return {};
}

} // namespace quillmere
