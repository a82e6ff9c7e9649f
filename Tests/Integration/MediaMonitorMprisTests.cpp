// The media monitor against real MPRIS players on the private session bus that scripts/test
// starts, with covers from a loopback HTTP server and from files. The service's own timers run
// on a manual clock; the bus, the network and the thread pool are real.

#include "../PeerRequirements.hpp"
#include "MediaIntegrationSupport.hpp"
#include "Quillmere/Platform/Linux/MprisMediaPlayers.hpp"
#include "Quillmere/Platform/Linux/QtNetworkHttpClient.hpp"
#include "Quillmere/Platform/QtArtworkLoader.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Platform/Simulated/SimulatedMediaKeys.hpp"
#include "Quillmere/Platform/Simulated/SimulatedRunningApplications.hpp"
#include "Quillmere/Services/MediaMonitorService.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

// Each colour channel divides by 255 into the snapshot's colours, so 204 becomes 0.8 and 51
// becomes 0.2. Those are the accents the tests check for the HTTP cover (red 0.8, green 0.2) and
// for the file cover (blue 0.8).
const QColor kIconColor(20, 180, 60);
// The HTTP cover is sent as JPEG, so showsCover compares it with a tolerance of 6 per channel.
const QColor kHttpCoverColor(204, 51, 51);
const QColor kFileCoverColor(51, 51, 204);

// Compact JSON text of a track list, passed whole as the test player's --tracks argument.
QString json(const QJsonArray& tracks) {
    return QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact));
}

