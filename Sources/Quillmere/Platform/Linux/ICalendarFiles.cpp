/*
 * Collects the occurrences of events from iCalendar files on disk and keeps watch on those files.
 * scan() walks Evolution's calendar directories and the configured .ics directories. It reads each
 * file under a size cap and passes its text to eventsInText with a colour taken from an Evolution
 * source description or a vdir "color" file. It also records which paths to watch. read() runs
 * scan() on Reader's one-thread pool. The result comes back to the main thread through the
 * application's event loop, which answers the waiting requests, replaces Watch's path list and
 * starts any read merged meanwhile. Watch mirrors that list in a QFileSystemWatcher and forwards
 * its change signals to the observer.
 */
#include "Quillmere/Platform/Linux/ICalendarFiles.hpp"

#include "Quillmere/Platform/Linux/XdgFiles.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSet>
#include <QThreadPool>
#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// A vdir may hold thousands of one-event files; beyond this many, only its directory is watched
// (synchronisation tools replace files by renaming, which the directory sees).
constexpr std::size_t maxWatchedFilesPerDirectory = 64;

// At most `limit` bytes of a file; nothing when it cannot be opened or is larger.
std::optional<std::string> readFile(const fs::path& file, std::uintmax_t limit) {
    std::error_code error;
    // The size is checked before opening, so an oversized file is never read; an error from either
    // query also rejects the file.
    if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > limit || error) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // One byte beyond the limit is requested to notice growth after the size check. With a limit
    // of 256, up to 257 bytes are read, and 257 means too large.
    std::string bytes(static_cast<std::size_t>(limit) + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > limit) {
        return std::nullopt; // it grew while we read it
    }
    bytes.resize(got);
    return bytes;
}

std::string firstLine(const std::string& bytes) {
    // Everything up to the first CR or LF, or the whole string when there is neither.
    return bytes.substr(0, bytes.find_first_of("\r\n"));
}

// Evolution keeps each calendar's colour in its source description: "Color=#rrggbb" in the
// [Calendar] group.
std::optional<IslandRGBColor> evolutionColor(const fs::path& sources, const std::string& uid) {
    if (sources.empty()) {
        return std::nullopt;
    }
    auto bytes = readFile(sources / (uid + ".source"), 64 * 1024);
    // The system calendar's description may be in system-calendar.source; that file is tried only
    // when "system.source" does not read.
    if (!bytes && uid == "system") {
        bytes = readFile(sources / "system-calendar.source", 64 * 1024);
    }
    if (!bytes) {
        return std::nullopt;
    }
    bool inCalendar = false;
    std::size_t at = 0;
    // Lines are split on LF, with a trailing CR dropped. Each group header resets inCalendar, and
    // the first Color= inside [Calendar] decides the result, even when it does not parse.
    while (at < bytes->size()) {
        std::size_t end = bytes->find('\n', at);
        if (end == std::string::npos) {
            end = bytes->size();
        }
        std::string line = bytes->substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.front() == '[') {
            inCalendar = line == "[Calendar]";
        } else if (inCalendar && line.rfind("Color=", 0) == 0) {
            return ICalendarFiles::parseColor(std::string_view(line).substr(6));
        }
    }
    return std::nullopt;
}

std::vector<fs::path> sortedEntries(const fs::path& directory, bool directories) {
    std::vector<fs::path> entries;
    std::error_code error;
    // A listing error ends the loop, and the entries found so far are still sorted and returned.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.empty() || name.front() == '.') {
            continue;
        }
        // A separate error code, so a failed type check skips only that entry instead of ending
        // the listing.
        std::error_code kindError;
        if (directories) {
            if (it->is_directory(kindError)) {
                entries.push_back(it->path());
            }
        } else {
            std::string extension = it->path().extension().string();
            // Lowercased, so ".ICS" and ".Ics" count too.
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (extension == ".ics" && it->is_regular_file(kindError)) {
                entries.push_back(it->path());
            }
        }
    }
    // Sorted so events and watch paths come out in the same order whatever order the file system
    // lists them in.
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool canList(const fs::path& directory) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        return false;
    }
    // A directory that exists but cannot be opened counts as not listable.
    fs::directory_iterator it(directory, error);
    return !error;
}

fs::path homeDirectory() {
    const char* home = std::getenv("HOME");
    // Only an absolute HOME is used; anything else gives an empty path, which callers take as no
    // home.
    return home != nullptr && *home == '/' ? fs::path(home) : fs::path();
}

} // namespace

