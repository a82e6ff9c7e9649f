/*
 * Follows MPRIS media players on a D-Bus session bus and keeps a trimmed copy of each one's state
 * for a listener. start() subscribes to NameOwnerChanged, PropertiesChanged and Seeked, then lists
 * the bus names already present. Each player name is tracked under its owner's unique name and
 * gets two GetAll calls, then an icon lookup on the thread pool; only when that icon comes back is
 * it marked ready and announced as appeared. Later signals update the stored properties, trigger
 * re-reads and announce changes once per event-loop pass. Replies check an epoch that stop() bumps
 * and a per-player generation, so answers meant for a stopped session or a replaced owner are
 * dropped.
 */
#include "Quillmere/Platform/Linux/MprisMediaPlayers.hpp"

#include "Quillmere/Platform/Linux/DesktopApplications.hpp"
#include "Quillmere/Platform/Linux/EwmhApplicationActivator.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QThreadPool>
#include <algorithm>

namespace quillmere {

namespace {

// Player bus names start with this; the part after it serves as a fallback application id in
// resolveIcon.
const QString kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
// isPlayerName rejects this one name, so it is never tracked as a player.
const QString kProxy = QStringLiteral("org.mpris.MediaPlayer2.playerctld");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The message bus itself, which answers ListNames and GetNameOwner and sends NameOwnerChanged.
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// The prefix alone is not a player name: something must follow it.
bool isPlayerName(const QString& name) {
    return name.startsWith(kPrefix) && name.size() > kPrefix.size() && name != kProxy;
}

// An a{sv} as a map; anything else as an empty one.
QVariantMap toMap(const QVariant& value) {
    // A value wrapped in QDBusVariant is unwrapped recursively before its type is checked.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        return toMap(qvariant_cast<QDBusVariant>(value).variant());
    }
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        return value.toMap();
    }
    // A raw QDBusArgument is read into a map only when its signature is exactly a{sv}; any other
    // signature gives an empty map.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        if (argument.currentSignature() == QLatin1String("a{sv}")) {
            QVariantMap map;
            argument >> map;
            return map;
        }
    }
    return {};
}

// The Player properties the island shows or acts on. A change of any other (Volume, Shuffle,
// LoopStatus, ...) changes nothing on screen, so it is not worth a round trip. Position is not
// among them: it moves all the time and is read when wanted.
bool isShownProperty(const QString& name) {
    // Built once, on the first call.
    static const QStringList shown{
        QStringLiteral("PlaybackStatus"), QStringLiteral("Metadata"), QStringLiteral("Rate"),
        QStringLiteral("CanControl"),     QStringLiteral("CanSeek"),  QStringLiteral("CanGoNext"),
        QStringLiteral("CanGoPrevious"),
    };
    return shown.contains(name);
}

// The metadata the island reads. Whatever else a player sends is dropped as it arrives, so a
// player cannot make the island hold what it never shows.
const QStringList kReadMetadata{
    QStringLiteral("xesam:title"),  QStringLiteral("xesam:artist"), QStringLiteral("xesam:album"),
    QStringLiteral("mpris:length"), QStringLiteral("mpris:artUrl"), QStringLiteral("mpris:trackid"),
    QStringLiteral("xesam:url"),
};
// A text longer than this is cut at a character; the island shows far less of it.
constexpr std::size_t kMaxTextBytes = 4096;
// A longer URL is dropped, not cut, as a cut one would lead elsewhere. A data: URL carries the
// cover itself, so it may be as long as a cover may be large, in base64.
constexpr std::size_t kMaxURLBytes = 12 * 1024 * 1024;
// So many artists are plenty.
constexpr std::size_t kMaxListEntries = 32;

// Cuts at byte 4096, then backs off while the byte at the cut is a UTF-8 continuation byte
// (10xxxxxx), so no character is split. Example: a 3-byte character at bytes 4095 to 4097 makes
// text[4096] a continuation byte, so end becomes 4095. That byte is a lead byte, so the text keeps
// 4095 bytes and the character is dropped whole.
void cutText(std::string& text) {
    if (text.size() <= kMaxTextBytes) {
        return;
    }
    std::size_t end = kMaxTextBytes;
    // text[end] is in range because the size is known to exceed kMaxTextBytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end; // never inside a UTF-8 sequence
    }
    text.resize(end);
}