// Each test gets a fresh monitor service built from the real MPRIS players, a real HTTP client and
// artwork loader, and simulated running applications and media keys. Every publication and sneak
// peek the service makes is recorded for the test to inspect.
class MediaMonitorMpris : public ::testing::Test {
protected:
    // The order matters. The test is skipped before anything is made when no test bus was set up.
    // The bus turn is taken before any player can appear, and the service is wired last, onto the
    // pieces built before it.
    void SetUp() override {
        QUILLMERE_REQUIRE_TEST_SERVICE("QUILLMERE_TEST_SESSION_BUS", "session bus");
        ASSERT_TRUE(ensureGuiApplication());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "DBUS_SESSION_BUS_ADDRESS does not answer";
        // Blocks until no other test process holds the session-bus lock, so players from other
        // runs are never seen here.
        turn.emplace();

        std::string pattern = (fs::temp_directory_path() / "quillmere-mpris-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the string's own buffer is handed over and then
        // kept as the directory's path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directories(dir / "applications");
        ASSERT_TRUE(solidImage(48, 48, kIconColor).save(QString::fromStdString((dir / "icon.png").string())));
        ASSERT_TRUE(solidImage(300, 300, kFileCoverColor)
                        .save(QString::fromStdString((dir / "second.png").string())));
        // The desktop entry's Icon is an absolute path to the green icon.png. With no icon theme
        // to search, that file is the only icon the players can get for "spotify".
        std::ofstream(dir / "applications" / "spotify.desktop")
            << "[Desktop Entry]\nType=Application\nName=Spotify\nExec=spotify %U\nIcon="
            << (dir / "icon.png").string() << "\n";
        ASSERT_TRUE(http.listening());
        // A 640×640 JPEG served at /cover.png; tests count its hits to check that it is downloaded
        // only once.
        http.routes["/cover.png"] = {.body = encoded(solidImage(640, 640, kHttpCoverColor), "JPEG")};

        MprisMediaPlayers::Options options;
        options.applicationDirs = std::vector<fs::path>{dir / "applications"};
        // No icon theme is searched, so icons come only from the desktop entries under dir.
        options.iconTheme = "";
        players = std::make_unique<MprisMediaPlayers>(QDBusConnection::sessionBus(), options);
        // The client's timers run on the manual scheduler, so download time limits pass only
        // through scheduler.advance, not in real time.
        httpClient = std::make_unique<QtNetworkHttpClient>(scheduler);
        // Downloads are capped at 1 << 20 = 1,048,576 bytes and given 5 scheduler seconds.
        artwork = std::make_unique<QtArtworkLoader>(
            *httpClient, QtArtworkLoader::Options{.maxBytes = 1 << 20, .timeoutSeconds = 5});
        service = std::make_unique<MediaMonitorService>(
            MediaMonitorPlatform{scheduler, *players, applications, keys, *artwork});
        // Each publication is stored in two parallel vectors, published[i] with images[i].
        service->onSnapshotChanged = [this](const MediaPlaybackSnapshot& s, const QImage& image) {
            published.push_back(s);
            images.push_back(image);
        };
        service->onTrackChangedSneakPeek = [this](const MediaPlaybackSnapshot& s, const QImage&) {
            peeks.push_back(s);
        };
    }

    // Players started by a test are locals and have already been killed by the time this runs. The
    // service is built from the other pieces, so it goes first, and the lock is released only
    // after everything here is gone.
    void TearDown() override {
        service.reset();
        artwork.reset();
        httpClient.reset();
        players.reset();
        if (!dir.empty()) {
            fs::remove_all(dir);
        }
        turn.reset();
    }

    // EXPECT rather than ASSERT: a player that never gets its name is reported, and the test goes
    // on to fail at its own waits.
    std::unique_ptr<TestPlayer> launch(const QStringList& arguments) {
        auto player = std::make_unique<TestPlayer>(arguments);
        EXPECT_TRUE(player->waitReady()) << "the test player did not get its bus name";
        return player;
    }

    const MediaPlaybackSnapshot& now() const { return service->snapshot(); }
    // A call to the player and its answer: a player answers in order, so every earlier call
    // of ours to it (the re-reads its announcements caused) has been answered and handled.
    bool roundTrip(const std::string& player) {
        // answered is captured by reference, so the wait below must outlast the callback. It does,
        // because waitUntil returns only once answered is set or after the timeout.
        bool answered = false;
        players->fetchPosition(player, [&](MediaValue) { answered = true; });
        return waitUntil([&] { return answered; });
    }
    // The same on the bare bus, for when nothing of ours follows the player any more: its
    // signals sent before the answer have reached us by the time the answer has.
    static bool busRoundTrip(const QString& player) {
        // GetAll on the Player interface is an ordinary call the player answers. Its reply
        // arriving means the player's earlier signals are already queued on our connection.
        QDBusMessage get = QDBusMessage::createMethodCall(player, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("GetAll"));
        get << QStringLiteral("org.mpris.MediaPlayer2.Player");
        // asyncCall lets waitUntil keep the event loop running, so the queued signals are
        // dispatched to the monitor while we wait.
        const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(get);
        return waitUntil([&] { return call.isFinished(); });
    }
    // A download from the loopback server that is answered: by then the answers it sent before
    // have been read too, so a check that nothing came of them is made after they had their chance.
    bool downloadRoundTrip() {
        // A 4×4 white PNG. Once it has loaded, responses the loopback server sent earlier have
        // been read as well.
        http.routes["/marker.png"] = {.body = encoded(solidImage(4, 4, Qt::white))};
        bool done = false;
        // The handle is kept in a named local until the wait is done, so the load is not dropped
        // before it answers. A dropped handle never answers, as the artwork loader test shows.
        TaskHandle marker = artwork->load(http.url("/marker.png"), [&](LoadedArtwork) { done = true; });
        return waitUntil([&] { return done; });
    }
    // Samples the centre pixel only, so a cover scaled or cropped by the loader still matches.
    bool showsCover(QColor color) const {
        const QImage& image = service->artworkImage();
        if (image.isNull()) {
            return false;
        }
        // For example, kHttpCoverColor (204, 51, 51) decoded as (200, 55, 49) passes, because
        // every channel is within 6.
        const QColor pixel = image.pixelColor(image.width() / 2, image.height() / 2);
        // JPEG covers come back within a few levels of what was encoded.
        return std::abs(pixel.red() - color.red()) <= 6 && std::abs(pixel.green() - color.green()) <= 6 &&
               std::abs(pixel.blue() - color.blue()) <= 6;
    }

    // Optional so the lock is taken in SetUp, after the skip checks, and released explicitly at
    // the end of TearDown.
    std::optional<SessionBusTurn> turn;
    fs::path dir;
    // A member, so it is listening before SetUp runs. Its constructor makes the application first.
    LoopbackHttpServer http;
    // Drives the service's and the HTTP client's timers: nothing timed happens until advance is
    // called.
    ManualScheduler scheduler;
    SimulatedRunningApplications applications;
    SimulatedMediaKeys keys;
    std::unique_ptr<MprisMediaPlayers> players;
    std::unique_ptr<QtNetworkHttpClient> httpClient;
    std::unique_ptr<QtArtworkLoader> artwork;
    std::unique_ptr<MediaMonitorService> service;
    std::vector<MediaPlaybackSnapshot> published;
    std::vector<QImage> images;
    // Only the snapshot of each sneak peek is kept; its image is ignored.
    std::vector<MediaPlaybackSnapshot> peeks;
};

// MPRIS lengths and positions are in microseconds, so 200'000'000 is the 200 s checked below, and
// half of it, 100'000'000, is where seek(0.5) lands.
TEST_F(MediaMonitorMpris, FollowsARealPlayerFromItsFirstTrackToItsQuit) {
    const QJsonArray tracks{
        QJsonObject{{"title", "First"},
                    {"artist", QJsonArray{"Ada", "Bo"}},
                    {"album", "Alb"},
                    {"length", 200'000'000},
                    {"artUrl", QString::fromStdString(http.url("/cover.png"))},
                    {"trackid", "/org/quillmere/track/0"}},
        QJsonObject{
            {"title", "Second"},
            {"artist", QJsonArray{"Cy"}},
            {"length", 180'000'000},
            {"artUrl", QUrl::fromLocalFile(QString::fromStdString((dir / "second.png").string())).toString()},
            {"trackid", "/org/quillmere/track/1"}},
    };
    // The service starts before the player appears, so the player is found by its arrival on the
    // bus, not by a listing at start.
    service->start();
    auto player = launch({"--name", "spotify", "--desktop-entry", "spotify", "--identity", "Spotify",
                          "--tracks", json(tracks)});

    ASSERT_TRUE(waitUntil([&] { return now().title == "First"; }));
    EXPECT_TRUE(now().isActive && now().isPlaying);
    EXPECT_EQ(now().artist, "Ada, Bo");
    EXPECT_EQ(now().album, "Alb");
    EXPECT_DOUBLE_EQ(now().durationSeconds, 200);
    EXPECT_EQ(now().sourceAppName, "Spotify");
    EXPECT_EQ(now().sourceBundleID, "com.spotify.client");
    // A plain player with no format information is expected to get this badge.
    EXPECT_EQ(now().audioQualityBadge, "STEREO");
    // Exactly one peek for the first track; the cover arriving later must not add another.
    EXPECT_EQ(peeks.size(), 1u);
    // The first publication carries the desktop entry's icon, before any download has finished.
    ASSERT_FALSE(images.front().isNull()) << "the icon from the desktop entry is the first cover";
    EXPECT_EQ(images.front().pixelColor(10, 10), kIconColor);

    // The cover comes from the loopback server, with its colours.
    ASSERT_TRUE(waitUntil([&] { return showsCover(kHttpCoverColor); }));
    EXPECT_NEAR(now().accentColor.red, 0.8, 0.02);
    EXPECT_NEAR(now().accentColor.green, 0.2, 0.02);
    EXPECT_NEAR(now().secondaryColor.blue, 0.2, 0.02);
    // One hit: later publications reuse the downloaded cover instead of fetching it again.
    EXPECT_EQ(http.hits("/cover.png"), 1);
    EXPECT_EQ(peeks.size(), 1u);

    // Between announcements the elapsed time moves on locally.
    const double elapsed = now().elapsedSeconds;
    // With the player at rate 1, one scheduler second adds exactly one second of elapsed time,
    // without any bus traffic.
    scheduler.advance(1.0);
    EXPECT_DOUBLE_EQ(now().elapsedSeconds, elapsed + 1.0);

    // Transport commands reach the player, and its announcements come back as snapshots.
    service->togglePlayPause();
    ASSERT_TRUE(player->waitForCall("PlayPause"));
    ASSERT_TRUE(waitUntil([&] { return !now().isPlaying; }));
    EXPECT_TRUE(now().isActive);
    service->togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return now().isPlaying; }));

    service->seek(0.5);
    // Counted after seek() returns, so only a publication caused by the player's Seeked answer can
    // make the count grow.
    const auto before = published.size(); // the seek's own publication included
    ASSERT_TRUE(player->waitForCall("SetPosition"));
    // SetPosition carries the current track id and the absolute target: 0.5 × 200 s = 100 s =
    // 100'000'000 µs.
    EXPECT_EQ(player->calls("SetPosition").front(), (QJsonArray{"/org/quillmere/track/0", 100'000'000}));
    ASSERT_TRUE(waitUntil([&] { return published.size() > before; })) << "the player's Seeked";
    // The upper bound leaves under a second for the time between the player's jump and its report.
    EXPECT_GE(now().elapsedSeconds, 100);
    EXPECT_LT(now().elapsedSeconds, 101);

    service->nextTrack();
    ASSERT_TRUE(player->waitForCall("Next"));
    ASSERT_TRUE(waitUntil([&] { return now().title == "Second"; }));
    EXPECT_EQ(now().artist, "Cy");
    // Moving to a different track makes the second peek.
    EXPECT_EQ(peeks.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return showsCover(kFileCoverColor); })) << "the file:// cover";
    EXPECT_NEAR(now().accentColor.blue, 0.8, 0.02);

    service->previousTrack();
    ASSERT_TRUE(player->waitForCall("Previous"));
    ASSERT_TRUE(waitUntil([&] { return now().title == "First"; }));
    // Every command so far went to the player over the bus; none fell back to the simulated media
    // keys.
    EXPECT_TRUE(keys.pressed.empty());

    player->quit();
    // Comparing with idle() checks every field, so nothing of the last track is left behind.
    ASSERT_TRUE(waitUntil([&] { return now() == MediaPlaybackSnapshot::idle(); }))
        << "a player that quits stopped";
    EXPECT_TRUE(service->artworkImage().isNull());
    EXPECT_EQ(service->followedPlayer(), "");
    service->togglePlayPause();
    // With no player to send it to, the toggle becomes a press of the play media key.
    EXPECT_EQ(keys.pressed, std::vector<MediaKey>{MediaKey::play}) << "with no player left, the media key";
}

