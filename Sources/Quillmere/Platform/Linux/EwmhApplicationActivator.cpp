#include "Quillmere/Platform/Linux/EwmhApplicationActivator.hpp"

#include "Quillmere/Platform/ApplicationIdentity.hpp"
#include "Quillmere/Platform/DesktopEntry.hpp"
#include "Quillmere/Platform/Linux/DesktopApplications.hpp"
#include "Quillmere/Platform/Linux/X11Connection.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::string currentLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
}

// What this system knows about one application: the names its windows may carry, the
// programs its processes run, and how to start it.
struct Application {
    struct Launch {
        std::string program;
        std::vector<std::string> arguments;
        std::string workingDirectory;
    };
    std::vector<std::string> windowNames;
    std::vector<std::string> programs;
    std::optional<Launch> launch;

    void addProgram(const std::string& command) {
        const std::string base = fs::path(command).filename().string();
        if (!base.empty() && !DesktopApplications::isLauncher(base) &&
            std::find(programs.begin(), programs.end(), base) == programs.end()) {
            programs.push_back(base);
        }
    }
};

Application describe(const std::string& bundleID, const std::vector<fs::path>& dirs) {
    Application application;
    const std::string locale = currentLocale();
    for (const auto& name : ApplicationIdentity::candidatesFor(bundleID)) {
        application.windowNames.push_back(name);
        // Identifiers come from outside; one that is no desktop-entry id never becomes a path.
        if (!isValidDesktopId(name)) {
            continue;
        }
        const auto found = DesktopApplications::findEntryFile(name, dirs);
        if (!found) {
            continue;
        }
        const auto& [entry, file] = *found;
        const std::string tryExec = entry.tryExec();
        if (!tryExec.empty() && QStandardPaths::findExecutable(QString::fromStdString(tryExec)).isEmpty()) {
            continue; // not installed any more
        }
        if (const auto wmClass = entry.value("StartupWMClass"); wmClass && !wmClass->empty()) {
            application.windowNames.push_back(*wmClass);
        }
        if (!tryExec.empty()) {
            application.addProgram(tryExec);
        }
        auto arguments =
            execArguments(entry.exec(), {entry.icon(), entry.localizedName(locale), file.string()});
        if (!arguments) {
            continue;
        }
        application.addProgram(arguments->front());
        if (!application.launch) {
            Application::Launch launch;
            launch.program = arguments->front();
            launch.arguments.assign(arguments->begin() + 1, arguments->end());
            launch.workingDirectory = entry.value("Path").value_or("");
            application.launch = std::move(launch);
        }
    }
    return application;
}

// Whether the process behind `processDir` is one of ours running one of `programs`, by the
// name of its executable or, where that link is closed to us, its command name (which the
// kernel cuts to 15 characters).
bool runsProgram(const fs::path& processDir, const std::vector<std::string>& programs) {
    if (programs.empty()) {
        return false;
    }
    const auto running = DesktopApplications::processPrograms(processDir);
    return running && std::any_of(programs.begin(), programs.end(), [&](const std::string& program) {
               return program == running->executable ||
                      (!running->command.empty() && program.substr(0, 15) == running->command);
           });
}

bool anyProcessRuns(const fs::path& procRoot, const std::vector<std::string>& programs) {
    const auto dirs = DesktopApplications::processDirs(procRoot);
    return std::any_of(dirs.begin(), dirs.end(),
                       [&](const fs::path& dir) { return runsProgram(dir, programs); });
}

