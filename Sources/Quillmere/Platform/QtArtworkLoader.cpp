#include "Quillmere/Platform/QtArtworkLoader.hpp"

#include "QuillmereCore/EmbeddedCover.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

namespace quillmere {

namespace fs = std::filesystem;

struct QtArtworkLoader::Request : TaskControl {
    std::function<void(LoadedArtwork)> done;
    TaskHandle transfer;
    bool cancelled = false;
    bool finished = false;

    void cancel() override {
        if (cancelled || finished) {
            return;
        }
        cancelled = true;
        done = nullptr;
        release();
    }
    bool isPending() const override { return !cancelled && !finished; }

    // Stops any transfer still running.
    void release() { transfer.cancel(); }

    // Main thread only.
    void finish(LoadedArtwork result) {
        if (!isPending()) {
            return;
        }
        finished = true;
        release();
        if (auto callback = std::move(done)) {
            done = nullptr;
            callback(std::move(result));
        }
    }
};

void QtArtworkLoader::deliver(std::weak_ptr<Request> weak, LoadedArtwork result) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        application,
        [weak = std::move(weak), result = std::move(result)]() mutable {
            if (auto request = weak.lock()) {
                request->finish(std::move(result));
            }
        },
        Qt::QueuedConnection);
}

QtArtworkLoader::QtArtworkLoader(HttpClient& http) : QtArtworkLoader(http, Options{}) {}

QtArtworkLoader::QtArtworkLoader(HttpClient& http, Options options) : http_(http), options_(options) {}

QtArtworkLoader::~QtArtworkLoader() = default;

LoadedArtwork QtArtworkLoader::decode(const QByteArray& bytes, const Options& options) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (bytes.isEmpty() || !buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() ||
        static_cast<std::int64_t>(size.width()) * static_cast<std::int64_t>(size.height()) >
            options.maxPixels) {
        return {};
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    LoadedArtwork result;
    result.colors = extractDominantColors(image);
    if (image.width() > options.maxSide || image.height() > options.maxSide) {
        image = image.scaled(options.maxSide, options.maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    result.image = std::move(image);
    return result;
}

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The local paths a file URL may mean, most likely first. Players are meant to percent-encode
// them, but many send the path as it is, with raw spaces, brackets or "%" in names; such a URL
// is not valid, and its text after "file://" is the path itself.
std::vector<std::string> filePathsOf(const std::string& url) {
    std::vector<std::string> paths;
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString host = parsed.host().toLower();
    if (parsed.isValid() && (host.isEmpty() || host == QLatin1String("localhost")) &&
        !parsed.path().isEmpty()) {
        paths.push_back(parsed.toLocalFile().toStdString());
    }
    std::string_view rest = std::string_view(url).substr(5); // after "file:"
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        if (startsWithNoCase(rest, "localhost/")) {
            rest.remove_prefix(9);
        }
    }
    if (!rest.empty() && rest.front() == '/' && rest.find('\0') == std::string_view::npos) {
        const std::string raw(rest);
        const std::string decoded =
            QByteArray::fromPercentEncoding(QByteArray::fromStdString(raw)).toStdString();
        for (const std::string& path : {raw, decoded}) {
            if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
                paths.push_back(path);
            }
        }
    }
    return paths;
}

} // namespace

std::optional<QByteArray> QtArtworkLoader::dataURLBytes(std::string_view url, std::int64_t maxBytes) {
    const auto comma = url.find(',');
    if (!startsWithNoCase(url, "data:") || comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view header = url.substr(5, comma - 5);
    const std::string_view payload = url.substr(comma + 1);
    const bool base64 = header.size() >= 7 && startsWithNoCase(header.substr(header.size() - 7), ";base64");
    // Checked before decoding, so an oversized URL costs no copy.
    const auto limit = static_cast<std::uint64_t>(std::max<std::int64_t>(maxBytes, 0));
    if (payload.size() > (base64 ? (limit / 3 + 1) * 4 : limit * 3)) {
        return std::nullopt;
    }
    const QByteArray encoded(payload.data(), static_cast<qsizetype>(payload.size()));
    QByteArray bytes;
    if (base64) {
        auto result = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!result) {
            return std::nullopt;
        }
        bytes = std::move(*result);
    } else {
        bytes = QByteArray::fromPercentEncoding(encoded);
    }
    if (bytes.size() > maxBytes) {
        return std::nullopt;
    }
    return bytes;
}

