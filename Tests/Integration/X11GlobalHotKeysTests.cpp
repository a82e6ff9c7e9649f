// The global shortcuts against a private Xvfb: xdotool presses the keys through XTEST as a
// keyboard would, and the test's own X connection plays the other client that holds a key.

#include "MediaIntegrationSupport.hpp"
#include "ProcessSupport.hpp"
#include "Quillmere/Platform/Linux/X11GlobalHotKeys.hpp"
#include "X11TestSupport.hpp"

#include <QThread>
#include <filesystem>
#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kAltShift = XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT;

// Each key under its own id, and how xdotool names it on a US keyboard.
struct Key {
    PhysicalKey key;
    std::uint32_t id;
    const char* name;
};
constexpr Key kKeys[] = {
    {PhysicalKey::i, 11, "i"},
    {PhysicalKey::space, 12, "space"},
    {PhysicalKey::m, 13, "m"},
    {PhysicalKey::t, 14, "t"},
};

class X11GlobalHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("Xvfb", "xdotool");
        ASSERT_TRUE(ensureGuiApplication());
        std::string pattern = (fs::temp_directory_path() / "quillmere-hotkeys-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        server.emplace("1024x768x24");
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
        other.emplace(server->display());
        ASSERT_TRUE(other->connected());
        keys.emplace(server->display());
        ASSERT_TRUE(keys->installHandler([this](std::uint32_t id) {
            pressed.push_back(id);
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        }));
    }

    void TearDown() override {
        keys.reset();
        other.reset();
        server.reset();
        if (!dir.empty()) {
            fs::remove_all(dir);
        }
    }

    // Runs an X tool on the private server, with no session bus to find.
    void run(std::vector<std::string> argv) {
        const auto result = runProcess(
            argv, {{"DISPLAY", server->display()},
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-session-bus").string()}});
        ASSERT_TRUE(result.has_value()) << argv[0];
        ASSERT_EQ(result->exitStatus, 0) << result->err;
    }

    // Presses Alt+Shift+each named key, in order, and returns the ids that arrive, once
    // `count` have (the last press proves the earlier ones had their chance).
    std::vector<std::uint32_t> press(const std::vector<std::string>& names, std::size_t count) {
        pressed.clear();
        std::vector<std::string> argv = {"xdotool", "key"};
        for (const auto& name : names) {
            argv.push_back("alt+shift+" + name);
        }
        run(argv);
        EXPECT_TRUE(waitUntil([&] { return pressed.size() >= count; })) << pressed.size();
        return pressed;
    }

    std::vector<std::uint64_t> registerAll() {
        std::vector<std::uint64_t> references;
        for (const auto& key : kKeys) {
            const auto reference = keys->registerKey(key.key, key.id);
            EXPECT_TRUE(reference.has_value()) << key.name;
            references.push_back(reference.value_or(0));
        }
        return references;
    }

    // Whether the other client could grab Alt+Shift+key with these extra modifiers.
    bool otherGrabs(PhysicalKey key, std::uint16_t extra = 0) {
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(
            other->get(), xcb_grab_key_checked(
                              other->get(), 0, other->root(), static_cast<std::uint16_t>(kAltShift | extra),
                              X11GlobalHotKeys::keycodeFor(key), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        return !error;
    }

    std::uint16_t modifierState() {
        const XcbReply<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(other->get(), xcb_query_pointer(other->get(), other->root()), nullptr));
        return reply ? reply->mask : 0;
    }

    fs::path dir;
    std::optional<PrivateXServer> server;
    std::optional<X11TestConnection> other;
    std::optional<X11GlobalHotKeys> keys;
    std::vector<std::uint32_t> pressed;
    bool onMainThread = true;
};

TEST_F(X11GlobalHotKeysTest, EveryKeyArrivesWithItsIdAlsoWithNumLockOrCapsLockOn) {
    registerAll();
    const std::vector<std::string> all = {"i", "space", "m", "t"};
    const std::vector<std::uint32_t> ids = {11, 12, 13, 14};
    EXPECT_EQ(press(all, 4), ids);

    // Each lock is switched on by its key and off again by the next press of it.
    const std::pair<const char*, std::uint16_t> locks[] = {{"Num_Lock", XCB_MOD_MASK_2},
                                                           {"Caps_Lock", XCB_MOD_MASK_LOCK}};
    for (const auto& [lock, mask] : locks) {
        SCOPED_TRACE(lock);
        run({"xdotool", "key", lock});
        ASSERT_EQ(modifierState() & mask, mask) << "the lock is on";
        EXPECT_EQ(press(all, 4), ids);
        run({"xdotool", "key", lock});
    }
    // Both at once.
    run({"xdotool", "key", "Num_Lock", "Caps_Lock"});
    EXPECT_EQ(press({"t"}, 1), std::vector<std::uint32_t>{14});
    EXPECT_TRUE(onMainThread);

    // Without Shift, or with Control besides, it is another shortcut.
    pressed.clear();
    run({"xdotool", "key", "alt+t", "ctrl+alt+shift+t", "alt+shift+i"});
    ASSERT_TRUE(waitUntil([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, std::vector<std::uint32_t>{11});
}

TEST_F(X11GlobalHotKeysTest, AHeldShortcutActsOnceWhileQuickPressesEachAct) {
    QUILLMERE_REQUIRE_PROGRAMS("xset");
    registerAll();
    // The server repeats a held key after 100 ms, 40 times a second, so each hold below
    // repeats a dozen times.
    run({"xset", "r", "rate", "100", "40"});
    pressed.clear();
    run({"xdotool", "keydown", "alt+shift+i", "sleep", "0.4", "keyup", "alt+shift+i", "keydown",
         "alt+shift+space", "sleep", "0.4", "keyup", "alt+shift+space", "key", "alt+shift+i", "alt+shift+i",
         "alt+shift+t"});
    // The last press proves that the repeats before it had their chance.
    ASSERT_TRUE(waitUntil([&] { return !pressed.empty() && pressed.back() == 14; })) << pressed.size();
    EXPECT_EQ(pressed, (std::vector<std::uint32_t>{11, 12, 11, 11, 14}));
}

TEST_F(X11GlobalHotKeysTest, KeyAnotherClientHoldsIsRefusedWithoutLeavingHalfAGrabAndTheOthersWork) {
    // The other client holds only the NumLock variant of Alt+Shift+M.
    ASSERT_TRUE(otherGrabs(PhysicalKey::m, XCB_MOD_MASK_2));
    for (const auto& key : kKeys) {
        const auto reference = keys->registerKey(key.key, key.id);
        EXPECT_EQ(reference.has_value(), key.key != PhysicalKey::m) << key.name;
    }
    // The variants that were free are free again, for anyone.
    EXPECT_TRUE(otherGrabs(PhysicalKey::m));
    EXPECT_TRUE(otherGrabs(PhysicalKey::m, XCB_MOD_MASK_LOCK));

    EXPECT_EQ(press({"i", "m", "space", "t"}, 3), (std::vector<std::uint32_t>{11, 12, 14}));
}

TEST_F(X11GlobalHotKeysTest, UnregisteredKeyNoLongerArrivesAndIsFreeForOthers) {
    const auto references = registerAll();
    keys->unregisterKey(references[3]);
    EXPECT_EQ(press({"t", "i"}, 1), std::vector<std::uint32_t>{11});
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK,
                                      XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
    for (const std::uint16_t extra : variants) {
        EXPECT_TRUE(otherGrabs(PhysicalKey::t, extra)) << extra;
    }
    EXPECT_FALSE(otherGrabs(PhysicalKey::i, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK)) << "still ours";

    // Registered again, as the service does after a settings change, once the other client
    // has let go.
    EXPECT_EQ(keys->registerKey(PhysicalKey::t, 24), std::nullopt);
    xcb_ungrab_key(other->get(), X11GlobalHotKeys::keycodeFor(PhysicalKey::t), other->root(),
                   XCB_MOD_MASK_ANY);
    other->sync();
    ASSERT_TRUE(keys->registerKey(PhysicalKey::t, 24).has_value());
    EXPECT_EQ(press({"t"}, 1), std::vector<std::uint32_t>{24});
}

TEST_F(X11GlobalHotKeysTest, KeysKeepTheirPlaceUnderAnotherLayout) {
    QUILLMERE_REQUIRE_PROGRAMS("setxkbmap");
    // French AZERTY: the key at the US M's place types a comma, and M sits where the US
    // semicolon is. Registered under that layout, the shortcut stays at the US M's place.
    run({"setxkbmap", "-display", server->display(), "fr"});
    const auto reference = keys->registerKey(PhysicalKey::m, 13);
    ASSERT_TRUE(reference.has_value());
    ASSERT_TRUE(keys->registerKey(PhysicalKey::t, 14).has_value());
    EXPECT_EQ(press({"comma"}, 1), std::vector<std::uint32_t>{13});
    EXPECT_EQ(press({"m", "t"}, 1), std::vector<std::uint32_t>{14}) << "the key printed M is another key";
}

TEST(X11GlobalHotKeysWithoutServer, OffersNoHandlerAndGrabsNothing) {
    ScopedEnvironmentVariable noDisplay("DISPLAY", std::nullopt);
    X11GlobalHotKeys keys;
    EXPECT_FALSE(keys.installHandler([](std::uint32_t) {}));
    EXPECT_EQ(keys.registerKey(PhysicalKey::t, 1), std::nullopt);
    keys.unregisterKey(1);
    keys.removeHandler();
}

} // namespace