// A playing player keeps the island. A newcomer that is paused does not take it, and one that
// starts playing does.
TEST_F(MediaMonitorMpris, ASecondPlayerIsFollowedOnceItPlays) {
    service->start();
    auto first = launch({"--name", "quillmere_a", "--identity", "Player A", "--tracks",
                         json({QJsonObject{{"title", "A1"}, {"length", 100'000'000}}})});
    ASSERT_TRUE(waitUntil([&] { return now().title == "A1" && now().isPlaying; }));
    EXPECT_EQ(now().sourceAppName, "Player A");
    // A player with no desktop entry shows the idle accent colour.
    EXPECT_EQ(now().accentColor, MediaPlaybackSnapshot::idle().accentColor) << "an unknown player's colours";

    auto second = launch({"--name", "quillmere_b", "--identity", "Player B", "--status", "Paused", "--tracks",
                          json({QJsonObject{{"title", "B1"}, {"length", 100'000'000}}})});
    // Waits on the player list rather than on the snapshot, because the snapshot is expected not
    // to change.
    ASSERT_TRUE(waitUntil([&] {
        return players->properties("org.mpris.MediaPlayer2.quillmere_b") != nullptr;
    })) << "the newcomer is known";
    EXPECT_EQ(now().title, "A1") << "a paused newcomer does not take over";

    second->command({{"cmd", "play"}});
    ASSERT_TRUE(waitUntil([&] { return now().title == "B1" && now().isPlaying; }));
    EXPECT_EQ(service->followedPlayer(), "org.mpris.MediaPlayer2.quillmere_b");
    EXPECT_EQ(now().sourceAppName, "Player B");

    first->quit();
    // The departure is checked the same way; the snapshot must stay on B1 throughout.
    ASSERT_TRUE(waitUntil([&] {
        return players->properties("org.mpris.MediaPlayer2.quillmere_a") == nullptr;
    })) << "its leaving is known";
    EXPECT_EQ(now().title, "B1") << "a player that is not followed leaves quietly";

    second->command({{"cmd", "pause"}});
    ASSERT_TRUE(waitUntil([&] { return now().title == "B1" && !now().isPlaying; }));
    // The toggle goes to the followed player, B, which answers by playing again.
    service->togglePlayPause();
    ASSERT_TRUE(second->waitForCall("PlayPause"));
    ASSERT_TRUE(waitUntil([&] { return now().isPlaying; }));
}

// The player reports Position with the wrong D-Bus type, omits mpris:length, and never signals
// Metadata changes, so the service has to read metadata on its own.
TEST_F(MediaMonitorMpris, KnownQuirksOfPlayersAreTolerated) {
    service->start();
    // Position typed `i`, no mpris:length, and Metadata never announced.
    auto player = launch({"--name", "quillmere_quirks", "--position-type", "i", "--quiet-metadata",
                          "--tracks", json({QJsonObject{{"title", "Q1"}}})});
    ASSERT_TRUE(waitUntil([&] { return now().title == "Q1"; }));
    // Without mpris:length the duration falls back to 200 s.
    EXPECT_DOUBLE_EQ(now().durationSeconds, 200);
    player->command({{"cmd", "pause"}});
    ASSERT_TRUE(waitUntil([&] { return !now().isPlaying; }));

    player->command({{"cmd", "seek"}, {"position", 30'000'000}});
    ASSERT_TRUE(waitUntil([&] { return now().elapsedSeconds == 30; }));

    // The track is changed without announcing it. The play command that follows announces only
    // PlaybackStatus, so Q2 can only be found by re-reading the properties.
    player->command({{"cmd", "change_silently"}, {"track", QJsonObject{{"title", "Q2"}}}});
    player->command({{"cmd", "play"}}); // announces PlaybackStatus only
    ASSERT_TRUE(waitUntil([&] { return now().title == "Q2" && now().isPlaying; }));
    // Although the new track was found only by a re-read, it still gets its own peek.
    EXPECT_EQ(peeks.back().title, "Q2");

    // Volume changes, again and again, are nothing the island shows: no publication, no
    // peek. The jump that follows them is the first thing published (once the new track's own
    // position reading is in).
    ASSERT_TRUE(roundTrip("org.mpris.MediaPlayer2.quillmere_quirks"));
    const auto peekCount = peeks.size();
    const auto before = published.size();
    // Three announcements that change nothing the island shows.
    for (int i = 0; i < 3; ++i) {
        player->command({{"cmd", "poke"}});
    }
    player->command({{"cmd", "seek"}, {"position", 60'000'000}});
    ASSERT_TRUE(waitUntil([&] { return now().elapsedSeconds >= 60; }));
    ASSERT_TRUE(roundTrip("org.mpris.MediaPlayer2.quillmere_quirks")) << "any re-read has come back by now";
    // Exactly one new publication, the jump to 60 s; none came from the three pokes or from the
    // re-reads they caused.
    EXPECT_EQ(published.size(), before + 1);
    EXPECT_EQ(peeks.size(), peekCount);
}

// The player that started playing last is followed, and another player's track changes or jumps do
// not take the island back.
TEST_F(MediaMonitorMpris, TwoPlayersPlayingAtOnceDoNotTakeTurns) {
    service->start();
    auto spotify = launch({"--name", "spotify", "--desktop-entry", "spotify", "--tracks",
                           json({QJsonObject{{"title", "Song"}, {"length", 200'000'000}},
                                 QJsonObject{{"title", "Song 2"}, {"length", 200'000'000}}})});
    ASSERT_TRUE(waitUntil([&] { return now().title == "Song"; }));
    auto browser = launch({"--name", "chromium.instance7", "--identity", "Chromium", "--tracks",
                           json({QJsonObject{{"title", "Video"}, {"length", 600'000'000}}})});
    // Both players are playing; the browser arrived second and takes over.
    ASSERT_TRUE(waitUntil([&] { return now().title == "Video"; })) << "it started playing last";
    // One peek per track shown: Song and Video.
    ASSERT_EQ(peeks.size(), 2u);

    // Spotify moves to its next track and jumps; the island stays with the video. The
    // browser's jump that follows is the proof that Spotify's announcements were handled.
    spotify->command({{"cmd", "next"}});
    spotify->command({{"cmd", "seek"}, {"position", 5'000'000}});
    // Spotify has carried out both commands before the browser is told to seek. Its announcements
    // were therefore sent before the browser's, and the bus delivers them first.
    ASSERT_TRUE(spotify->waitUntilDone("seek"));
    browser->command({{"cmd", "seek"}, {"position", 90'000'000}});
    ASSERT_TRUE(waitUntil([&] { return now().elapsedSeconds >= 90; }));
    ASSERT_TRUE(roundTrip("org.mpris.MediaPlayer2.spotify")) << "Spotify's re-reads have come back by now";
    EXPECT_EQ(now().title, "Video");
    // Song 2 was never published, not even briefly.
    EXPECT_TRUE(std::none_of(published.begin(), published.end(),
                             [](const MediaPlaybackSnapshot& s) { return s.title == "Song 2"; }));
    EXPECT_EQ(peeks.size(), 2u);

    browser->command({{"cmd", "pause"}});
    // When the followed player pauses, the other one that is still playing is followed.
    ASSERT_TRUE(waitUntil([&] { return now().title == "Song 2"; })) << "the one still playing takes over";
    EXPECT_TRUE(now().isPlaying);
    EXPECT_EQ(service->followedPlayer(), "org.mpris.MediaPlayer2.spotify");
}

