#include "Quillmere/Platform/Linux/DesktopApplications.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxIconBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxEntryBytes = 1 << 20;
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 256, 512};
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

QImage readImage(const fs::path& path, int size) {
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kMaxIconBytes || error) {
        return QImage();
    }
    QImageReader reader(QString::fromStdString(path.string()));
    const QSize natural = reader.size();
    if (natural.isValid() && (natural.width() > 4096 || natural.height() > 4096)) {
        return QImage();
    }
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > size || image.height() > size)) {
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

std::vector<fs::path> xdgDataDirs() {
    std::vector<fs::path> dirs;
    if (const char* dataHome = std::getenv("XDG_DATA_HOME");
        dataHome != nullptr && fs::path(dataHome).is_absolute()) {
        dirs.emplace_back(dataHome);
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        dirs.push_back(fs::path(home) / ".local" / "share");
    }
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = value != nullptr && *value != '\0' ? value : "/usr/local/share:/usr/share";
    while (!rest.empty()) {
        const auto end = std::min(rest.find(':'), rest.size());
        const fs::path dir(rest.substr(0, end));
        if (dir.is_absolute()) {
            dirs.push_back(dir);
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return dirs;
}

std::vector<fs::path> iconBaseDirs() {
    std::vector<fs::path> dirs;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        dirs.push_back(fs::path(home) / ".icons");
    }
    for (const auto& dir : xdgDataDirs()) {
        dirs.push_back(dir / "icons");
    }
    return dirs;
}

// Icon names and theme names are single path elements.
bool isPlainName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-' || c == '+' || c == '@' || c == ' ';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The themes to search, most specific first: the given one, what its index.theme inherits
// (one level), then hicolor, which every theme falls back to.
std::vector<std::string> themeChain(const std::string& theme, const std::vector<fs::path>& bases) {
    std::vector<std::string> chain;
    const auto add = [&](const std::string& name) {
        if (isPlainName(name) && std::find(chain.begin(), chain.end(), name) == chain.end()) {
            chain.push_back(name);
        }
    };
    add(theme);
    for (const auto& base : bases) {
        if (theme.empty() || !isPlainName(theme)) {
            break;
        }
        const std::string index = readText(base / theme / "index.theme", 64 * 1024);
        const auto at = index.find("\nInherits=");
        if (at == std::string::npos) {
            continue;
        }
        const auto start = at + 10;
        std::string_view inherits(index.data() + start,
                                  std::min(index.find('\n', start), index.size()) - start);
        while (!inherits.empty()) {
            const auto end = std::min(inherits.find(','), inherits.size());
            std::string name(inherits.substr(0, end));
            while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) {
                name.pop_back();
            }
            add(name);
            inherits.remove_prefix(std::min(end + 1, inherits.size()));
        }
        break;
    }
    add("hicolor");
    return chain;
}

} // namespace

std::optional<DesktopEntry> DesktopApplications::findEntry(const std::string& id,
                                                           const std::vector<fs::path>& dirs) {
    if (auto found = findEntryFile(id, dirs)) {
        return std::move(found->first);
    }
    return std::nullopt;
}

std::optional<std::pair<DesktopEntry, fs::path>>
DesktopApplications::findEntryFile(const std::string& id, const std::vector<fs::path>& dirs) {
    if (!isValidDesktopId(id)) {
        return std::nullopt;
    }
    for (const auto& dir : dirs) {
        const fs::path file = dir / (id + ".desktop");
        std::error_code error;
        if (!fs::is_regular_file(file, error)) {
            continue;
        }
        auto entry = DesktopEntry::parse(readText(file, kMaxEntryBytes));
        if (!entry || entry->hidden()) {
            return std::nullopt; // the first one decides: a user's Hidden entry hides the system's
        }
        return std::make_pair(std::move(*entry), file);
    }
    return std::nullopt;
}

bool DesktopApplications::isLauncher(std::string_view program) {
    return std::find(std::begin(kLaunchers), std::end(kLaunchers), program) != std::end(kLaunchers);
}

