#include "Quillmere/Platform/Linux/EwmhRunningApplications.hpp"

#include "Quillmere/Platform/ApplicationIdentity.hpp"
#include "Quillmere/Platform/Linux/DesktopApplications.hpp"
#include "Quillmere/Platform/Linux/EwmhApplicationActivator.hpp"
#include "Quillmere/Platform/Linux/X11Connection.hpp"

#include <QCoreApplication>
#include <QThreadPool>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// The program names behind one of our processes: its executable's file name and its command
// name. Nothing for other users' processes.
std::vector<std::string> programsOf(const fs::path& processDir) {
    std::vector<std::string> names;
    if (auto programs = DesktopApplications::processPrograms(processDir)) {
        for (auto* name : {&programs->executable, &programs->command}) {
            if (!name->empty()) {
                names.push_back(std::move(*name));
            }
        }
    }
    return names;
}

// Program file name → identifier, for the wanted identifiers: their desktop-entry ids and the
// programs their entries start.
std::map<std::string, std::string> programTable(const std::vector<std::string>& bundleIDs,
                                                const std::vector<fs::path>& dirs) {
    std::map<std::string, std::string> table;
    const auto add = [&](const std::string& command, const std::string& id) {
        const std::string program = fs::path(command).filename().string();
        if (!program.empty() && !DesktopApplications::isLauncher(program)) {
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
    const X11Connection x(display);
    if (!x.usable()) {
        return found;
    }
    // Only atoms some client made: reading the window list never creates one.
    const auto atoms = x.atoms({"_NET_CLIENT_LIST", "_NET_WM_PID"}, true);
    const xcb_atom_t clientList = atoms[0];
    const xcb_atom_t pidAtom = atoms[1];
    if (clientList == XCB_ATOM_NONE) {
        return found;
    }
    const auto windows = x.cardinals(x.requestProperty(x.root(), clientList, 1 << 16, XCB_ATOM_WINDOW));
    struct Pending {
        xcb_get_property_cookie_t wmClass;
        xcb_get_property_cookie_t pid;
    };
    // All requests go out before the first reply is read: one round trip, however many clients.
    std::vector<Pending> pending;
    for (const auto window : windows) {
        pending.push_back({x.requestProperty(window, XCB_ATOM_WM_CLASS, 256, XCB_ATOM_STRING),
                           x.requestProperty(window, pidAtom, 1, XCB_ATOM_CARDINAL)});
    }
    for (const auto& p : pending) {
        std::vector<std::string> names;
        if (const auto wmClass = x.propertyBytes(p.wmClass, 8)) {
            // Instance and class, each ended by a NUL.
            for (std::string_view rest = *wmClass; !rest.empty();) {
                const auto end = std::min(rest.find('\0'), rest.size());
                if (end > 0) {
                    names.emplace_back(rest.substr(0, end));
                }
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
        }
        if (const auto pid = x.cardinals(p.pid); !pid.empty() && pid.front() > 0) {
            for (auto& program : programsOf(procRoot / std::to_string(pid.front()))) {
                names.push_back(std::move(program));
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
    for (const auto& dir :
         programs.empty() ? std::vector<fs::path>{} : DesktopApplications::processDirs(options.procRoot)) {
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
