#pragma once

#include "Quillmere/Platform/ArtworkLoader.hpp"
#include "Quillmere/Platform/HttpClient.hpp"

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Covers from local files, data: URLs and the web: file:// is read (percent-encoded or not),
// data: decoded (base64 or percent-encoded) and http(s) fetched through the given HTTP client,
// all capped in size, downloads also in time; decoding and colour extraction run on Qt's global
// thread pool. Create and use it on the main thread.
class QtArtworkLoader final : public ArtworkLoader {
public:
    struct Options {
        // A body or file larger than this is no cover.
        std::int64_t maxBytes = 8 * 1024 * 1024;
        // Limit for a download, from sending until the whole body has arrived.
        double timeoutSeconds = 10;
        // Of a media file, this much of the start is searched for tags with a cover.
        std::int64_t maxTagBytes = 24 * 1024 * 1024;
        // Pictures with more pixels than this are not decoded (a decompression bomb).
        std::int64_t maxPixels = 40'000'000;
        // The kept cover is scaled down to fit this square; colours come from the full picture.
        int maxSide = 512;
    };

    // The client must outlive the loader and every handle it returns.
    explicit QtArtworkLoader(HttpClient& http);
    QtArtworkLoader(HttpClient& http, Options options);
    ~QtArtworkLoader() override;

    TaskHandle load(const std::string& url, std::function<void(LoadedArtwork)> done) override;
    TaskHandle loadEmbedded(const std::string& mediaURL, std::function<void(LoadedArtwork)> done) override;

    // The decoding step on its own: bytes to picture and colours. Safe on any thread.
    static LoadedArtwork decode(const QByteArray& bytes, const Options& options);
    // The bytes of a data: URL ("data:image/png;base64,..."); nothing when it is malformed or would
    // be larger than `maxBytes`.
    static std::optional<QByteArray> dataURLBytes(std::string_view url, std::int64_t maxBytes);

private:
    struct Request;
    // Hands a result computed on any thread to the request on the main thread; a request that
    // is gone or cancelled by then gets nothing.
    static void deliver(std::weak_ptr<Request> request, LoadedArtwork result);
    void loadData(const std::shared_ptr<Request>& request, const std::string& url);
    // The first of `paths` that exists is read: as a picture, or for the picture in its tags.
    void loadFile(const std::shared_ptr<Request>& request, std::vector<std::string> paths, bool embedded);
    void download(const std::shared_ptr<Request>& request, const std::string& url);

    HttpClient& http_;
    Options options_;
};

} // namespace quillmere