ICalendarFiles::Scan ICalendarFiles::scan(const Options& options, Date from, Date to) {
    Scan scan;
    auto& events = scan.result.events;
    // One budget for every file of this scan; eventsInText lowers it through the pointer.
    std::int64_t stepsLeft = options.maxRecurrenceStepsPerScan;
    const auto readCalendar = [&](const fs::path& file, const std::optional<IslandRGBColor>& color) {
        const auto bytes = readFile(file, options.maxFileBytes);
        // An unreadable or oversized file adds nothing, and it is not watched.
        if (!bytes) {
            return false;
        }
        auto found = eventsInText(*bytes, from, to, options, color, &stepsLeft);
        events.insert(events.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
        return true;
    };

    // The root and each subdirectory are watched even when no calendar.ics reads, so a calendar
    // created later brings a new read.
    if (!options.evolutionCalendars.empty() && canList(options.evolutionCalendars)) {
        scan.watchPaths.push_back(options.evolutionCalendars.string());
        for (const auto& directory : sortedEntries(options.evolutionCalendars, true)) {
            scan.watchPaths.push_back(directory.string());
            const auto file = directory / "calendar.ics";
            // The subdirectory's name serves as the uid when looking up the colour.
            if (readCalendar(file, evolutionColor(options.evolutionSources, directory.filename().string()))) {
                scan.result.anySourceReadable = true;
                scan.watchPaths.push_back(file.string());
            }
        }
    }

    const auto readDirectory = [&](const fs::path& directory) {
        scan.watchPaths.push_back(directory.string());
        std::optional<IslandRGBColor> color;
        // At most 256 bytes, of which only the first line is used; the colour applies to every
        // file in this directory.
        if (const auto bytes = readFile(directory / "color", 256)) {
            color = parseColor(firstLine(*bytes));
        }
        const auto files = sortedEntries(directory, false);
        for (const auto& file : files) {
            // Files are watched one by one only when the directory holds at most 64 .ics files.
            // With 65, none are, and the directory watch alone sees renames.
            if (readCalendar(file, color) && files.size() <= maxWatchedFilesPerDirectory) {
                scan.watchPaths.push_back(file.string());
            }
        }
    };
    for (const auto& root : options.icsDirectories) {
        if (root.empty() || !canList(root)) {
            continue;
        }
        // For these roots, being listable is enough to count as readable, even when they hold no
        // calendar.
        scan.result.anySourceReadable = true;
        readDirectory(root);
        // Only one level deep: the root's own files and those of each direct subdirectory.
        for (const auto& collection : sortedEntries(root, true)) {
            readDirectory(collection);
        }
    }
    return scan;
}

// ---- reading in the background and watching --------------------------------------------------

struct ICalendarFiles::Request : TaskControl {
    std::function<void(CalendarReadResult)> done;
    bool pending = true;

    // Dropping `done` releases its captures at once; pending false makes the delivery on the main
    // thread skip this request.
    void cancel() override {
        pending = false;
        done = nullptr;
    }
    bool isPending() const override { return pending; }
};

struct ICalendarFiles::Watch {
    std::unique_ptr<QFileSystemWatcher> watcher;
    std::function<void()> observer;
    std::vector<std::string> paths;

    // Without a watcher (not observing), the paths are only kept for observe() to apply later.
    void apply() {
        if (!watcher) {
            return;
        }
        QSet<QString> wanted;
        for (const auto& path : paths) {
            // Converted with the local file name encoding so the strings compare equal to the
            // watcher's own.
            wanted.insert(QFile::decodeName(QByteArray::fromStdString(path)));
        }
        QStringList stale;
        for (const auto& path : watcher->files() + watcher->directories()) {
            if (!wanted.contains(path)) {
                stale.push_back(path);
            }
        }
        if (!stale.isEmpty()) {
            watcher->removePaths(stale);
        }
        // A second pass after the removals drops the paths already watched, so only new ones are
        // added.
        for (const auto& path : watcher->files() + watcher->directories()) {
            wanted.remove(path);
        }
        if (!wanted.isEmpty()) {
            watcher->addPaths(QStringList(wanted.begin(), wanted.end()));
        }
    }

    void changed() {
        if (observer) {
            auto copy = observer; // it may stop observing while it runs
            copy();
        }
    }
};

ICalendarFiles::Options ICalendarFiles::defaultOptions() {
    Options options;
    const fs::path home = homeDirectory();
    fs::path dataHome;
    // XDG_DATA_HOME counts only when absolute; otherwise ~/.local/share is used.
    if (const char* value = std::getenv("XDG_DATA_HOME"); value != nullptr && *value == '/') {
        dataHome = value;
    } else if (!home.empty()) {
        dataHome = home / ".local/share";
    }
    const fs::path configHome = xdgConfigHome();
    if (!dataHome.empty()) {
        options.evolutionCalendars = dataHome / "evolution/calendar";
        options.icsDirectories.push_back(dataHome / "quillmere/calendars");
    }
    if (!configHome.empty()) {
        options.evolutionSources = configHome / "evolution/sources";
    }
    if (!home.empty()) {
        options.icsDirectories.push_back(home / ".calendars");
    }
    return options;
}

// One read at a time, on a thread of its own: reads are long, and on the shared pool they held
// up media-player detection.
struct ICalendarFiles::Reader {
    struct Next {
        Date from;
        Date to;
        std::vector<std::weak_ptr<Request>> waiting;
    };

    Reader() { pool.setMaxThreadCount(1); }

    // Destroyed with the reader, on the main thread: waits for the read under way, whose work is
    // bounded.
    QThreadPool pool;
    bool running = false;
    std::optional<Next> next;
};

ICalendarFiles::ICalendarFiles(Options options)
    : options_(std::move(options)), watch_(std::make_shared<Watch>()), reader_(std::make_shared<Reader>()) {}

ICalendarFiles::~ICalendarFiles() = default;

TaskHandle ICalendarFiles::read(Date from, Date to, std::function<void(CalendarReadResult)> done) {
    auto request = std::make_shared<Request>();
    request->done = std::move(done);
    // Requests made during a read merge into one, and the last range asked wins. Example: read(A)
    // runs while read(B) and read(C) come in; B and C both receive the result for C's range.
    if (reader_->running) {
        // The read under way may have begun before the change this one is for: the next read
        // answers it, and every other asked for until then.
        if (!reader_->next) {
            reader_->next.emplace();
        }
        reader_->next->from = from;
        reader_->next->to = to;
        reader_->next->waiting.push_back(request);
    } else {
        // The reader keeps only weak references, so a request that nobody else still holds is
        // skipped on delivery.
        startScan(reader_, watch_, options_, from, to, {request});
    }
    return TaskHandle(request);
}

void ICalendarFiles::startScan(const std::shared_ptr<Reader>& reader, std::weak_ptr<Watch> watch,
                               const Options& options, Date from, Date to,
                               std::vector<std::weak_ptr<Request>> waiting) {
    // Set before the task starts, so any read() from now on queues behind it.
    reader->running = true;
    // Options are copied into the task, and the reader and watch are held weakly, so the worker
    // never touches the ICalendarFiles object, which may be gone by the time it ends.
    reader->pool.start([weakReader = std::weak_ptr<Reader>(reader), weakWatch = std::move(watch), options,
                        from, to, waiting = std::move(waiting)]() mutable {
        auto result = scan(options, from, to);
        QCoreApplication* application = QCoreApplication::instance();
        // Without an application there is no main-thread loop to deliver to, and the result is
        // dropped.
        if (application == nullptr) {
            return;
        }
        // Queued on the application object, so everything below runs on the main thread.
        QMetaObject::invokeMethod(
            application,
            [weakReader, weakWatch, options = std::move(options), waiting = std::move(waiting),
             result = std::move(result)]() mutable {
                const auto current = weakReader.lock();
                if (!current) {
                    return; // the calendar is gone, and with it everyone who asked
                }
                if (auto watching = weakWatch.lock()) {
                    // The watch list becomes exactly the paths of this latest scan.
                    watching->paths = std::move(result.watchPaths);
                    watching->apply();
                }
                for (const auto& weakRequest : waiting) {
                    auto asked = weakRequest.lock();
                    if (!asked || !asked->pending) {
                        continue;
                    }
                    // pending is cleared and `done` moved out before the call, so a cancel from
                    // inside the callback does nothing.
                    asked->pending = false;
                    auto finished = std::move(asked->done);
                    finished(result.result);
                }
                // Cleared before the merged next read starts, since startScan sets it again.
                current->running = false;
                if (current->next) {
                    auto next = std::move(*current->next);
                    current->next.reset();
                    startScan(current, weakWatch, options, next.from, next.to, std::move(next.waiting));
                }
            },
            Qt::QueuedConnection);
    });
}

void ICalendarFiles::observe(std::function<void()> changed) {
    watch_->observer = std::move(changed);
    // The watcher is created once; later calls only replace the observer. apply() loads the paths
    // of the last finished scan.
    if (!watch_->watcher) {
        watch_->watcher = std::make_unique<QFileSystemWatcher>();
        Watch* watch = watch_.get();
        // The watcher is the context, so these connections end when stopObserving() destroys it.
        // The raw Watch pointer stays valid because Watch owns the watcher.
        QObject::connect(watch_->watcher.get(), &QFileSystemWatcher::fileChanged, watch_->watcher.get(),
                         [watch](const QString&) { watch->changed(); });
        QObject::connect(watch_->watcher.get(), &QFileSystemWatcher::directoryChanged, watch_->watcher.get(),
                         [watch](const QString&) { watch->changed(); });
        watch_->apply();
    }
}

void ICalendarFiles::stopObserving() {
    watch_->observer = nullptr;
    // Destroying the watcher stops every watch; the path list stays for a later observe().
    watch_->watcher.reset();
}

} // namespace quillmere
