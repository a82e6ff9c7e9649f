#pragma once

#include "Quillmere/Platform/MediaPlayers.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace quillmere {

// Every MPRIS 2 player on a D-Bus bus (`org.mpris.MediaPlayer2.*`, except the playerctld
// proxy). Players are found with ListNames and followed through NameOwnerChanged; a
// PropertiesChanged of something the island shows refreshes a player's state with one GetAll,
// and Seeked updates its position. Every call
// is asynchronous on the main thread; icons are looked up on Qt's thread pool.
//
// Players are outside input and may flood: a player has at most one GetAll on its way (a change
// announced meanwhile asks for one more, however many arrive), its announcements reach the
// listener at most once per pass of the event loop, only the metadata the island reads is kept,
// each value capped, and only so many players are followed at once.
class MprisMediaPlayers final : public QObject, public MediaPlayers {
    Q_OBJECT

public:
    struct Options {
        // Where desktop entries are looked up; nullopt takes the XDG ones.
        std::optional<std::vector<std::filesystem::path>> applicationDirs;
        // The icon theme; nullopt takes the desktop's.
        std::optional<std::string> iconTheme;
        // Pixel size of the icons handed out.
        int iconSize = 256;
        // How long a call may take before it counts as unanswered.
        int callTimeoutMs = 5000;
        // How many players are followed at once; more are picked up as followed ones leave.
        std::size_t maxPlayers = 16;
    };

    explicit MprisMediaPlayers(QDBusConnection connection = QDBusConnection::sessionBus());
    MprisMediaPlayers(QDBusConnection connection, Options options);
    ~MprisMediaPlayers() override;

    void start(Listener listener) override;
    void stop() override;
    std::vector<std::string> players() const override;
    const MediaPlayerProperties* properties(const std::string& player) const override;
    void fetchPosition(const std::string& player, std::function<void(MediaValue)> done) override;
    void send(const std::string& player, MediaPlayerCommand command) override;
    void setPosition(const std::string& player, const std::string& trackId,
                     std::int64_t microseconds) override;
    void seekBy(const std::string& player, std::int64_t microseconds) override;

    // Follows the players on another connection from now on: the ones known vanish, and those
    // on the new bus appear. Given a closed connection (the bus died), every player vanishes.
    void rebind(QDBusConnection connection);

    // A D-Bus value as a MediaValue (variants unwrapped, string arrays kept, other containers
    // dropped). Exposed for tests.
    static MediaValue toMediaValue(const QVariant& value);

private slots:
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void onPropertiesChanged(const QDBusMessage& message);
    void onSeeked(const QDBusMessage& message);

private:
    struct Player {
        std::string owner;
        MediaPlayerProperties properties;
        bool ready = false;
        int pendingInitialCalls = 0;
        std::uint64_t generation = 0;
        std::uint64_t appearance = 0;
        // A GetAll of the Player interface is on its way; another change asked for one more.
        bool refreshing = false;
        bool refreshAgain = false;
        // Announcements waiting for the listener at the end of this pass of the event loop.
        bool changedPending = false;
        bool seekedPending = false;
    };

    void connectSignals(bool connect);
    void discover();
    void track(const std::string& name, const std::string& owner);
    void untrack(const std::string& name);
    void fetchInitialState(const std::string& name);
    void resolveIcon(const std::string& name, bool announceAsAppearance);
    void refresh(const std::string& name);
    Player* find(const std::string& name, std::uint64_t generation);
    void call(const QDBusMessage& message, std::function<void(const QDBusMessage& reply)> done);
    QDBusMessage playerCall(const std::string& player, const QString& method) const;
    void applyPlayerProperties(Player& player, const QVariantMap& values, bool complete);
    void applyRootProperties(Player& player, const QVariantMap& values);
    void announceLater(const std::string& name, bool seeked);

    QDBusConnection bus_;
    Options options_;
    std::optional<Listener> listener_;
    std::map<std::string, Player> players_;
    std::uint64_t epoch_ = 0; // changes on stop(): answers to older calls are dropped
    std::uint64_t generations_ = 0;
    std::uint64_t appearances_ = 0;
    // A player was left out for want of room: look again when one leaves.
    bool leftOut_ = false;
    std::shared_ptr<MprisMediaPlayers*> self_;
};

} // namespace quillmere