bool start(const Application::Launch& launch, const std::string& display) {
    QProcess process;
    process.setProgram(QString::fromStdString(launch.program));
    QStringList arguments;
    for (const auto& argument : launch.arguments) {
        arguments.push_back(QString::fromStdString(argument));
    }
    process.setArguments(arguments);
    if (!launch.workingDirectory.empty()) {
        process.setWorkingDirectory(QString::fromStdString(launch.workingDirectory));
    }
    // The application belongs on the display whose windows were searched.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

std::string hostName() {
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

// The topmost client window of the application, or none.
xcb_window_t findWindow(const X11Connection& x, const Application& application, const fs::path& procRoot) {
    const auto atoms = x.atoms({"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_WM_PID"});
    // Stacking order runs bottom to top; the plain list is a fallback in mapping order.
    auto clients = x.cardinals(x.requestProperty(x.root(), atoms[0], 1 << 16));
    if (clients.empty()) {
        clients = x.cardinals(x.requestProperty(x.root(), atoms[1], 1 << 16));
    }
    struct Pending {
        xcb_window_t window;
        xcb_get_property_cookie_t wmClass, pid, machine;
    };
    // All requests go out before the first reply is read: one round trip, however many clients.
    std::vector<Pending> pending;
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        pending.push_back({*it, x.requestProperty(*it, XCB_ATOM_WM_CLASS, 256),
                           x.requestProperty(*it, atoms[2], 1),
                           x.requestProperty(*it, XCB_ATOM_WM_CLIENT_MACHINE, 64)});
    }
    const std::string host = hostName();
    xcb_window_t found = XCB_WINDOW_NONE;
    for (const auto& p : pending) {
        // Replies are read even after a match, so none is left behind on the connection.
        const auto wmClass = x.propertyBytes(p.wmClass, 8);
        const auto pid = x.cardinals(p.pid);
        const auto machine = x.propertyBytes(p.machine, 8);
        if (found != XCB_WINDOW_NONE) {
            continue;
        }
        std::vector<std::string_view> classes; // instance and class, each ended by a NUL
        for (std::string_view rest = wmClass ? std::string_view(*wmClass) : std::string_view();
             !rest.empty();) {
            const auto end = std::min(rest.find('\0'), rest.size());
            classes.push_back(rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        const bool byClass = std::any_of(classes.begin(), classes.end(), [&](std::string_view name) {
            return std::any_of(application.windowNames.begin(), application.windowNames.end(),
                               [&](const std::string& wanted) { return equalsIgnoringCase(name, wanted); });
        });
        // A pid names a process on the machine the window says it comes from.
        const std::string_view machineName =
            machine ? std::string_view(machine->c_str()) : std::string_view();
        const bool local = !machine || machineName == host;
        const bool byProcess = !byClass && local && !pid.empty() && pid.front() > 0 &&
                               runsProgram(procRoot / std::to_string(pid.front()), application.programs);
        if (byClass || byProcess) {
            found = p.window;
        }
    }
    return found;
}

bool requestActivation(const X11Connection& x, xcb_window_t window) {
    const auto atoms = x.atoms({"_NET_ACTIVE_WINDOW"});
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atoms[0];
    event.data.data32[0] = 2; // the request comes from a pager-like tool, acting for the user
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_WINDOW_NONE;
    const auto cookie = xcb_send_event_checked(
        x.get(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    // Waiting for the server's answer also makes sure the request left before we disconnect.
    const XcbReply<xcb_generic_error_t> error(xcb_request_check(x.get(), cookie));
    return error == nullptr && atoms[0] != XCB_ATOM_NONE;
}

} // namespace

EwmhApplicationActivator::EwmhApplicationActivator() : EwmhApplicationActivator(Options{}) {}

EwmhApplicationActivator::EwmhApplicationActivator(Options options) : options_(std::move(options)) {}

std::vector<fs::path> EwmhApplicationActivator::standardApplicationDirs() {
    std::vector<fs::path> dirs;
    for (const fs::path& base : DesktopApplications::dataDirs()) {
        if (base.is_absolute()) {
            dirs.push_back(base / "applications");
        }
    }
    return dirs;
}

bool EwmhApplicationActivator::activate(const std::string& bundleID) {
    std::string display;
    if (options_.display) {
        display = *options_.display;
    } else if (const char* value = std::getenv("DISPLAY"); value != nullptr) {
        display = value;
    }
    if (bundleID.empty() || display.empty()) {
        return false;
    }
    const X11Connection x(display);
    if (!x.usable()) {
        return false;
    }
    const Application application =
        describe(bundleID, options_.applicationDirs ? *options_.applicationDirs : standardApplicationDirs());
    if (const auto window = findWindow(x, application, options_.procRoot); window != XCB_WINDOW_NONE) {
        return requestActivation(x, window);
    }
    if (application.launch && anyProcessRuns(options_.procRoot, application.programs)) {
        return start(*application.launch, display);
    }
    return false;
}

} // namespace quillmere
