#include "Quillmere/Platform/QtArtworkLoader.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>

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

TaskHandle QtArtworkLoader::load(const std::string& url, std::function<void(LoadedArtwork)> done) {
    auto request = std::make_shared<Request>();
    request->done = std::move(done);
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (parsed.isValid() && scheme == "file" && parsed.host().isEmpty() && !parsed.path().isEmpty()) {
        loadFile(request, parsed.toLocalFile().toStdString());
    } else if (parsed.isValid() && (scheme == "http" || scheme == "https") && !parsed.host().isEmpty()) {
        download(request, url);
    } else {
        deliver(request, {}); // not a place a cover can come from
    }
    return TaskHandle(request);
}

void QtArtworkLoader::loadFile(const std::shared_ptr<Request>& request, const std::string& path) {
    QThreadPool::globalInstance()->start([weak = std::weak_ptr<Request>(request), path, options = options_] {
        // A directory, a device or a pipe is no cover; neither is a file past the cap (one
        // that grows while it is read included).
        std::error_code error;
        if (!fs::is_regular_file(path, error) ||
            fs::file_size(path, error) > static_cast<std::uintmax_t>(options.maxBytes) || error) {
            deliver(weak, {});
            return;
        }
        std::ifstream in(path, std::ios::binary);
        QByteArray bytes(static_cast<qsizetype>(options.maxBytes) + 1, '\0');
        in.read(bytes.data(), bytes.size());
        const auto read = static_cast<qsizetype>(in.gcount());
        if (read > options.maxBytes) {
            deliver(weak, {});
            return;
        }
        bytes.truncate(read);
        deliver(weak, decode(bytes, options));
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