// Both players exist before the service starts, so they are found by the listing at start. The
// paused one is not shown, even after the playing one stops.
TEST_F(MediaMonitorMpris, AtStartAPausedPlayerIsNoMediaUntilItPlays) {
    auto player = launch({"--name", "quillmere_paused", "--status", "Paused", "--tracks",
                          json({QJsonObject{{"title", "Yesterday"}}})});
    auto other = launch({"--name", "quillmere_other", "--status", "Stopped", "--tracks",
                         json({QJsonObject{{"title", "Other"}}})});
    service->start();
    other->command({{"cmd", "play"}});
    ASSERT_TRUE(waitUntil([&] { return now().title == "Other"; }));
    other->command({{"cmd", "stop"}});
    // Once the stopped player is no longer active, the paused Yesterday, which was known all
    // along, is not shown in its place.
    ASSERT_TRUE(waitUntil([&] { return !now().isActive; }));
    EXPECT_TRUE(std::none_of(published.begin(), published.end(),
                             [](const MediaPlaybackSnapshot& s) { return s.title == "Yesterday"; }));
    player->command({{"cmd", "play"}});
    ASSERT_TRUE(waitUntil([&] { return now().title == "Yesterday" && now().isPlaying; }));
}

TEST_F(MediaMonitorMpris, TheTimelineOfPlayersThatLackPartsOfIt) {
    service->start();
    // Double speed: the local clock runs at the player's rate.
    {
        // A rate of 2.0 makes the local clock advance two seconds of track per scheduler second.
        auto player = launch({"--name", "quillmere_fast", "--rate", "2.0", "--tracks",
                              json({QJsonObject{{"title", "Fast"}, {"length", 300'000'000}}})});
        ASSERT_TRUE(waitUntil([&] { return now().title == "Fast"; }));
        player->command({{"cmd", "pause"}});
        ASSERT_TRUE(waitUntil([&] { return !now().isPlaying; }));
        player->command({{"cmd", "seek"}, {"position", 20'000'000}});
        // Seeking while paused makes the reading exact: 20'000'000 µs is 20 s, with no playback
        // time added.
        ASSERT_TRUE(waitUntil([&] { return now().elapsedSeconds == 20; }));
        player->command({{"cmd", "play"}});
        ASSERT_TRUE(waitUntil([&] { return now().isPlaying; }));
        const double start = now().elapsedSeconds;
        scheduler.advance(1.0);
        // 1 scheduler second × rate 2.0 = 2 s of track.
        EXPECT_NEAR(now().elapsedSeconds, start + 2.0, 1e-9);
        player->quit();
        ASSERT_TRUE(waitUntil([&] { return !now().isActive; }));
    }
    // No Seeked: the jump is caught by reading Position every 2 s.
    {
        // The player sends no Seeked signal, so a jump can only be noticed by reading Position.
        auto player = launch({"--name", "quillmere_mute", "--no-seeked", "--tracks",
                              json({QJsonObject{{"title", "Mute"}, {"length", 300'000'000}}})});
        ASSERT_TRUE(waitUntil([&] { return now().title == "Mute"; }));
        player->command({{"cmd", "seek"}, {"position", 200'000'000}});
        ASSERT_TRUE(player->waitUntilDone("seek"));
        // Two scheduler seconds reach the next Position poll, which reads the 200 s position.
        scheduler.advance(2.0);
        ASSERT_TRUE(waitUntil([&] { return now().elapsedSeconds >= 200; })) << "read on the next poll";
        player->quit();
        ASSERT_TRUE(waitUntil([&] { return !now().isActive; }));
    }
    // No Position: a pause and a resume go on from the island's own clock.
    {
        // The player has no Position property, so elapsed time comes only from the service's own
        // clock.
        auto player = launch({"--name", "quillmere_browser", "--no-position", "--tracks",
                              json({QJsonObject{{"title", "Clip"}, {"length", 300'000'000}}})});
        ASSERT_TRUE(waitUntil([&] { return now().title == "Clip"; }));
        // 30 scheduler seconds at rate 1 make 30 s elapsed. Pausing and resuming keep exactly that
        // value, because no reading can replace it.
        scheduler.advance(30);
        player->command({{"cmd", "pause"}});
        ASSERT_TRUE(waitUntil([&] { return !now().isPlaying; }));
        EXPECT_DOUBLE_EQ(now().elapsedSeconds, 30);
        player->command({{"cmd", "play"}});
        ASSERT_TRUE(waitUntil([&] { return now().isPlaying; }));
        EXPECT_DOUBLE_EQ(now().elapsedSeconds, 30);
        player->quit();
        ASSERT_TRUE(waitUntil([&] { return !now().isActive; }));
    }
    // The length arrives a second late: the guessed duration gives way to it, and it is still
    // the same track.
    {
        // The length is announced one real second after the track appears. Until then the 200 s
        // default stands and the length is marked unknown.
        auto player = launch({"--name", "quillmere_late", "--late-length-ms", "1000", "--tracks",
                              json({QJsonObject{{"title", "Late"}, {"length", 321'000'000}}})});
        ASSERT_TRUE(waitUntil([&] { return now().title == "Late"; }));
        EXPECT_DOUBLE_EQ(now().durationSeconds, 200);
        EXPECT_FALSE(service->isTrackLengthKnown());
        const auto peekCount = peeks.size();
        ASSERT_TRUE(waitUntil([&] { return now().durationSeconds == 321; }));
        EXPECT_TRUE(service->isTrackLengthKnown());
        // The arriving length changes the duration but is not taken as a new track, so no extra
        // peek.
        EXPECT_EQ(peeks.size(), peekCount);
    }
}

TEST_F(MediaMonitorMpris, APlayerThatCannotSeekIsNotAskedTo) {
    service->start();
    auto player = launch({"--name", "quillmere_live", "--cannot-seek", "--tracks",
                          json({QJsonObject{{"title", "Live"}, {"length", 300'000'000}}})});
    ASSERT_TRUE(waitUntil([&] { return now().title == "Live"; }));
    // With CanSeek false, seeking is disabled while the other transport controls stay available.
    EXPECT_FALSE(service->capabilities().canSeek);
    EXPECT_TRUE(service->capabilities().canGoNext);
    const double elapsed = now().elapsedSeconds;
    service->seek(0.5);
    // The seek changes nothing locally, not even for an instant.
    EXPECT_EQ(now().elapsedSeconds, elapsed) << "the bar does not jump";
    service->togglePlayPause(); // calls reach the player in the order sent
    ASSERT_TRUE(player->waitForCall("PlayPause"));
    // The bus delivers calls from one sender in order, so a seek call sent before PlayPause would
    // already have arrived.
    EXPECT_TRUE(player->calls("SetPosition").empty());
    EXPECT_TRUE(player->calls("Seek").empty());
}