// Texts under the two URL keys are kept whole or replaced by a default MediaValue. Other texts are
// cut, lists keep at most 32 entries with each one cut, over-long object paths are dropped, and
// every other kind passes through unchanged.
MediaValue capped(const QString& key, MediaValue value) {
    if (auto* string = std::get_if<std::string>(&value)) {
        if (key == QLatin1String("mpris:artUrl") || key == QLatin1String("xesam:url")) {
            return string->size() <= kMaxURLBytes ? value : MediaValue{};
        }
        cutText(*string);
    } else if (auto* list = std::get_if<std::vector<std::string>>(&value)) {
        if (list->size() > kMaxListEntries) {
            list->resize(kMaxListEntries);
        }
        // Each remaining entry is cut in place.
        std::for_each(list->begin(), list->end(), cutText);
    } else if (auto* path = std::get_if<MediaObjectPath>(&value);
               path != nullptr && path->path.size() > kMaxTextBytes) {
        return MediaValue{};
    }
    return value;
}

// Any value that is not a text gives an empty string.
std::string text(const MediaValue& value) {
    const auto* string = std::get_if<std::string>(&value);
    return string != nullptr ? *string : std::string();
}

} // namespace

// Turns a D-Bus value into a MediaValue. Variants are unwrapped, object paths kept as paths, and
// as and av arrays become text lists. Signed integers widen to int64 and unsigned ones to uint64;
// any other type becomes monostate.
MediaValue MprisMediaPlayers::toMediaValue(const QVariant& value) {
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<QDBusVariant>()) {
        return toMediaValue(qvariant_cast<QDBusVariant>(value).variant());
    }
    if (type == QMetaType::fromType<QDBusObjectPath>()) {
        return MediaObjectPath{qvariant_cast<QDBusObjectPath>(value).path().toStdString()};
    }
    if (type == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        if (argument.currentSignature() == QLatin1String("as")) {
            QStringList list;
            argument >> list;
            // The QStringList re-enters this function and is handled by the QStringList case of
            // the switch.
            return toMediaValue(list);
        }
        if (argument.currentSignature() == QLatin1String("av")) {
            // A list of variants holding texts: taken as a text list; anything else dropped.
            std::vector<std::string> texts;
            // beginArray and endArray must pair, so the early return below closes the array before
            // leaving.
            argument.beginArray();
            while (!argument.atEnd()) {
                QDBusVariant element;
                argument >> element;
                const MediaValue inner = toMediaValue(element.variant());
                if (const auto* string = std::get_if<std::string>(&inner)) {
                    texts.push_back(*string);
                } else {
                    argument.endArray();
                    return std::monostate{};
                }
            }
            argument.endArray();
            return texts;
        }
        return std::monostate{};
    }
    switch (type.id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Every signed width widens to int64, so a D-Bus int32 of -1 stays -1.
        return static_cast<std::int64_t>(value.toLongLong());
    // UChar, the D-Bus byte type, counts as unsigned.
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return static_cast<std::uint64_t>(value.toULongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QStringList: {
        std::vector<std::string> list;
        for (const QString& element : value.toStringList()) {
            list.push_back(element.toStdString());
        }
        return list;
    }
    default:
        return std::monostate{};
    }
}

MprisMediaPlayers::MprisMediaPlayers(QDBusConnection connection)
    : MprisMediaPlayers(std::move(connection), Options{}) {}

// self_ is a shared box holding this. Icon workers keep only a weak_ptr to it, and the destructor
// sets it to null, so a result that arrives later finds nothing.
MprisMediaPlayers::MprisMediaPlayers(QDBusConnection connection, Options options)
    : bus_(std::move(connection)), options_(std::move(options)),
      self_(std::make_shared<MprisMediaPlayers*>(this)) {
    // Unset options are filled here, because resolveIcon dereferences both optionals.
    if (!options_.iconTheme) {
        options_.iconTheme = DesktopApplications::currentIconTheme();
    }
    if (!options_.applicationDirs) {
        options_.applicationDirs = EwmhApplicationActivator::standardApplicationDirs();
    }
}

