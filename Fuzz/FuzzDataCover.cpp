#include "Quillmere/Platform/QtArtworkLoader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

// Players put covers into their metadata as data: URLs, base64 or percent-encoded. Any URL
// gives either nothing or at most the allowed number of bytes; a base64 URL of bytes gives
// those bytes back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quillmere::QtArtworkLoader;
    FuzzedDataProvider input(data, size);
    const auto limit = input.ConsumeIntegralInRange<std::int64_t>(-1, 4096);
    const std::string rest = input.ConsumeRemainingBytesAsString();
    for (const std::string& url : {"data:" + rest, "DATA:image/png;base64," + rest, rest}) {
        const auto bytes = QtArtworkLoader::dataURLBytes(url, limit);
        if (bytes && bytes->size() > limit) {
            std::abort();
        }
    }
    const QByteArray raw = QByteArray::fromStdString(rest);
    const auto back = QtArtworkLoader::dataURLBytes("data:image/jpeg;base64," + raw.toBase64().toStdString(),
                                                    static_cast<std::int64_t>(raw.size()));
    if (!back || *back != raw) {
        std::abort();
    }
    return 0;
}
