#include "Quillmere/Services/DropShelfService.hpp"

#include "Quillmere/Platform/Graphemes.hpp"
#include "QuillmereCore/UnicodeText.hpp"

#include <QByteArray>
#include <QMimeDatabase>
#include <algorithm>
#include <deque>
#include <unordered_set>

namespace quillmere {

namespace {

// `prefix` is lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return UnicodeText::asciiLowercase(text.substr(0, prefix.size())) == prefix;
}

// "/a/./b/../c" → "/a/c" on the bytes of the path, so names that are not UTF-8 survive.
std::string cleanPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string clean;
    for (const std::string& part : parts) {
        clean += "/" + part;
    }
    return clean.empty() ? "/" : clean;
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string kindDescription(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return "文件项目";
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A'); // ASCII only: a UTF-8 name keeps its bytes
        }
    }
    return extension + " 文件";
}

std::string trimmed(std::string_view text) {
    return std::string(UnicodeText::trim(text, true));
}

} // namespace

DropShelfService::DropShelfService(Clipboard& clipboard, FileActions& files, Scheduler& scheduler)
    : clipboard_(clipboard), files_(files), scheduler_(scheduler),
      lastClipboardChangeCount_(clipboard.changeCount()) {}

DropShelfService::~DropShelfService() {
    if (watching_) {
        clipboard_.stopObserving();
    }
}

// ---- file URLs ---------------------------------------------------------------------------------

std::optional<std::string> DropShelfService::localPath(const std::string& fileURL) {
    if (!startsWithNoCase(fileURL, "file:")) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(fileURL).substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !startsWithNoCase(host, "localhost")) {
            return std::nullopt; // a file on another machine
        }
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(slash);
    }
    // A query or fragment is not part of a file's name; a literal "#" in a name is encoded.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest.front() != '/') {
        return std::nullopt;
    }
    const QByteArray decoded =
        QByteArray::fromPercentEncoding(QByteArray(rest.data(), static_cast<qsizetype>(rest.size())));
    std::string path = decoded.toStdString();
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return cleanPath(path);
}

std::optional<std::string> DropShelfService::standardFileURL(const std::string& url) {
    const auto path = localPath(url);
    if (!path) {
        return std::nullopt;
    }
    const QByteArray encoded = QByteArray::fromStdString(*path).toPercentEncoding("/");
    return "file://" + encoded.toStdString();
}

// ---- items -------------------------------------------------------------------------------------

void DropShelfService::addFileURLs(const std::vector<std::string>& urls) {
    // Each new file goes in at the front and the shelf keeps twelve, so of a drop of thousands
    // only the last twelve new ones stay. They are found in one pass over the list with a set of
    // the URLs met; items are made for those twelve only, and the shelf never holds more while
    // the list is read (which made a large drop quadratic).
    std::unordered_set<std::string> seen;
    for (const ShelfItem& item : items_) {
        if (item.fileURLString) {
            seen.insert(*item.fileURLString);
        }
    }
    std::deque<std::string> fresh; // in the order first met; the last twelve
    for (const std::string& url : urls) {
        auto standard = standardFileURL(url);
        if (!standard || !seen.insert(*standard).second) {
            continue;
        }
        fresh.push_back(std::move(*standard));
        if (fresh.size() > maxItems) {
            fresh.pop_front();
        }
    }
    for (std::string& standard : fresh) {
        // The URL keeps the name's bytes for opening and dragging out; what is shown is UTF-8.
        const std::string name = UnicodeText::validUTF8(lastComponent(*localPath(standard)));
        const std::string title = name.empty() ? "/" : name;
        items_.insert(items_.begin(), ShelfItem{UUID::random(), title, kindDescription(name),
                                                std::move(standard), std::nullopt, scheduler_.now()});
    }
    trimToCapacity();
    if (!fresh.empty()) {
        reportItems();
    }
}

void DropShelfService::addTextSnippet(const std::string& text) {
    const std::string clean = trimmed(UnicodeText::validUTF8(text));
    if (clean.empty()) {
        return;
    }
    if (!items_.empty() && items_.front().textContent == clean) {
        return;
    }
    items_.insert(items_.begin(),
                  ShelfItem{UUID::random(), std::string(Graphemes::prefix(clean, titleCharacters)),
                            "文本片段", std::nullopt, clean, scheduler_.now()});
    trimToCapacity();
    reportItems();
}

void DropShelfService::removeItem(const UUID& id) {
    std::erase_if(items_, [&](const ShelfItem& item) { return item.id == id; });
    reportItems();
}

void DropShelfService::clearAll() {
    items_.clear();
    reportItems();
}

void DropShelfService::trimToCapacity() {
    if (items_.size() > maxItems) {
        items_.resize(maxItems);
    }
}

void DropShelfService::reportItems() {
    if (onItemsChanged) {
        onItemsChanged(items_);
    }
}