MprisMediaPlayers::~MprisMediaPlayers() {
    *self_ = nullptr;
    // listener_ is set only between start and stop, and the signals are connected only then.
    if (listener_) {
        connectSignals(false);
    }
}

// Picks connect or disconnect through one member pointer, so both directions always use the same
// three subscriptions.
void MprisMediaPlayers::connectSignals(bool connect) {
    using Method = bool (QDBusConnection::*)(const QString&, const QString&, const QString&, const QString&,
                                             QObject*, const char*);
    // The casts select the overload that takes a receiver and a slot signature.
    const Method method = connect ? static_cast<Method>(&QDBusConnection::connect)
                                  : static_cast<Method>(&QDBusConnection::disconnect);
    (bus_.*method)(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
                   SLOT(onNameOwnerChanged(QString, QString, QString)));
    // Any sender: the players are told apart by their unique names.
    (bus_.*method)(QString(), kPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                   SLOT(onPropertiesChanged(QDBusMessage)));
    (bus_.*method)(QString(), kPath, kPlayerInterface, QStringLiteral("Seeked"), this,
                   SLOT(onSeeked(QDBusMessage)));
}

// Calling start again restarts. The listener is stored even without a bus, so stop still works,
// but no player is ever reported.
void MprisMediaPlayers::start(Listener listener) {
    if (listener_) {
        stop();
    }
    listener_ = std::move(listener);
    if (!bus_.isConnected()) {
        return; // no session bus: no players
    }
    connectSignals(true);
    discover();
}

// Every player on the bus not followed yet; at start, and when a player left room for one that
// was left out.
void MprisMediaPlayers::discover() {
    // ListNames first, then GetNameOwner for each player name not yet tracked. Each reply checks
    // players_ again, because NameOwnerChanged may have tracked the name in the meantime.
    const auto list =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("ListNames"));
    call(list, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return;
        }
        for (const QString& name : reply.arguments().front().toStringList()) {
            if (!isPlayerName(name) || players_.count(name.toStdString()) != 0) {
                continue;
            }
            auto owner = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService,
                                                        QStringLiteral("GetNameOwner"));
            owner << name;
            call(owner, [this, name](const QDBusMessage& answer) {
                if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
                    players_.count(name.toStdString()) == 0) {
                    track(name.toStdString(), answer.arguments().front().toString().toStdString());
                }
            });
        }
    });
}

// Drops all players without calling vanished. The new epoch makes call() discard every reply still
// pending, and announceLater discard every queued announcement.
void MprisMediaPlayers::stop() {
    if (!listener_) {
        return;
    }
    if (bus_.isConnected()) {
        connectSignals(false);
    }
    listener_.reset();
    players_.clear();
    leftOut_ = false;
    ++epoch_;
}

// When not started, only the connection is swapped. Otherwise every announced player is reported
// as vanished, and start on the new bus rediscovers them and announces them again as appeared.
void MprisMediaPlayers::rebind(QDBusConnection connection) {
    if (!listener_) {
        bus_ = std::move(connection);
        return;
    }
    // A copy, because stop() resets listener_.
    Listener listener = *listener_;
    std::vector<std::string> announced;
    for (const auto& [name, player] : players_) {
        if (player.ready) {
            announced.push_back(name);
        }
    }
    stop();
    for (const auto& name : announced) {
        if (listener.vanished) {
            listener.vanished(name);
        }
    }
    bus_ = std::move(connection);
    start(std::move(listener));
}

// Only ready players, ordered by when each was tracked, not by when it became ready. Example: a
// tracked as 1 and b as 2, with b ready first, still gives [a, b].
std::vector<std::string> MprisMediaPlayers::players() const {
    std::vector<std::pair<std::uint64_t, std::string>> ready;
    for (const auto& [name, player] : players_) {
        if (player.ready) {
            ready.emplace_back(player.appearance, name);
        }
    }
    std::sort(ready.begin(), ready.end());
    std::vector<std::string> names;
    for (auto& [appearance, name] : ready) {
        names.push_back(std::move(name));
    }
    return names;
}

const MediaPlayerProperties* MprisMediaPlayers::properties(const std::string& player) const {
    const auto it = players_.find(player);
    // The pointer leads into the map node, which stays valid until that entry is erased by untrack
    // or stop.
    return it != players_.end() && it->second.ready ? &it->second.properties : nullptr;
}

