#include "Quillmere/Platform/Linux/EwmhRunningApplications.hpp"

#include "Quillmere/Platform/ApplicationIdentity.hpp"
#include "Quillmere/Platform/Linux/DesktopApplications.hpp"
#include "Quillmere/Platform/Linux/EwmhApplicationActivator.hpp"

#include <QCoreApplication>
#include <QThreadPool>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Programs that only start another one say nothing about the application.
constexpr std::string_view kLaunchers[] = {"env",      "flatpak",  "snap",       "sh",   "bash", "dash",
                                           "zsh",      "python",   "python3",    "perl", "java", "gtk-launch",
                                           "xdg-open", "exo-open", "kioclient5", "gio"};

std::string readText(const fs::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// The program names behind one of our processes: its executable's file name and its
// command name (cut to 15 characters by the kernel). Nothing for other users' processes.
std::vector<std::string> programsOf(const fs::path& processDir) {
    struct stat info {};
    if (::stat(processDir.c_str(), &info) != 0 || info.st_uid != ::getuid()) {
        return {};
    }
    std::vector<std::string> names;
    std::error_code error;
    std::string exe = fs::read_symlink(processDir / "exe", error).filename().string();
    constexpr std::string_view deleted = " (deleted)";
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
        exe.resize(exe.size() - deleted.size());
    }
    if (!exe.empty()) {
        names.push_back(exe);
    }
    std::string comm = readText(processDir / "comm", 64);
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    if (!comm.empty()) {
        names.push_back(comm);
    }
    return names;
}

bool isLauncher(const std::string& program) {
    return std::find(std::begin(kLaunchers), std::end(kLaunchers), program) != std::end(kLaunchers);
}

// Program file name → identifier, for the wanted identifiers: their desktop-entry ids and the
// programs their entries start.
std::map<std::string, std::string> programTable(const std::vector<std::string>& bundleIDs,
                                                const std::vector<fs::path>& dirs) {
    std::map<std::string, std::string> table;
    const auto add = [&](const std::string& command, const std::string& id) {
        const std::string program = fs::path(command).filename().string();
        if (!program.empty() && !isLauncher(program)) {
            table.emplace(program, id);
        }
    };
    for (const auto& id : bundleIDs) {
        for (const auto& candidate : ApplicationIdentity::candidatesFor(id)) {
            if (isValidDesktopId(candidate)) {
                add(candidate, id);
            }
            const auto entry = DesktopApplications::findEntry(candidate, dirs);
            if (!entry) {
                continue;
            }
            if (!entry->tryExec().empty()) {
                add(entry->tryExec(), id);
            }
            if (const auto arguments = execArguments(entry->exec())) {
                add(arguments->front(), id);
            }
        }
    }
    return table;
}

// Identifiers seen on client windows, in the order the window manager lists the windows.
std::vector<std::string> windowIdentifiers(const std::string& display, const fs::path& procRoot) {
    std::vector<std::string> found;
    if (display.empty()) {
        return found;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> guard(connection, xcb_disconnect);
    if (xcb_connection_has_error(connection) != 0) {
        return found;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return found;
    }
    const xcb_window_t root = screens.data->root;
    const auto atom = [&](std::string_view name) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    const xcb_atom_t clientList = atom("_NET_CLIENT_LIST");
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    if (clientList == XCB_ATOM_NONE) {
        return found;
    }
    const Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr));
    if (!list || list->format != 32) {
        return found;
    }
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(list.get())) / 4;
    struct Pending {
        xcb_get_property_cookie_t wmClass;
        xcb_get_property_cookie_t pid;
    };
    std::vector<Pending> pending;
    for (std::size_t i = 0; i < count; ++i) {
        pending.push_back(
            {xcb_get_property(connection, 0, windows[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
             xcb_get_property(connection, 0, windows[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1)});
    }
    for (const auto& p : pending) {
        std::vector<std::string> names;
        const Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(connection, p.wmClass, nullptr));
        if (wmClass && wmClass->format == 8) {
            const std::string bytes(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                                    static_cast<std::size_t>(xcb_get_property_value_length(wmClass.get())));
            for (std::string_view rest = bytes; !rest.empty();) {
                const auto end = std::min(rest.find('\0'), rest.size());
                if (end > 0) {
                    names.emplace_back(rest.substr(0, end));
                }
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
        }
        const Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(connection, p.pid, nullptr));
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, xcb_get_property_value(pid.get()), 4);
            if (value > 0) {
                for (auto& program : programsOf(procRoot / std::to_string(value))) {
                    names.push_back(std::move(program));
                }
            }
        }
        for (const auto& name : names) {
            const std::string id = ApplicationIdentity::identifierFor(name);
            if (std::find(found.begin(), found.end(), id) == found.end()) {
                found.push_back(id);
            }
        }
    }
    return found;
}

} // namespace