TaskHandle QtArtworkLoader::load(const std::string& url, std::function<void(LoadedArtwork)> done) {
    auto request = std::make_shared<Request>();
    request->done = std::move(done);
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (startsWithNoCase(url, "data:")) {
        loadData(request, url);
    } else if (startsWithNoCase(url, "file:")) {
        loadFile(request, filePathsOf(url), false);
    } else if (parsed.isValid() && (scheme == "http" || scheme == "https") && !parsed.host().isEmpty()) {
        download(request, url);
    } else {
        deliver(request, {}); // not a place a cover can come from
    }
    return TaskHandle(request);
}

void QtArtworkLoader::loadData(const std::shared_ptr<Request>& request, const std::string& url) {
    // Decoding a few megabytes of base64 is work for the pool too, so the URL is copied there.
    QThreadPool::globalInstance()->start([weak = std::weak_ptr<Request>(request), url, options = options_] {
        const auto bytes = dataURLBytes(url, options.maxBytes);
        deliver(weak, bytes ? decode(*bytes, options) : LoadedArtwork{});
    });
}

TaskHandle QtArtworkLoader::loadEmbedded(const std::string& mediaURL,
                                         std::function<void(LoadedArtwork)> done) {
    auto request = std::make_shared<Request>();
    request->done = std::move(done);
    if (startsWithNoCase(mediaURL, "file:")) {
        loadFile(request, filePathsOf(mediaURL), true);
    } else {
        deliver(request, {}); // only local files are opened
    }
    return TaskHandle(request);
}

void QtArtworkLoader::loadFile(const std::shared_ptr<Request>& request, std::vector<std::string> paths,
                               bool embedded) {
    QThreadPool::globalInstance()->start(
        [weak = std::weak_ptr<Request>(request), paths = std::move(paths), options = options_, embedded] {
            std::error_code error;
            const auto found = std::find_if(paths.begin(), paths.end(), [&](const std::string& candidate) {
                return fs::exists(candidate, error);
            });
            // A directory, a device or a pipe is no cover and holds none.
            if (found == paths.end() || !fs::is_regular_file(*found, error) || error) {
                deliver(weak, {});
                return;
            }
            // A picture past the cap is no cover; a media file is read only as far as its tags may
            // reach (a file that grows while it is read included).
            const std::int64_t limit = embedded ? options.maxTagBytes : options.maxBytes;
            if (!embedded && fs::file_size(*found, error) > static_cast<std::uintmax_t>(options.maxBytes)) {
                deliver(weak, {});
                return;
            }
            std::ifstream in(*found, std::ios::binary);
            QByteArray bytes(static_cast<qsizetype>(limit) + 1, '\0');
            in.read(bytes.data(), bytes.size());
            const auto read = static_cast<qsizetype>(in.gcount());
            if (read > limit && !embedded) {
                deliver(weak, {});
                return;
            }
            bytes.truncate(std::min(read, static_cast<qsizetype>(limit)));
            if (!embedded) {
                deliver(weak, decode(bytes, options));
                return;
            }
            const auto picture = EmbeddedCover::extract(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            if (!picture || static_cast<std::int64_t>(picture->size()) > options.maxBytes) {
                deliver(weak, {});
                return;
            }
            deliver(weak, decode(QByteArray::fromStdString(*picture), options));
        });
}

void QtArtworkLoader::download(const std::shared_ptr<Request>& request, const std::string& url) {
    HttpRequest httpRequest{
        .url = url,
        .headers = {{"User-Agent", "Quillmere"}},
        .bodyCap = static_cast<std::size_t>(std::max<std::int64_t>(options_.maxBytes, 0)),
        .timeoutSeconds = options_.timeoutSeconds,
    };
    request->transfer = http_.get(std::move(httpRequest), [weak = std::weak_ptr<Request>(request),
                                                           options = options_](HttpResponse response) {
        const auto r = weak.lock();
        if (!r || !r->isPending()) {
            return;
        }
        // Any 2xx body may be a cover; redirects are followed before this, errors are none.
        if (response.failure != HttpFailure::none || response.status < 200 || response.status >= 300) {
            r->finish({});
            return;
        }
        QThreadPool::globalInstance()->start([weak, bytes = QByteArray::fromStdString(response.body),
                                              options] { deliver(weak, decode(bytes, options)); });
    });
}

} // namespace quillmere
