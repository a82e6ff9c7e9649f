#include "Quillmere/Platform/Linux/MprisMediaPlayers.hpp"
#include "Quillmere/Services/MediaMonitorService.hpp"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

namespace {

using namespace quillmere;

// The keys players send, and some they should not; the rest of the names are the input's.
const char* const knownKeys[] = {"xesam:title",  "xesam:artist",      "xesam:album",
                                 "mpris:length", "mpris:artUrl",      "mpris:trackid",
                                 "xesam:url",    "xesam:albumArtist", "mpris:length "};

// One D-Bus value of a kind the input picks, nested up to `depth` in variants and maps, as the
// bus hands it to the player reader.
QVariant dbusValue(FuzzedDataProvider& input, int depth) {
    switch (input.ConsumeIntegralInRange(0, depth > 0 ? 11 : 9)) {
    case 0:
        return QString::fromStdString(input.ConsumeRandomLengthString(64));
    case 1:
        return QVariant::fromValue(input.ConsumeIntegral<qint64>());
    case 2:
        return QVariant::fromValue(input.ConsumeIntegral<quint64>());
    case 3:
        return QVariant::fromValue(input.ConsumeIntegral<qint32>());
    case 4:
        return QVariant::fromValue(input.ConsumeIntegral<quint32>());
    case 5: {
        // Any bit pattern, NaN and infinities included.
        const auto bits = input.ConsumeIntegral<std::uint64_t>();
        double value = 0;
        static_assert(sizeof value == sizeof bits);
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case 6:
        return input.ConsumeBool();
    case 7: {
        QStringList list;
        for (int i = input.ConsumeIntegralInRange(0, 4); i > 0; --i) {
            list << QString::fromStdString(input.ConsumeRandomLengthString(32));
        }
        return list;
    }
    case 8:
        return QVariant::fromValue(
            QDBusObjectPath(QString::fromStdString(input.ConsumeRandomLengthString(48))));
    case 9:
        return QByteArray::fromStdString(input.ConsumeRandomLengthString(32));
    case 10:
        return QVariant::fromValue(QDBusVariant(dbusValue(input, depth - 1)));
    default: {
        QVariantMap map;
        for (int i = input.ConsumeIntegralInRange(0, 3); i > 0; --i) {
            map.insert(QString::fromStdString(input.ConsumeRandomLengthString(16)),
                       dbusValue(input, depth - 1));
        }
        return map;
    }
    }
}

MediaValue value(FuzzedDataProvider& input) {
    return MprisMediaPlayers::toMediaValue(dbusValue(input, 2));
}

bool finiteOrAbsent(const std::optional<double>& number) {
    return !number || std::isfinite(*number);
}

} // namespace

// Whatever a player sends as its properties and metadata, the reader makes one notification of
// bounded texts and finite numbers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    MediaPlayerProperties properties;
    properties.identity = input.ConsumeRandomLengthString(64);
    properties.desktopEntry = input.ConsumeRandomLengthString(32);
    properties.playbackStatus = value(input);
    properties.position = value(input);
    properties.rate = value(input);
    properties.canSeek = value(input);
    properties.canGoNext = value(input);
    for (int i = input.ConsumeIntegralInRange(0, 8); i > 0; --i) {
        const std::string key =
            input.ConsumeBool() ? input.PickValueInArray(knownKeys) : input.ConsumeRandomLengthString(24);
        properties.metadata[key] = value(input);
    }
    const auto n = MediaMonitorService::notificationFor("org.mpris.MediaPlayer2.fuzz", properties);
    const auto bounded = [](const std::optional<std::string>& text) { return !text || text->size() <= 1024; };
    if (!bounded(n.name) || !bounded(n.artist) || !bounded(n.album) || !finiteOrAbsent(n.durationSeconds) ||
        !finiteOrAbsent(n.positionSeconds) || !std::isfinite(n.rate) || n.rate <= 0) {
        std::abort();
    }
    return 0;
}