EwmhRunningApplications::EwmhRunningApplications() : EwmhRunningApplications(Options{}) {}

EwmhRunningApplications::EwmhRunningApplications(Options options) : options_(std::move(options)) {
    if (!options_.display) {
        const char* display = std::getenv("DISPLAY");
        options_.display = display != nullptr ? display : "";
    }
    if (!options_.applicationDirs) {
        options_.applicationDirs = EwmhApplicationActivator::standardApplicationDirs();
    }
    if (!options_.iconTheme) {
        options_.iconTheme = DesktopApplications::currentIconTheme();
    }
}

std::vector<RunningApplication> EwmhRunningApplications::scan(const Options& options,
                                                              const std::vector<std::string>& bundleIDs) {
    const auto& dirs = *options.applicationDirs;
    const auto wanted = [&](const std::string& id) {
        return std::find(bundleIDs.begin(), bundleIDs.end(), id) != bundleIDs.end();
    };
    std::vector<std::string> found;
    for (const auto& id : windowIdentifiers(options.display.value_or(""), options.procRoot)) {
        if (wanted(id)) {
            found.push_back(id);
        }
    }
    std::vector<std::string> missing;
    for (const auto& id : bundleIDs) {
        if (std::find(found.begin(), found.end(), id) == found.end()) {
            missing.push_back(id);
        }
    }
    const auto programs = programTable(missing, dirs);
    std::error_code error;
    std::vector<std::pair<long, fs::path>> processes;
    for (fs::directory_iterator it(options.procRoot, fs::directory_options::skip_permission_denied, error),
         end;
         !programs.empty() && !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.size() < 10 &&
            std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            processes.emplace_back(std::stol(name), it->path());
        }
    }
    std::sort(processes.begin(), processes.end()); // oldest first, like a launch order
    for (const auto& [pid, dir] : processes) {
        for (const auto& program : programsOf(dir)) {
            const auto match = programs.find(program);
            if (match != programs.end() &&
                std::find(found.begin(), found.end(), match->second) == found.end()) {
                found.push_back(match->second);
            }
        }
    }

    std::vector<RunningApplication> result;
    for (const auto& id : found) {
        RunningApplication application;
        application.bundleID = id;
        std::string iconName;
        for (const auto& candidate : ApplicationIdentity::candidatesFor(id)) {
            if (const auto entry = DesktopApplications::findEntry(candidate, dirs)) {
                application.localizedName = entry->localizedName(options.locale);
                iconName = entry->icon();
                break;
            }
            if (iconName.empty() && isValidDesktopId(candidate)) {
                iconName = candidate;
            }
        }
        application.icon =
            DesktopApplications::loadIcon(iconName, options.iconSize, options.iconTheme.value_or(""));
        result.push_back(std::move(application));
    }
    return result;
}

void EwmhRunningApplications::list(std::vector<std::string> bundleIDs,
                                   std::function<void(std::vector<RunningApplication>)> done) {
    auto shared = std::make_shared<std::function<void(std::vector<RunningApplication>)>>(std::move(done));
    QThreadPool::globalInstance()->start([options = options_, bundleIDs = std::move(bundleIDs), shared] {
        auto applications = scan(options, bundleIDs);
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [shared, applications = std::move(applications)]() mutable {
                (*shared)(std::move(applications));
            },
            Qt::QueuedConnection);
    });
}

} // namespace quillmere