TEST_F(MediaMonitorMpris, MistypedHugeOrEmptyMetadataGetsTheDefaults) {
    service->start();
    // Each value is given its own D-Bus type. Title, length and art URL are wrongly typed, the
    // artist is a single string instead of a list, and the album is empty.
    const QJsonObject odd{
        {"metadata",
         QJsonObject{{"xesam:title", QJsonObject{{"$type", "i"}, {"value", 5}}},
                     {"xesam:artist", QJsonObject{{"$type", "s"}, {"value", "Solo"}}},
                     {"xesam:album", ""},
                     {"mpris:length", QJsonObject{{"$type", "s"}, {"value", "long"}}},
                     {"mpris:artUrl", QJsonObject{{"$type", "i"}, {"value", 3}}},
                     {"mpris:trackid", QJsonObject{{"$type", "s"}, {"value", "/org/quillmere/track/0"}}}}}};
    auto player = launch({"--name", "quillmere_odd", "--identity", "Odd Player", "--tracks", json({odd})});
    ASSERT_TRUE(waitUntil([&] { return now().isActive; }));
    // The title, typed as an integer, is dropped, and the player's Identity stands in for it.
    EXPECT_EQ(now().title, "Odd Player");
    // A lone string is taken as a one-artist list.
    EXPECT_EQ(now().artist, "Solo");
    EXPECT_EQ(now().album, "");
    EXPECT_DOUBLE_EQ(now().durationSeconds, 200);
    // With no desktop entry, the bundle ID is the bus name after the org.mpris.MediaPlayer2.
    // prefix.
    EXPECT_EQ(now().sourceBundleID, "quillmere_odd");
    service->seek(0.5);
    // A track id sent as a string instead of an object path is still used in SetPosition.
    ASSERT_TRUE(player->waitForCall("SetPosition")) << "a track id sent as a string still serves";
    EXPECT_EQ(player->calls("SetPosition").front(), (QJsonArray{"/org/quillmere/track/0", 100'000'000}));

    // One million characters; the title is cut to 1024.
    const QString huge(1'000'000, QChar('x'));
    player->command({{"cmd", "set_track"},
                     {"track", QJsonObject{{"title", huge}, {"artist", QJsonArray{"", ""}}, {"length", 1}}}});
    ASSERT_TRUE(waitUntil([&] { return now().title.size() == 1024; }));
    // An artist list of empty strings is replaced by the service's fixed placeholder.
    EXPECT_EQ(now().artist, "正在播放");
    EXPECT_DOUBLE_EQ(now().durationSeconds, 1);

    // An empty title and no artists bring back both defaults: the Identity as title and the 200 s
    // duration.
    player->command({{"cmd", "set_track"}, {"track", QJsonObject{{"title", ""}, {"artist", QJsonArray{}}}}});
    ASSERT_TRUE(waitUntil([&] { return now().title == "Odd Player" && now().durationSeconds == 200; }));
}

// A cover download still in flight when its player quits must not publish anything or set an image
// once it completes.
TEST_F(MediaMonitorMpris, APlayerThatVanishesMidDownloadLeavesNothingBehind) {
    http.routes["/slow.png"] = {.body = encoded(solidImage(64, 64, kHttpCoverColor)), .hold = true};
    service->start();
    auto player = launch(
        {"--name", "quillmere_slow", "--tracks",
         json({QJsonObject{{"title", "S"}, {"artUrl", QString::fromStdString(http.url("/slow.png"))}}})});
    ASSERT_TRUE(waitUntil([&] { return now().title == "S"; }));
    // The download has reached the server and is held there, so the quit below happens
    // mid-download.
    ASSERT_TRUE(waitUntil([&] { return http.hits("/slow.png") == 1; }));
    player->quit();
    ASSERT_TRUE(waitUntil([&] { return now() == MediaPlaybackSnapshot::idle(); }));
    const auto count = published.size();
    // Lets the held response go out only after the player's departure has been published.
    http.release("/slow.png");
    // The marker download completes after the released one has been read, so the checks below come
    // after the late cover had its chance to land.
    ASSERT_TRUE(downloadRoundTrip());
    EXPECT_EQ(published.size(), count);
    EXPECT_TRUE(service->artworkImage().isNull());
}

// The held download times out on the scheduler. The icon stays as the cover, and the response that
// arrives afterwards is ignored.
TEST_F(MediaMonitorMpris, ACoverThatNeverArrivesKeepsTheIconAfterTheTimeOut) {
    http.routes["/never.png"] = {.body = encoded(solidImage(64, 64, kHttpCoverColor)), .hold = true};
    service->start();
    auto player = launch(
        {"--name", "spotify", "--desktop-entry", "spotify", "--tracks",
         json({QJsonObject{{"title", "N"}, {"artUrl", QString::fromStdString(http.url("/never.png"))}}})});
    ASSERT_TRUE(waitUntil([&] { return now().title == "N"; }));
    ASSERT_TRUE(waitUntil([&] { return http.hits("/never.png") == 1; }));
    const auto count = published.size();
    // 5 scheduler seconds meet the 5 s limit given to the loader in SetUp. The same advance also
    // drives the elapsed-time ticker and the position poll.
    scheduler.advance(5); // the download's time limit (the ticker runs too)
    // The ticker and position publications show the advance has been processed before the cover is
    // checked.
    ASSERT_TRUE(waitUntil([&] { return published.size() > count + 20; })) << "ticks and the position";
    EXPECT_EQ(service->artworkImage().pixelColor(10, 10), kIconColor);
    // The accent is not derived from the red cover, which never arrived.
    EXPECT_EQ(now().accentColor, (IslandRGBColor{0.11, 0.84, 0.38}));
    http.release("/never.png");
    // Makes sure the released response has been read before the final check.
    ASSERT_TRUE(downloadRoundTrip());
    EXPECT_EQ(service->artworkImage().pixelColor(10, 10), kIconColor)
        << "an abandoned download stays abandoned";
}

// A player registered under the name playerctld is never followed or listed, and its signals do
// not move the island.
TEST_F(MediaMonitorMpris, ThePlayerctldProxyIsNotAPlayer) {
    service->start();
    auto proxy = launch({"--name", "playerctld", "--tracks", json({QJsonObject{{"title", "Proxy"}}})});
    // A real player that comes after it: once it shows, the proxy's arrival has been seen too.
    auto real = launch({"--name", "quillmere_real", "--tracks", json({QJsonObject{{"title", "Real"}}})});
    ASSERT_TRUE(waitUntil([&] { return now().title == "Real"; }));
    EXPECT_TRUE(std::none_of(published.begin(), published.end(),
                             [](const MediaPlaybackSnapshot& s) { return s.title == "Proxy"; }));
    // It is not even kept among the known players.
    EXPECT_EQ(players->properties("org.mpris.MediaPlayer2.playerctld"), nullptr);
    proxy->command({{"cmd", "next"}});
    // The proxy's track change has reached us by the time this answer has, and the followed player
    // has not changed.
    ASSERT_TRUE(busRoundTrip(QStringLiteral("org.mpris.MediaPlayer2.playerctld")));
    EXPECT_EQ(service->followedPlayer(), "org.mpris.MediaPlayer2.quillmere_real");
}