// The generation must match, so a callback started for an earlier owner of the same name gets
// nullptr.
MprisMediaPlayers::Player* MprisMediaPlayers::find(const std::string& name, std::uint64_t generation) {
    const auto it = players_.find(name);
    return it != players_.end() && it->second.generation == generation ? &it->second : nullptr;
}

// The reply runs done only if stop has not run since the call was made and a listener is set;
// otherwise it is dropped.
void MprisMediaPlayers::call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> done) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, options_.callTimeoutMs), this);
    const std::uint64_t epoch = epoch_;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, watcher, epoch, done = std::move(done)] {
                         // deleteLater defers the deletion, so the reply can still be read below.
                         watcher->deleteLater();
                         if (epoch == epoch_ && listener_) {
                             done(watcher->reply());
                         }
                     });
}

// Falls back to the well-known name when the player is not tracked or has no owner.
QDBusMessage MprisMediaPlayers::playerCall(const std::string& player, const QString& method) const {
    const auto it = players_.find(player);
    // The owner's unique name: a command never reaches a player that took the name over since.
    const QString destination =
        QString::fromStdString(it != players_.end() && !it->second.owner.empty() ? it->second.owner : player);
    return QDBusMessage::createMethodCall(destination, kPath, kPlayerInterface, method);
}

// MARK: - Following players

void MprisMediaPlayers::onNameOwnerChanged(const QString& name, const QString& oldOwner,
                                           const QString& newOwner) {
    // A handover carries both owners: the old player is untracked, then the new owner is tracked
    // under a new generation.
    if (!listener_ || !isPlayerName(name)) {
        return;
    }
    if (!oldOwner.isEmpty()) {
        untrack(name.toStdString());
    }
    if (!newOwner.isEmpty()) {
        track(name.toStdString(), newOwner.toStdString());
    }
}

// The same owner reported twice (by discover and by the signal) is ignored. A different owner
// replaces the entry.
void MprisMediaPlayers::track(const std::string& name, const std::string& owner) {
    if (const auto it = players_.find(name); it != players_.end()) {
        if (it->second.owner == owner) {
            return;
        }
        untrack(name);
    }
    // Past maxPlayers the name is skipped, and leftOut_ makes the next untrack run discover again.
    if (players_.size() >= options_.maxPlayers) {
        leftOut_ = true;
        return;
    }
    Player& player = players_[name];
    player.owner = owner;
    // A fresh generation invalidates callbacks meant for any earlier entry; appearance fixes its
    // place in players().
    player.generation = ++generations_;
    player.appearance = ++appearances_;
    fetchInitialState(name);
}

void MprisMediaPlayers::untrack(const std::string& name) {
    const auto it = players_.find(name);
    if (it == players_.end()) {
        return;
    }
    // Read before erase, since it decides whether the listener hears of the removal.
    const bool announced = it->second.ready;
    players_.erase(it);
    // The freed slot may go to a player that was skipped earlier.
    if (leftOut_ && listener_) {
        leftOut_ = false;
        discover();
    }
    if (announced && listener_ && listener_->vanished) {
        listener_->vanished(name);
    }
}

// Asks for both interfaces at once and counts the answers down from 2. The second answer starts
// the icon lookup whether or not either call succeeded. Example: the Root reply brings the count
// to 1, the Player reply brings it to 0, and resolveIcon runs.
void MprisMediaPlayers::fetchInitialState(const std::string& name) {
    Player& player = players_.at(name);
    const std::uint64_t generation = player.generation;
    player.pendingInitialCalls = 2;
    const auto finishOne = [this, name, generation] {
        Player* current = find(name, generation);
        // For a replaced player find gives nullptr, so the new entry's counter is not touched.
        if (current != nullptr && --current->pendingInitialCalls == 0) {
            resolveIcon(name, true);
        }
    };
    for (const QString& interface : {kRootInterface, kPlayerInterface}) {
        auto message = QDBusMessage::createMethodCall(QString::fromStdString(player.owner), kPath,
                                                      kPropertiesInterface, QStringLiteral("GetAll"));
        message << interface;
        call(message, [this, name, generation, interface, finishOne](const QDBusMessage& reply) {
            if (Player* current = find(name, generation); current != nullptr &&
                                                          reply.type() == QDBusMessage::ReplyMessage &&
                                                          !reply.arguments().isEmpty()) {
                const QVariantMap values = toMap(reply.arguments().front());
                if (interface == kRootInterface) {
                    applyRootProperties(*current, values);
                } else {
                    // complete: properties missing from the answer are reset to monostate, not
                    // left as they were.
                    applyPlayerProperties(*current, values, true);
                }
            }
            finishOne();
        });
    }
}