std::optional<DesktopApplications::ProcessPrograms>
DesktopApplications::processPrograms(const fs::path& processDir) {
    struct stat info {};
    if (::stat(processDir.c_str(), &info) != 0 || info.st_uid != ::getuid()) {
        return std::nullopt;
    }
    ProcessPrograms programs;
    std::error_code error;
    programs.executable = fs::read_symlink(processDir / "exe", error).filename().string();
    constexpr std::string_view deleted = " (deleted)";
    std::string& exe = programs.executable;
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
        exe.resize(exe.size() - deleted.size());
    }
    programs.command = readText(processDir / "comm", 64);
    if (!programs.command.empty() && programs.command.back() == '\n') {
        programs.command.pop_back();
    }
    return programs;
}

std::vector<fs::path> DesktopApplications::processDirs(const fs::path& procRoot) {
    std::vector<std::pair<long, fs::path>> processes;
    std::error_code error;
    for (fs::directory_iterator it(procRoot, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Pids have at most 7 digits; the bound keeps stol in range.
        if (!name.empty() && name.size() < 10 &&
            std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            processes.emplace_back(std::stol(name), it->path());
        }
    }
    std::sort(processes.begin(), processes.end());
    std::vector<fs::path> dirs;
    dirs.reserve(processes.size());
    for (auto& process : processes) {
        dirs.push_back(std::move(process.second));
    }
    return dirs;
}

QImage DesktopApplications::loadIcon(const std::string& icon, int size, const std::string& theme) {
    if (icon.empty() || size <= 0) {
        return QImage();
    }
    if (fs::path(icon).is_absolute()) {
        return readImage(icon, size);
    }
    std::string name = icon;
    for (const std::string_view extension : {".png", ".xpm", ".svg"}) {
        if (name.size() > extension.size() &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
            name.resize(name.size() - extension.size());
        }
    }
    if (!isPlainName(name)) {
        return QImage();
    }
    std::vector<std::string> extensions = {".png", ".xpm"};
    if (QImageReader::supportedImageFormats().contains("svg")) {
        extensions.push_back(".svg");
    }
    const auto bases = iconBaseDirs();
    // Sizes in order of preference: the wanted one and larger (ascending), then smaller
    // (descending), then scalable.
    std::vector<std::string> sizeDirs;
    for (const int s : kSizes) {
        if (s >= size) {
            sizeDirs.push_back(std::to_string(s) + "x" + std::to_string(s));
        }
    }
    for (auto it = std::rbegin(kSizes); it != std::rend(kSizes); ++it) {
        if (*it < size) {
            sizeDirs.push_back(std::to_string(*it) + "x" + std::to_string(*it));
        }
    }
    sizeDirs.push_back("scalable");
    for (const auto& themeName : themeChain(theme, bases)) {
        for (const auto& sizeDir : sizeDirs) {
            for (const auto& base : bases) {
                for (const auto& extension : extensions) {
                    const fs::path candidate = base / themeName / sizeDir / "apps" / (name + extension);
                    if (QImage image = readImage(candidate, size); !image.isNull()) {
                        return image;
                    }
                }
            }
        }
    }
    for (const auto& dir : xdgDataDirs()) {
        for (const auto& extension : extensions) {
            if (QImage image = readImage(dir / "pixmaps" / (name + extension), size); !image.isNull()) {
                return image;
            }
        }
    }
    return QImage();
}

QImage DesktopApplications::applicationIcon(const std::string& id, const std::vector<fs::path>& dirs,
                                            int size, const std::string& theme) {
    if (const auto entry = findEntry(id, dirs)) {
        if (const std::string icon = entry->icon(); !icon.empty()) {
            return loadIcon(icon, size, theme);
        }
    }
    return isValidDesktopId(id) ? loadIcon(id, size, theme) : QImage();
}

std::string DesktopApplications::currentIconTheme() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return "";
    }
    return QIcon::themeName().toStdString();
}

std::vector<fs::path> DesktopApplications::dataDirs() {
    return xdgDataDirs();
}

} // namespace quillmere