// A player already on the bus when the service starts is found. After stop(), its announcements
// are no longer followed.
TEST_F(MediaMonitorMpris, PlayersPresentBeforeStartAreFound) {
    auto player = launch({"--name", "quillmere_early", "--tracks", json({QJsonObject{{"title", "Early"}}})});
    service->start();
    ASSERT_TRUE(waitUntil([&] { return now().title == "Early"; }));
    service->stop();
    player->command({{"cmd", "next"}});
    ASSERT_TRUE(player->waitUntilDone("next"));
    ASSERT_TRUE(busRoundTrip(QStringLiteral("org.mpris.MediaPlayer2.quillmere_early")));
    // The published snapshot still shows the old title, because nothing was handled after stop.
    EXPECT_EQ(now().title, "Early") << "stopped: nothing followed";
}

// MARK: - mpv

const QColor kEmbeddedCoverColor(40, 200, 160);
// The mpv-mpris plugin, loaded into mpv as a script; without it the mpv test is skipped.
constexpr const char* kMpvMprisPlugin = "/usr/lib/mpv-mpris/mpris.so";

// 20 s of a quiet tone, 8 kHz mono, as a WAV file.
QByteArray toneWav() {
    // 8000 samples a second × 20 s = 160,000 samples of 16 bits, 320,000 bytes of PCM.
    constexpr int rate = 8000;
    constexpr int samples = rate * 20;
    QByteArray pcm;
    for (int i = 0; i < samples; ++i) {
        // A 440 Hz sine at amplitude 2000 out of 32767.
        const auto value = static_cast<qint16>(2000 * std::sin(2 * M_PI * 440 * i / rate));
        // Each sample is stored low byte first, as WAV requires.
        pcm.append(static_cast<char>(value & 0xFF)).append(static_cast<char>((value >> 8) & 0xFF));
    }
    // Writes the low `bytes` bytes of v in little-endian order; for example, le(16, 4) gives 10 00
    // 00 00.
    const auto le = [](quint32 v, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i) {
            out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
        return out;
    };
    // The standard 44-byte header: RIFF size is 36 + data size; a 16-byte fmt chunk with format 1
    // (PCM), 1 channel, 8000 Hz, 16,000 bytes a second, 2-byte frames and 16 bits; then the data
    // chunk.
    return "RIFF" + le(static_cast<quint32>(36 + pcm.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
           le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" +
           le(static_cast<quint32>(pcm.size()), 4) + pcm;
}

// The Vorbis comment that carries a cover: a FLAC picture block (front cover), in base64.
QByteArray pictureComment(const QByteArray& png) {
    // Writes v as four bytes, most significant first, as FLAC picture blocks require.
    const auto be = [](quint32 v) {
        QByteArray out;
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.append(static_cast<char>((v >> shift) & 0xFF));
        }
        return out;
    };
    // Fields in order: picture type 3 (front cover), MIME length 9 and "image/png", an empty
    // description, 96×96 pixels, 24-bit depth, 0 indexed colours, then the data length and the PNG
    // itself.
    const QByteArray block = be(3) + be(9) + "image/png" + be(0) + be(96) + be(96) + be(24) + be(0) +
                             be(static_cast<quint32>(png.size())) + png;
    return "METADATA_BLOCK_PICTURE=" + block.toBase64();
}

// True only when the program ends within 30 s, normally, with exit code 0. On a timeout it is
// killed and waited for, so it does not outlive the test.
bool runToEnd(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(30000);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A real player, mpv with the MPRIS plugin, playing a tagged Ogg file with its cover embedded. The
// service must show its tags, length and embedded cover, and follow pause, a seek and a quit
// through MPRIS.
TEST_F(MediaMonitorMpris, MpvShowsTheTitleCoverAndLengthOfATaggedFileAndFollowsPauseSeekAndQuit) {
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    const QString oggenc = QStandardPaths::findExecutable(QStringLiteral("oggenc"));
    QUILLMERE_REQUIRE_PEER(!mpv.isEmpty() && !oggenc.isEmpty() && fs::exists(kMpvMprisPlugin),
                           "mpv, mpv-mpris or vorbis-tools is not installed; scripts/deps installs them");
    // A tagged Ogg Vorbis file with its cover inside, where people keep music.
    const fs::path album = dir / "My Music" / "[2024] Loopback";
    fs::create_directories(album);
    const QString wav = QString::fromStdString((dir / "tone.wav").string());
    const QString ogg = QString::fromStdString((album / "glass tide.ogg").string());
    {
        QFile out(wav);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(toneWav());
    }
    // oggenc -t, -a and -l set the title, artist and album; -c adds the picture block as a raw
    // comment; -Q keeps it quiet.
    ASSERT_TRUE(runToEnd(
        oggenc, {"-Q", "-t", "Glass Tide", "-a", "The Testers", "-l", "Loopback", "-c",
                 QString::fromLatin1(pictureComment(encoded(solidImage(96, 96, kEmbeddedCoverColor)))), "-o",
                 ogg, wav}))
        << "oggenc could not make the file";

    service->start();
    QProcess player;
    player.setProgram(mpv);
    // No config, no video, a null audio output so no sound device is needed, and --idle=no so mpv
    // exits on its own when the file ends.
    player.setArguments({"--no-config", "--no-video", "--ao=null", "--idle=no", "--no-terminal",
                         QStringLiteral("--script=") + kMpvMprisPlugin, ogg});
    player.start();
    ASSERT_TRUE(player.waitForStarted(10000));
    // Kills mpv however the test ends, including after a failed ASSERT.
    const auto stopPlayer = qScopeGuard([&] {
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(5000);
        }
    });

    // Given 20 s instead of the default 10, for mpv's start and the plugin's registration.
    ASSERT_TRUE(waitUntil([&] { return now().title == "Glass Tide"; }, 20000)) << "mpv's track";
    EXPECT_EQ(now().artist, "The Testers");
    EXPECT_EQ(now().album, "Loopback");
    EXPECT_TRUE(now().isPlaying);
    // The 20 s tone, within 0.1 s of encoder padding.
    EXPECT_NEAR(now().durationSeconds, 20, 0.1);
    EXPECT_TRUE(service->isTrackLengthKnown());
    ASSERT_TRUE(waitUntil([&] { return showsCover(kEmbeddedCoverColor); })) << "the cover inside the file";

    service->togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return !now().isPlaying; })) << "paused";
    EXPECT_TRUE(now().isActive);

    // Half of the 20 s track is 10 s. mpv is paused, so it must stay paused after the jump.
    service->seek(0.5);
    ASSERT_TRUE(waitUntil([&] { return std::abs(now().elapsedSeconds - 10) < 0.5 && !now().isPlaying; }));

    // mpv quits through its own MPRIS method, as a desktop's "quit" does.
    QDBusMessage quit = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.mpv"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
    // Sent without waiting for a reply, since mpv may exit before answering.
    QDBusConnection::sessionBus().send(quit);
    ASSERT_TRUE(waitUntil([&] { return now() == MediaPlaybackSnapshot::idle(); }, 20000)) << "mpv quit";
    // The process ends after the quit.
    EXPECT_TRUE(player.waitForFinished(10000));
}