// Looks up an icon for the desktop entry, or failing that for the bus name, on the thread pool.
// The result is queued back to the application object's thread. There the first icon marks the
// player ready and announces it as appeared; a later one announces a change unless
// announceAsAppearance is set.
void MprisMediaPlayers::resolveIcon(const std::string& name, bool announceAsAppearance) {
    const auto it = players_.find(name);
    if (it == players_.end()) {
        return;
    }
    const std::uint64_t generation = it->second.generation;
    std::string id = it->second.properties.desktopEntry;
    if (id.empty()) {
        // Without a desktop entry the bus name is the best guess: "org.mpris.MediaPlayer2.vlc".
        id = name.substr(std::min(name.size(), static_cast<std::size_t>(kPrefix.size())));
        if (const auto instance = id.find(".instance"); instance != std::string::npos) {
            id.resize(instance);
        }
    }
    std::weak_ptr<MprisMediaPlayers*> weak = self_;
    // Everything the worker needs is captured by value, so the worker never touches this.
    QThreadPool::globalInstance()->start([weak, name, generation, id, dirs = *options_.applicationDirs,
                                          theme = *options_.iconTheme, size = options_.iconSize,
                                          announceAsAppearance] {
        QImage icon = DesktopApplications::applicationIcon(id, dirs, size, theme);
        QCoreApplication* application = QCoreApplication::instance();
        // Without an application object there is no loop to return to, so the icon is dropped.
        if (application == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [weak, name, generation, icon = std::move(icon), announceAsAppearance] {
                const auto self = weak.lock();
                // Empty when the object was destroyed: the box is gone or nulled.
                if (!self || *self == nullptr) {
                    return;
                }
                MprisMediaPlayers& players = **self;
                Player* player = players.find(name, generation);
                // No listener means stop ran; a replaced player fails the generation check.
                if (player == nullptr || !players.listener_) {
                    return;
                }
                player->properties.icon = icon;
                // The only place a player becomes ready.
                if (!player->ready) {
                    player->ready = true;
                    if (players.listener_->appeared) {
                        players.listener_->appeared(name);
                    }
                } else if (!announceAsAppearance && players.listener_->changed) {
                    players.listener_->changed(name);
                }
            },
            Qt::QueuedConnection);
    });
}

// With complete (a full GetAll answer) every field is overwritten and absent ones become
// monostate. Without it, only the keys present change.
void MprisMediaPlayers::applyPlayerProperties(Player& player, const QVariantMap& values, bool complete) {
    auto& properties = player.properties;
    const auto has = [&](const char* key) { return values.contains(QLatin1String(key)); };
    if (has("PlaybackStatus") || complete) {
        properties.playbackStatus = toMediaValue(values.value(QStringLiteral("PlaybackStatus")));
    }
    if (has("Position") || complete) {
        properties.position = toMediaValue(values.value(QStringLiteral("Position")));
    }
    // Fields copied without conversion, each paired with its key so one loop handles them all.
    const std::pair<const char*, MediaValue*> plain[] = {
        {"Rate", &properties.rate},
        {"CanControl", &properties.canControl},
        {"CanSeek", &properties.canSeek},
        {"CanGoNext", &properties.canGoNext},
        {"CanGoPrevious", &properties.canGoPrevious},
    };
    for (const auto& [key, field] : plain) {
        if (has(key) || complete) {
            *field = toMediaValue(values.value(QLatin1String(key)));
        }
    }
    if (has("Metadata") || complete) {
        // Metadata is replaced, not merged: keys missing from the new map disappear.
        properties.metadata.clear();
        const QVariantMap metadata = toMap(values.value(QStringLiteral("Metadata")));
        for (const QString& key : kReadMetadata) {
            if (const auto it = metadata.find(key); it != metadata.end()) {
                properties.metadata[key.toStdString()] = capped(key, toMediaValue(it.value()));
            }
        }
    }
}