// ---- clipboard ---------------------------------------------------------------------------------

void DropShelfService::setClipboardWatcherEnabled(bool enabled) {
    ++clipboardFetch_;
    if (watching_) {
        clipboard_.stopObserving();
        watching_ = false;
    }
    if (!enabled) {
        return;
    }
    lastClipboardChangeCount_ = clipboard_.changeCount();
    watching_ = true;
    clipboard_.observe([this] { clipboardChanged(); });
}

void DropShelfService::clipboardChanged() {
    const std::int64_t count = clipboard_.changeCount();
    if (count == lastClipboardChangeCount_) {
        return;
    }
    lastClipboardChangeCount_ = count;
    if (copyingSnippet_) {
        return; // the clipboard may tell of our own copy before setText returns
    }
    // The application that holds the copy answers when it will; a newer copy, or the watcher
    // switched off meanwhile, makes the answer moot.
    const std::uint64_t fetch = ++clipboardFetch_;
    std::weak_ptr<bool> alive = alive_;
    clipboard_.fetchText(clipboardReadBytes, [this, alive, fetch](std::optional<Clipboard::Text> text) {
        if (alive.expired() || fetch != clipboardFetch_ || !watching_ || !text || !text->complete) {
            return; // a text longer than what is read is longer than any snippet kept
        }
        const std::string clean = trimmed(text->bytes);
        if (clean.empty() || Graphemes::prefix(clean, maxCapturedCharacters).size() != clean.size()) {
            return;
        }
        recordSnippet(clean);
    });
}

void DropShelfService::recordSnippet(const std::string& text) {
    std::erase(recentClipboardSnippets_, text);
    recentClipboardSnippets_.insert(recentClipboardSnippets_.begin(), text);
    if (recentClipboardSnippets_.size() > maxSnippets) {
        recentClipboardSnippets_.resize(maxSnippets);
    }
    if (onClipboardCaptured) {
        onClipboardCaptured(std::string(Graphemes::prefix(text, previewCharacters)));
    }
}

void DropShelfService::copySnippet(const std::string& text) {
    copyingSnippet_ = true;
    clipboard_.setText(text);
    copyingSnippet_ = false;
    lastClipboardChangeCount_ = clipboard_.changeCount();
}

void DropShelfService::stop() {
    ++clipboardFetch_;
    if (watching_) {
        clipboard_.stopObserving();
        watching_ = false;
    }
}

// ---- sharing, revealing, copying ----------------------------------------------------------------

void DropShelfService::sendViaAirDrop(const ShelfItem& item, ShareTargetChooser choose,
                                      std::function<void(bool)> done) {
    std::optional<FileActions::SharePayload> payload;
    if (const auto url = item.fileURL()) {
        payload = FileActions::SharePayload{FileActions::SharePayload::Kind::file, *url};
    } else if (item.textContent) {
        payload = FileActions::SharePayload{FileActions::SharePayload::Kind::text, *item.textContent};
    }
    if (!payload) {
        if (done) {
            done(false);
        }
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    const auto answer = [alive, done = std::move(done)](bool taken) {
        if (!alive.expired() && done) {
            done(taken);
        }
    };
    files_.shareTargets([this, alive, payload = *payload, choose = std::move(choose),
                         answer](std::vector<FileActions::ShareTarget> targets) {
        if (alive.expired()) {
            return;
        }
        const auto send = [this, alive, payload, answer](const std::string& id) {
            if (!alive.expired()) {
                files_.share(payload, id, answer);
            }
        };
        // With one device there is nothing to choose; with several, the wrong one must not
        // get it just because it came first.
        if (targets.size() == 1) {
            send(targets.front().id);
        } else if (targets.empty() || !choose) {
            answer(false);
        } else {
            choose(targets, [send](const std::optional<std::string>& id) {
                if (id) {
                    send(*id);
                }
            });
        }
    });
}

void DropShelfService::openInFinder(const ShelfItem& item) {
    const auto url = item.fileURL();
    const auto path = url ? localPath(*url) : std::nullopt;
    if (path) {
        files_.reveal(*path);
    }
}

void DropShelfService::copyItemToPasteboard(const ShelfItem& item) {
    if (const auto url = item.fileURL()) {
        clipboard_.setURL(*url);
    } else if (item.textContent) {
        clipboard_.setText(*item.textContent);
    }
}

std::string DropShelfService::iconName(const ShelfItem& item) const {
    const auto url = item.fileURL();
    const auto path = url ? localPath(*url) : std::nullopt;
    if (!path) {
        return textIconName;
    }
    // By name only: the file may be gone, and reading it would block on a slow disk.
    const QMimeDatabase database;
    const QMimeType type =
        database.mimeTypeForFile(QString::fromStdString(*path), QMimeDatabase::MatchExtension);
    return type.iconName().toStdString();
}

} // namespace quillmere