// MARK: - Cover loading

class QtArtworkLoaderTest : public ::testing::Test {
protected:
    // Only the application, a temporary directory, the loopback server and an HTTP client on the
    // manual scheduler; each test builds its own loader.
    void SetUp() override {
        ASSERT_TRUE(ensureGuiApplication());
        std::string pattern = (fs::temp_directory_path() / "quillmere-artwork-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ASSERT_TRUE(http.listening());
        httpClient = std::make_unique<QtNetworkHttpClient>(scheduler);
    }
    void TearDown() override {
        httpClient.reset();
        if (!dir.empty()) {
            fs::remove_all(dir);
        }
    }
    std::string fileURL(const fs::path& path) const {
        return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString();
    }

    fs::path dir;
    LoopbackHttpServer http;
    ManualScheduler scheduler;
    std::unique_ptr<QtNetworkHttpClient> httpClient;
};

// One loader with a 1 MiB cap tries each URL in turn. An image must always come with its colours,
// and a failure with neither.
TEST_F(QtArtworkLoaderTest, CoversComeFromFilesAndTheWebWithinTheirLimits) {
    const QByteArray png = encoded(solidImage(64, 64, kHttpCoverColor));
    http.routes["/ok.png"] = {.body = png};
    // Without Content-Length the body ends at connection close, so the loader has to read until
    // EOF.
    http.routes["/unsized.png"] = {.body = png, .sendLength = false};
    http.routes["/moved"] = {.status = 302, .extraHeaders = "Location: /ok.png\r\n"};
    // 1200 × 1024 = 1,228,800 bytes, above the 1,048,576-byte cap.
    http.routes["/huge"] = {.body = QByteArray(1200 * 1024, 'x')};
    // The same oversize body without a length, so the cap can only be hit while reading.
    http.routes["/huge-unsized"] = {.body = QByteArray(1200 * 1024, 'x'), .sendLength = false};
    http.routes["/text"] = {.body = "<html>no cover here</html>"};
    http.routes["/error.png"] = {.status = 500, .body = png};
    // A 3000×2000 file under the cap's worth of JPEG bytes; it comes back scaled to 512×341.
    ASSERT_TRUE(solidImage(3000, 2000, kFileCoverColor)
                    .save(QString::fromStdString((dir / "big.jpg").string()), "JPEG"));
    std::ofstream(dir / "broken.png") << "PNG? no.";
    std::ofstream(dir / "large.bin") << std::string(1200 * 1024, 'x');
    // Players that do not percent-encode their file URLs send names like these as they are.
    fs::create_directories(dir / "My Music" / "[2001] Album");
    const fs::path raw = dir / "My Music" / "[2001] Album" / "cover #1.png";
    std::ofstream(raw, std::ios::binary) << png.toStdString();
    std::ofstream(dir / "100% cover.png", std::ios::binary) << png.toStdString();
    const std::string dataURL = "data:image/png;base64," + png.toBase64().toStdString();
    const std::string hugeDataURL =
        "data:image/png;base64," + QByteArray(1200 * 1024, 'x').toBase64().toStdString();
    // A directory named like an image, to be refused as a file.
    fs::create_directories(dir / "folder.png");
    // Takes a free port and closes it, so connections to that port are refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/x.png";
    closed.close();

    struct Case {
        std::string name, url;
        bool image;
    };
    const Case cases[] = {
        {"http", http.url("/ok.png"), true},
        {"http without a length", http.url("/unsized.png"), true},
        {"a redirect", http.url("/moved"), true},
        {"a body past the cap", http.url("/huge"), false},
        {"a body past the cap, unannounced", http.url("/huge-unsized"), false},
        {"not an image", http.url("/text"), false},
        {"a server error", http.url("/error.png"), false},
        {"unknown path", http.url("/missing.png"), false},
        {"unreachable", unreachable, false},
        {"a large file", fileURL(dir / "big.jpg"), true},
        {"a directory", fileURL(dir / "folder.png"), false},
        {"a missing file", fileURL(dir / "none.png"), false},
        {"a file past the cap", fileURL(dir / "large.bin"), false},
        {"a broken file", fileURL(dir / "broken.png"), false},
        {"raw spaces, brackets and a hash in a file URL", "file://" + raw.string(), true},
        {"a raw percent sign in a file URL", "file://" + (dir / "100% cover.png").string(), true},
        {"a file URL through localhost", "file://localhost" + raw.string(), true},
        {"a data: URL", dataURL, true},
        {"a data: URL past the cap", hugeDataURL, false},
        {"a data: URL that is not base64", "data:image/png;base64,@@@@", false},
        {"a data: URL without a comma", "data:image/png;base64", false},
        {"a device", "file:///dev/zero", false},
        {"another scheme", "ftp://127.0.0.1/x.png", false},
        {"no URL at all", "not a url", false},
        {"nothing", "", false},
    };
    // The cap is 1024 × 1024 = 1,048,576 bytes, equal to the fixture's cap in the service tests.
    QtArtworkLoader loader(*httpClient, {.maxBytes = 1024 * 1024, .timeoutSeconds = 5});
    for (const auto& c : cases) {
        std::optional<LoadedArtwork> result;
        // The handle stays alive until the wait below ends, so each load is allowed to answer.
        TaskHandle handle = loader.load(c.url, [&](LoadedArtwork artwork) { result = std::move(artwork); });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); })) << c.name;
        EXPECT_EQ(!result->image.isNull(), c.image) << c.name;
        EXPECT_EQ(result->colors.has_value(), c.image) << c.name;
        if (c.name == "a large file") {
            // The longer side becomes 512 and the other keeps the ratio: 2000 × 512 / 3000 =
            // 341.3, so 341.
            EXPECT_EQ(result->image.size(), QSize(512, 341)) << "kept small";
            EXPECT_NEAR(result->colors->primary.blue, 0.8, 0.02);
        }
    }
}

// The loader gives up after 5 scheduler seconds. A load whose handle was cancelled or dropped
// never calls back, even when its data arrives.
TEST_F(QtArtworkLoaderTest, ASlowServerTimesOutAndACancelledLoadNeverAnswers) {
    http.routes["/slow.png"] = {.body = encoded(solidImage(8, 8, Qt::red)), .hold = true};
    QtArtworkLoader loader(*httpClient, {.timeoutSeconds = 5});
    std::optional<LoadedArtwork> result;
    TaskHandle slow =
        loader.load(http.url("/slow.png"), [&](LoadedArtwork artwork) { result = std::move(artwork); });
    ASSERT_TRUE(waitUntil([&] { return http.hits("/slow.png") == 1; }));
    // 4.9 s is still inside the 5 s limit; the next 0.1 s reaches it.
    scheduler.advance(4.9);
    EXPECT_FALSE(result.has_value());
    scheduler.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // A timeout answers with a null image rather than no answer.
    EXPECT_TRUE(result->image.isNull());

    int answers = 0;
    TaskHandle cancelled = loader.load(http.url("/slow.png"), [&](LoadedArtwork) { ++answers; });
    ASSERT_TRUE(waitUntil([&] { return http.hits("/slow.png") == 2; }));
    // Cancelled while the request is held at the server, before any byte of the answer arrives.
    cancelled.cancel();
    http.release("/slow.png");
    std::ofstream(dir / "a.png", std::ios::binary) << encoded(solidImage(8, 8, Qt::red)).toStdString();
    {
        // The handle is destroyed at the closing brace, so this load is dropped before it can
        // complete.
        TaskHandle dropped = loader.load(fileURL(dir / "a.png"), [&](LoadedArtwork) { ++answers; });
    }
    // Loads of both kinds made afterwards answer: by then the abandoned ones had their chance.
    http.routes["/ok.png"] = {.body = encoded(solidImage(8, 8, Qt::red))};
    int later = 0;
    TaskHandle web = loader.load(http.url("/ok.png"), [&](LoadedArtwork) { ++later; });
    TaskHandle file = loader.load(fileURL(dir / "a.png"), [&](LoadedArtwork) { ++later; });
    ASSERT_TRUE(waitUntil([&] { return later == 2; }));
    // Neither the cancelled nor the dropped load called back.
    EXPECT_EQ(answers, 0);
}

} // namespace