// Only keys present are applied, so a partial signal leaves the other root property alone.
void MprisMediaPlayers::applyRootProperties(Player& player, const QVariantMap& values) {
    if (values.contains(QStringLiteral("Identity"))) {
        player.properties.identity = text(toMediaValue(values.value(QStringLiteral("Identity"))));
        cutText(player.properties.identity);
    }
    if (values.contains(QStringLiteral("DesktopEntry"))) {
        std::string id = text(toMediaValue(values.value(QStringLiteral("DesktopEntry"))));
        cutText(id);
        // The id is meant without the suffix; some players send the file name.
        constexpr std::string_view suffix = ".desktop";
        // Example: "vlc.desktop" becomes "vlc"; ".desktop" alone is not longer than the suffix and
        // stays as it is.
        if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0) {
            id.resize(id.size() - suffix.size());
        }
        player.properties.desktopEntry = std::move(id);
    }
}

// The arguments are the interface, the changed map and, if present, the invalidated names. Players
// are found by sender unique name, since one process may own several player names.
void MprisMediaPlayers::onPropertiesChanged(const QDBusMessage& message) {
    if (!listener_) {
        return;
    }
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) {
        return;
    }
    const QString interface = arguments.at(0).toString();
    const QVariantMap changed = toMap(arguments.at(1));
    // Players that send only the names of what changed list them as invalidated.
    const QStringList invalidated = arguments.size() >= 3 ? arguments.at(2).toStringList() : QStringList();
    // Invalidated names count too: their values arrive only through the re-read.
    const bool shownChange = std::any_of(changed.keyBegin(), changed.keyEnd(), isShownProperty) ||
                             std::any_of(invalidated.begin(), invalidated.end(), isShownProperty);
    const std::string sender = message.service().toStdString();
    std::vector<std::string> names;
    for (const auto& [name, player] : players_) {
        if (player.owner == sender) {
            names.push_back(name);
        }
    }
    for (const auto& name : names) {
        Player& player = players_.at(name);
        if (interface == kPlayerInterface) {
            applyPlayerProperties(player, changed, false);
            // A player not yet ready is only updated; its appearance announces the result later.
            if (player.ready && shownChange) {
                refresh(name);
            }
        } else if (interface == kRootInterface) {
            const std::string desktopEntry = player.properties.desktopEntry;
            applyRootProperties(player, changed);
            if (!player.ready) {
                continue;
            }
            // A new desktop entry may mean a different icon, so the lookup runs again.
            if (player.properties.desktopEntry != desktopEntry) {
                resolveIcon(name, false); // announces the change once the icon is known
            } else {
                announceLater(name, false);
            }
        }
    }
}

// Re-reads the player's state after a signal of a shown change: Position is never signalled,
// and some players announce a change without the values that changed with it. One re-read at a
// time: a flood of announcements costs one more, and one that never answers holds back nothing
// but itself.
void MprisMediaPlayers::refresh(const std::string& name) {
    // refreshing marks a GetAll in flight; refreshAgain records that more signals came in
    // meanwhile.
    Player& player = players_.at(name);
    if (player.refreshing) {
        player.refreshAgain = true;
        return;
    }
    player.refreshing = true;
    const std::uint64_t generation = player.generation;
    auto message = QDBusMessage::createMethodCall(QString::fromStdString(player.owner), kPath,
                                                  kPropertiesInterface, QStringLiteral("GetAll"));
    message << kPlayerInterface;
    call(message, [this, name, generation](const QDBusMessage& reply) {
        // A replaced or removed player ignores the answer.
        Player* current = find(name, generation);
        if (current == nullptr) {
            return;
        }
        current->refreshing = false;
        // A player whose GetAll fails keeps what its signal said.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // complete, so properties the player no longer reports are cleared.
            applyPlayerProperties(*current, toMap(reply.arguments().front()), true);
        }
        // Example: three signals during one GetAll start it once and set refreshAgain once, so the
        // reply triggers just one more GetAll.
        if (current->refreshAgain) {
            current->refreshAgain = false;
            refresh(name);
        }
        // Announced even after a failed GetAll, since the signal may already have changed the
        // stored values.
        announceLater(name, false);
    });
}

// Tells the listener once per pass of the event loop, however many announcements came in it:
// what it reads then is the latest.
void MprisMediaPlayers::announceLater(const std::string& name, bool seeked) {
    // Seeked and changed keep separate pending flags, so one kind never swallows the other.
    Player& player = players_.at(name);
    bool& pending = seeked ? player.seekedPending : player.changedPending;
    if (pending) {
        return;
    }
    pending = true;
    QMetaObject::invokeMethod(
        this,
        [this, name, generation = player.generation, epoch = epoch_, seeked] {
            Player* current = find(name, generation);
            // Dropped if the player was replaced or stop ran since queuing; the flag then belongs
            // to no live entry.
            if (current == nullptr || epoch != epoch_ || !listener_) {
                return;
            }
            (seeked ? current->seekedPending : current->changedPending) = false;
            // A copy: the listener may stop us while it runs.
            const auto callback = seeked ? listener_->seeked : listener_->changed;
            if (callback) {
                callback(name);
            }
        },
        Qt::QueuedConnection);
}

// The signal carries the new position, which every ready player of that sender takes directly
// without a re-read.
void MprisMediaPlayers::onSeeked(const QDBusMessage& message) {
    if (!listener_ || message.arguments().isEmpty()) {
        return;
    }
    const std::string sender = message.service().toStdString();
    const MediaValue position = toMediaValue(message.arguments().front());
    for (auto& [name, player] : players_) {
        if (player.owner == sender && player.ready) {
            player.properties.position = position;
            announceLater(name, true);
        }
    }
}

// MARK: - Commands

void MprisMediaPlayers::fetchPosition(const std::string& player, std::function<void(MediaValue)> done) {
    // Not started: done is never called. Unknown player: done gets monostate at once. A failed Get
    // also gives monostate, and a reply arriving after stop never calls done.
    const auto it = players_.find(player);
    if (!listener_) {
        return;
    }
    if (it == players_.end()) {
        done(std::monostate{});
        return;
    }
    auto message = QDBusMessage::createMethodCall(QString::fromStdString(it->second.owner), kPath,
                                                  kPropertiesInterface, QStringLiteral("Get"));
    message << kPlayerInterface << QStringLiteral("Position");
    call(message, [done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            done(std::monostate{});
            return;
        }
        done(toMediaValue(reply.arguments().front()));
    });
}

// Commands go only to tracked players, by owner unique name; the reply is ignored.
void MprisMediaPlayers::send(const std::string& player, MediaPlayerCommand command) {
    if (!listener_ || players_.count(player) == 0) {
        return;
    }
    QString method;
    switch (command) {
    case MediaPlayerCommand::playPause:
        method = QStringLiteral("PlayPause");
        break;
    case MediaPlayerCommand::next:
        method = QStringLiteral("Next");
        break;
    case MediaPlayerCommand::previous:
        method = QStringLiteral("Previous");
        break;
    }
    call(playerCall(player, method), [](const QDBusMessage&) {});
}

// Takes effect only for a tracked player. The track id travels as an object path, the position in
// microseconds.
void MprisMediaPlayers::setPosition(const std::string& player, const std::string& trackId,
                                    std::int64_t microseconds) {
    if (!listener_ || players_.count(player) == 0) {
        return;
    }
    const QDBusObjectPath path(QString::fromStdString(trackId));
    if (path.path().isEmpty()) {
        return; // not an object path; the service checks, so this is a guard
    }
    QDBusMessage message = playerCall(player, QStringLiteral("SetPosition"));
    // qlonglong marshals as a D-Bus int64.
    message << QVariant::fromValue(path) << QVariant::fromValue(static_cast<qlonglong>(microseconds));
    call(message, [](const QDBusMessage&) {});
}

// A relative seek by a signed offset in microseconds, for tracked players only; the reply is
// ignored.
void MprisMediaPlayers::seekBy(const std::string& player, std::int64_t microseconds) {
    if (!listener_ || players_.count(player) == 0) {
        return;
    }
    QDBusMessage message = playerCall(player, QStringLiteral("Seek"));
    message << QVariant::fromValue(static_cast<qlonglong>(microseconds));
    call(message, [](const QDBusMessage&) {});
}

} // namespace quillmere