// A hostile or broken player may flood the bus; what it costs the island must not grow with it.
TEST_F(MediaMonitorMpris, FloodsCostOneReadAtATimeAndOneAnnouncementPerPass) {
    // Counts announcements per player, straight from the players' listener, without the service in
    // between.
    std::map<std::string, int> seeked, changed;
    MediaPlayers::Listener listener;
    listener.seeked = [&](const std::string& p) { ++seeked[p]; };
    listener.changed = [&](const std::string& p) { ++changed[p]; };
    // The players are started directly; the service is never started in this test.
    players->start(listener);
    const std::string name = "org.mpris.MediaPlayer2.quillmere_flood";
    auto player = launch({"--name", "quillmere_flood", "--tracks", R"([{"title": "F"}])"});
    ASSERT_TRUE(waitUntil([&] { return players->properties(name) != nullptr; }));
    // Makes sure every signal the player sent before is queued, then handled by our side, before
    // the counts are read.
    const auto settle = [&] {
        // A blocking call: every signal the player sent before its answer is queued by then.
        const QDBusMessage answer = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QString::fromStdString(name), "/org/mpris/MediaPlayer2",
                                           "org.freedesktop.DBus.Peer", "Ping"),
            QDBus::Block);
        // The Ping also proves the player is still answering.
        ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(roundTrip(name));
    };

    // blockUntilDone does not run the event loop, so all 3000 Seeked signals pile up before any is
    // handled.
    player->command({{"cmd", "flood"}, {"signal", "seeked"}, {"count", 3000}});
    ASSERT_TRUE(player->blockUntilDone("flood"));
    settle();
    // The 3000 queued jumps are handled as a single announcement.
    EXPECT_EQ(seeked[name], 1) << "3000 jumps waiting at once are one announcement";
    // The position kept is from the last jump sent.
    EXPECT_EQ(players->properties(name)->position, MediaValue{std::int64_t{3'000'000'000}})
        << "and it tells the last";

    player->command({{"cmd", "stall"}});
    // Two thousand status changes arrive while the player is stalled, yet only one property read
    // is sent at a time.
    player->command({{"cmd", "flood"}, {"signal", "status"}, {"count", 2000}});
    ASSERT_TRUE(player->blockUntilDone("flood"));
    settle();
    ASSERT_TRUE(player->waitForCall("GetAll"));
    ASSERT_TRUE(roundTrip(name));
    // A single GetAll reached the player, however many changes were announced.
    EXPECT_EQ(player->calls("GetAll").size(), 1u) << "one read on its way at a time, however many changes";
    EXPECT_EQ(players->properties(name)->playbackStatus, MediaValue{std::string("Playing")})
        << "what the announcements said holds meanwhile";
    players->stop();
}

// Only two players may be followed at once, and of each track only the metadata keys the island
// reads are kept, with long strings cut.
TEST_F(MediaMonitorMpris, OnlyTheMetadataShownIsKeptCappedAndForSoManyPlayers) {
    MprisMediaPlayers::Options options;
    options.applicationDirs = std::vector<fs::path>{dir / "applications"};
    options.iconTheme = "";
    // With two at most, a third player waits until one of the two leaves.
    options.maxPlayers = 2;
    MprisMediaPlayers few(QDBusConnection::sessionBus(), options);
    std::vector<std::string> appeared;
    MediaPlayers::Listener listener;
    listener.appeared = [&](const std::string& p) { appeared.push_back(p); };
    few.start(listener);

    // 5000 é's, 10,000 bytes in UTF-8.
    const QString accents = QString(5000, QChar(0x00E9)); // two bytes each in UTF-8
    // A comment and a lyricist of one million characters each; neither key is read by the island.
    const QJsonObject heavy{{"metadata", QJsonObject{{"xesam:title", accents},
                                                     {"xesam:comment", QString(1'000'000, QChar('c'))},
                                                     {"xesam:lyricist", QString(1'000'000, QChar('l'))}}}};
    auto first = launch({"--name", "quillmere_heavy1", "--tracks", R"([{"title": "H"}])"});
    ASSERT_TRUE(waitUntil([&] { return appeared.size() == 1; }));
    // Through its input: a command line could not carry it.
    first->command({{"cmd", "set_track"}, {"track", heavy}});
    const auto* properties = few.properties(appeared.front());
    ASSERT_NE(properties, nullptr);
    // The heavy metadata has no mpris:trackid, so the key disappearing marks that the heavy track
    // has replaced the first one.
    ASSERT_TRUE(waitUntil([&] { return properties->metadata.count("mpris:trackid") == 0; }))
        << "the heavy track never arrived";
    std::vector<std::string> kept;
    for (const auto& [key, value] : properties->metadata) {
        kept.push_back(key);
    }
    EXPECT_EQ(kept, std::vector<std::string>{"xesam:title"}) << "keys the island does not read are dropped";
    const auto title = std::get<std::string>(properties->metadata.at("xesam:title"));
    // The title is kept as 2048 é's, 4096 bytes, and the cut falls between the two bytes of no
    // character.
    EXPECT_EQ(title, QString(2048, QChar(0x00E9)).toStdString()) << "cut at a character, not inside one";

    auto second = launch({"--name", "quillmere_heavy2"});
    auto third = launch({"--name", "quillmere_heavy3"});
    // Only the second player is admitted, filling the two places.
    ASSERT_TRUE(waitUntil([&] { return appeared.size() == 2; }));
    // The third's arrival, and whatever the players do about it, has been seen by the time this
    // answers.
    ASSERT_TRUE(busRoundTrip("org.mpris.MediaPlayer2.quillmere_heavy3"));
    // Gives pending events more time to run before the count.
    ASSERT_TRUE(downloadRoundTrip());
    EXPECT_EQ(few.players().size(), 2u) << "no more players followed than allowed";
    first->quit();
    // The first player leaving frees a place, and the waiting player appears then.
    ASSERT_TRUE(waitUntil([&] { return appeared.size() == 3; }))
        << "a left-out player is followed once room is made";
    EXPECT_EQ(few.players().size(), 2u);
}
