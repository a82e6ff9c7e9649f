/*
 * Drives the manager window as a user would and checks both the island store and what reaches
 * persistent storage. Each test builds a simulated platform, a store whose defaults go through a
 * write-counting wrapper, and a view over that store. It then finds widgets by object name and
 * clicks, slides or selects them, or sends them synthesized mouse, wheel, focus and drag events.
 * Persisted settings are reread from the platform's own defaults, and edits made straight to the
 * store check that the view follows the store, not a copy of its own.
 */
#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Linux/FileDefaultsStore.hpp"
#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"
#include "Quillmere/Views/Kit/FrameDriver.hpp"
#include "Quillmere/Views/ManagerWindowView.hpp"
#include "Quillmere/Views/ManagerWindowViewParts.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using manager::ContinuousSlider;
using manager::KeyCap;
using manager::StatusPill;
using Mode = IslandSurfaceMode;

// The platform's defaults store, counting every write that reaches it.
class CountingDefaults final : public DefaultsStore {
public:
    // Holds only a reference, so the wrapped store must outlive it; every setData call is counted,
    // whether or not the inner store accepts it.
    explicit CountingDefaults(DefaultsStore& inner) : inner_(inner) {}
    std::optional<std::string> data(std::string_view key) const override { return inner_.data(key); }
    bool setData(std::string_view key, std::string value) override {
        ++writes;
        return inner_.setData(key, std::move(value));
    }
    int writes = 0;

private:
    DefaultsStore& inner_;
};

// Members are built in declaration order, so the platform exists before the wrapper around its
// defaults, and destroyed in reverse, so the view goes before the store it reads.
class ManagerViewTest : public ::testing::Test {
public:
    SimulatedPlatform platform;
    CountingDefaults defaults{platform.defaults};
    std::unique_ptr<IslandStore> store;
    std::unique_ptr<ManagerWindowView> view;

    ManagerViewTest() { make(defaults); }

    // A fresh store and view on default settings.
    void make(DefaultsStore& backing) {
        // The view is released before the store because it was built on that store.
        view.reset();
        store.reset();
        // Default settings are written straight to the platform's store, past the counter, so only
        // writes made by the store and view are counted.
        saveSettings(platform.defaults, IslandSettings{});
        store = std::make_unique<IslandStore>(
            platform.platform(platform.scheduler, platform.audioOutput, backing));
        store->start();
        view = std::make_unique<ManagerWindowView>(*store);
        view->resize(880, 600);
    }

    template <typename T> T* find(const char* name) {
        T* child = view->findChild<T*>(QString::fromLatin1(name));
        // A missing name fails the test and reports that name; the pointer returned is then null.
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString text(const char* name) { return find<QLabel>(name)->text(); }
    // Reads what was persisted rather than the store's in-memory copy.
    IslandSettings stored() const { return loadSettings(platform.defaults); }
    // Applies an edit through the store itself, the way a change from outside the view would
    // arrive.
    void change(const std::function<void(IslandSettings&)>& edit) {
        IslandSettings settings = store->settings();
        edit(settings);
        store->setSettings(settings);
    }
    void settleFrames(double seconds) {
        // Steps one frame interval at a time so the frame driver sees every frame; 1.2 seconds
        // takes 1.2 / frameInterval steps, rounded up.
        for (double t = 0; t < seconds; t += FrameDriver::frameInterval) {
            platform.scheduler.advance(FrameDriver::frameInterval);
        }
    }
};

struct ToggleCase {
    const char* name;
    // Pointer to the bool member the toggle controls; the case name doubles as the toggle's object
    // name.
    bool IslandSettings::*field;
};
// Stringising the field name keeps the object name and the member pointer in step.
#define QUILLMERE_CASE(field)                                                                                \
    ToggleCase {                                                                                             \
#field, &IslandSettings::field                                                                       \
    }
const ToggleCase toggleCases[] = {
    QUILLMERE_CASE(isEnabled),
    QUILLMERE_CASE(showHardwareLensDetail),
    QUILLMERE_CASE(showIdleClock),
    QUILLMERE_CASE(ambientGlowEnabled),
    QUILLMERE_CASE(hoverToExpand),
    QUILLMERE_CASE(enableTrackpadGestures),
    QUILLMERE_CASE(hideInFullscreen),
    QUILLMERE_CASE(enableMediaModule),
    QUILLMERE_CASE(enableMediaSneakPeek),
    QUILLMERE_CASE(showLyricsInExpanded),
    QUILLMERE_CASE(enableAppLaunchHUD),
    QUILLMERE_CASE(enableAppSwitchHUD),
    QUILLMERE_CASE(enablePrivacyIndicators),
    QUILLMERE_CASE(enableAudioHUD),
    QUILLMERE_CASE(enableBrightnessHUD),
    QUILLMERE_CASE(enableBluetoothHUD),
    QUILLMERE_CASE(enableScreenUnlockHUD),
    QUILLMERE_CASE(showSystemNotifications),
    QUILLMERE_CASE(enableTimerModule),
    QUILLMERE_CASE(enableDropShelf),
    QUILLMERE_CASE(enableTelemetryModule),
    QUILLMERE_CASE(showTelemetryInCompact),
    QUILLMERE_CASE(enableClipboardWatcher),
    QUILLMERE_CASE(hotKeysEnabled),
    QUILLMERE_CASE(hideDockIconWhenClosed),
};
#undef QUILLMERE_CASE

TEST_F(ManagerViewTest, EveryToggleWritesItsSettingAndFollowsTheStore) {
    for (const ToggleCase& c : toggleCases) {
        SCOPED_TRACE(c.name);
        auto* toggle = find<QAbstractButton>(c.name);
        // The toggle must already show the store's value before it is clicked.
        const bool before = store->settings().*c.field;
        ASSERT_EQ(toggle->isChecked(), before);
        const int writes = defaults.writes;
        toggle->click();
        EXPECT_EQ(store->settings().*c.field, !before);
        EXPECT_EQ(stored().*c.field, !before) << "persisted at once";
        // Exactly one write per click: the setting is saved at once, not batched.
        EXPECT_EQ(defaults.writes, writes + 1);
        change([&](IslandSettings& s) { s.*c.field = before; });
        EXPECT_EQ(toggle->isChecked(), before) << "shows the store, not its own copy";
    }
    // The enable toggle's caption also follows the store and changes when isEnabled is turned off
    // from outside.
    EXPECT_EQ(find<QAbstractButton>("isEnabled")->text(), QStringLiteral("已开启"));
    change([](IslandSettings& s) { s.isEnabled = false; });
    EXPECT_EQ(find<QAbstractButton>("isEnabled")->text(), QStringLiteral("已关闭"));
}

TEST_F(ManagerViewTest, NamesTheProgramThatShowsNotificationsWhenItIsNotTheIsland) {
    EXPECT_EQ(text("notificationServerNote"), QStringLiteral("系统通知由灵动岛显示"));
    // After another notification server is reported, turning the setting off and back on makes the
    // note name that server.
    change([](IslandSettings& s) { s.showSystemNotifications = false; });
    platform.notifications.otherServer = "mako";
    change([](IslandSettings& s) { s.showSystemNotifications = true; });
    EXPECT_EQ(text("notificationServerNote"),
              QStringLiteral("系统通知当前由 mako 显示，它退出后灵动岛自动接管"));
}

struct SliderCase {
    const char* name;
    double position;
    std::function<double(const IslandSettings&)> read;
    double expected;
    const char* label;
};

TEST_F(ManagerViewTest, SlidersWriteEveryStepAndShowWhatTheStoreKept) {
    const auto scale = [](const IslandSettings& s) { return s.scaleFactor; };
    const auto vertical = [](const IslandSettings& s) { return s.verticalOffset; };
    const auto horizontal = [](const IslandSettings& s) { return s.horizontalOffset; };
    const auto metaball = [](const IslandSettings& s) { return s.metaballIntensity; };
    const auto hover = [](const IslandSettings& s) { return static_cast<double>(s.hoverDelayMs); };
    // Labels round halves away from zero: 1.245 is 124.5%, shown as 125%, and −240.5 is shown as
    // −241 pt. The hover delay is kept in whole milliseconds, so 280.5 stores 281 and 280.4 stores
    // 280.
    const SliderCase cases[] = {
        {"scaleFactor", 1.2, scale, 1.2, "120%"},
        {"scaleFactor", 1.245, scale, 1.245, "125%"}, // halves away from zero
        {"verticalOffset", 12.5, vertical, 12.5, "13 pt"},
        {"horizontalOffset", -240.5, horizontal, -240.5, "-241 pt"},
        {"metaballIntensity", 1.25, metaball, 1.25, "1.25x"},
        {"hoverDelayMs", 280.5, hover, 281, "281 ms"},
        {"hoverDelayMs", 280.4, hover, 280, "280 ms"},
        {"hoverDelayMs", 60, hover, 60, "60 ms"},
    };
    for (const SliderCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.position));
        auto* slider = find<ContinuousSlider>(c.name);
        // Each step writes both the store and persistent storage; the value label's object name is
        // the slider's name plus "Value".
        slider->setValueF(c.position);
        EXPECT_DOUBLE_EQ(c.read(store->settings()), c.expected);
        EXPECT_DOUBLE_EQ(c.read(stored()), c.expected);
        EXPECT_EQ(text((std::string(c.name) + "Value").c_str()), QString::fromUtf8(c.label));
    }

    // Values from elsewhere arrive clamped; the slider and its label show the kept value.
    change([](IslandSettings& s) {
        s.scaleFactor = 3;
        s.verticalOffset = -10;
        s.hoverDelayMs = 5000;
    });
    EXPECT_EQ(text("scaleFactorValue"), QStringLiteral("165%"));
    EXPECT_DOUBLE_EQ(find<ContinuousSlider>("scaleFactor")->valueF(), 1.65);
    EXPECT_EQ(text("verticalOffsetValue"), QStringLiteral("0 pt"));
    EXPECT_EQ(text("hoverDelayMsValue"), QStringLiteral("600 ms"));
    EXPECT_DOUBLE_EQ(find<ContinuousSlider>("hoverDelayMs")->valueF(), 600);
}

TEST_F(ManagerViewTest, PickersAndButtonsWriteTheirSettings) {
    // The combo rows map by index: 0 is pitchBlack for the theme, 2 is autoHide for idle
    // behaviour, 1 is minimalFlanks for the compact media style.
    find<QComboBox>("materialTheme")->setCurrentIndex(0);
    EXPECT_EQ(stored().materialTheme, MaterialTheme::pitchBlack);
    find<QComboBox>("idleBehavior")->setCurrentIndex(2);
    EXPECT_EQ(stored().idleBehavior, IdleBehavior::autoHide);
    find<QComboBox>("compactMediaStyle")->setCurrentIndex(1);
    EXPECT_EQ(stored().compactMediaStyle, CompactMediaStyle::minimalFlanks);
    // The theme combo follows a theme set from outside and shows its caption.
    change([](IslandSettings& s) { s.materialTheme = MaterialTheme::liquidGlass; });
    EXPECT_EQ(find<QComboBox>("materialTheme")->currentText(), QStringLiteral("macOS 液态玻璃"));

    auto* smooth = find<QAbstractButton>("macSmooth");
    EXPECT_EQ(smooth->text(), QStringLiteral("macOS 丝滑阻尼（0.32s）"));
    smooth->click();
    EXPECT_EQ(stored().motionPreset, MotionPreset::macSmooth);

    // The simulated screen's menu bar is 24 points: "36pt" lands at 30.
    struct ButtonCase {
        const char* name;
        double before;
        double verticalOffset;
        double horizontalOffset;
    };
    const ButtonCase buttons[] = {
        {"verticalOffsetBelowMenuBar", 3, 30, 240},
        {"verticalOffsetCentred", 50, 3, 240},
        {"verticalOffsetFlush", 50, 0, 240},
        {"centerHorizontally", 50, 50, 0},
    };
    // Each case starts from its own vertical offset and a horizontal offset of 240. The vertical
    // buttons leave the horizontal offset alone, while centring sets it to 0 and leaves the
    // vertical offset untouched.
    for (const ButtonCase& c : buttons) {
        SCOPED_TRACE(c.name);
        change([&](IslandSettings& s) {
            s.verticalOffset = c.before;
            s.horizontalOffset = 240;
        });
        find<QAbstractButton>(c.name)->click();
        EXPECT_DOUBLE_EQ(stored().verticalOffset, c.verticalOffset);
        EXPECT_DOUBLE_EQ(stored().horizontalOffset, c.horizontalOffset);
    }

    change([](IslandSettings& s) {
        s.isEnabled = false;
        s.scaleFactor = 1.4;
        s.enableDropShelf = false;
    });
    // The whole stored record must then equal the defaults, scale and drop shelf included, except
    // isEnabled, which stays false.
    find<QAbstractButton>("resetPositionAndAppearanceDefaults")->click();
    IslandSettings expected;
    expected.isEnabled = false;
    EXPECT_EQ(stored(), expected) << "reset keeps the island off";
}

TEST_F(ManagerViewTest, TheChosenMountSegmentStandsOutInLightAndDarkPalettes) {
    auto* segments = find<QWidget>("mountMode");
    auto* chosen = find<QAbstractButton>("floatingCapsule");
    auto* other = find<QAbstractButton>("topNotch");
    ASSERT_TRUE(chosen->isChecked());
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    // The light case uses the view's own palette; the dark one is built by hand.
    const std::pair<const char*, QPalette> palettes[] = {{"light", view->palette()}, {"dark", dark}};
    for (const auto& [name, palette] : palettes) {
        SCOPED_TRACE(name);
        // Set on the segment container, the palette reaches both buttons through Qt's palette
        // propagation.
        segments->setPalette(palette);
        // A point inside each button's face, clear of its caption.
        const auto face = [](QAbstractButton* button) {
            return button->grab().toImage().pixelColor(8, button->height() / 2);
        };
        const QColor chosenFace = face(chosen);
        const QColor otherFace = face(other);
        const QColor highlight = palette.color(QPalette::Highlight);
        // The chosen face must take the highlight's hue within 0.05, while the other face stays
        // near grey, under 0.15 saturation.
        EXPECT_GT(chosenFace.hsvSaturationF(), 0.3) << chosenFace.name().toStdString();
        EXPECT_NEAR(chosenFace.hsvHueF(), highlight.hsvHueF(), 0.05) << chosenFace.name().toStdString();
        EXPECT_LT(otherFace.hsvSaturationF(), 0.15) << otherFace.name().toStdString();
    }
}

TEST_F(ManagerViewTest, ScreenPickerPinsTheChosenScreen) {
    platform.screens.setScreens({{1, "内建显示器", Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 876}},
                                 {2, "DELL U2723QE", Rect{1440, 0, 2560, 1440}, Rect{1440, 0, 2560, 1410}}},
                                1);
    // The store is refreshed so the picker lists the two new screens.
    store->refreshScreens();
    auto* picker = find<QComboBox>("preferredScreenID");
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentIndex(), 0) << "no preference: the target screen shows";
    EXPECT_EQ(picker->itemText(0), QStringLiteral("内建显示器 (1440 x 900) · 主屏"));
    picker->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // signal is emitted by hand.
    emit picker->activated(1);
    EXPECT_EQ(stored().preferredScreenID, std::optional<std::uint32_t>(2));
    // Choosing the second entry stores its id, 2, and makes that screen the store's target at
    // once.
    EXPECT_EQ(store->targetScreen().id, 2u);
}

TEST_F(ManagerViewTest, VerticalPositionRowOnlyInTopNotch) {
    auto* row = find<QLabel>("verticalPosition");
    // The row exists in floating-capsule mode but is hidden; it shows only in top-notch mode.
    EXPECT_TRUE(row->isHidden()) << "floating capsule";
    find<QAbstractButton>("topNotch")->click();
    EXPECT_EQ(stored().mountMode, MountMode::topNotch);
    EXPECT_FALSE(row->isHidden());
    EXPECT_EQ(row->text(), QStringLiteral("贴顶刘海精确对齐 24pt 菜单栏底边"));
    find<QAbstractButton>("floatingCapsule")->click();
    EXPECT_TRUE(row->isHidden());
}

TEST_F(ManagerViewTest, StatusPillNamesEverySurfaceMode) {
    struct PillCase {
        const char* text;
        Mode mode;
        std::function<void(ManagerViewTest&)> arrange;
    };
    // Real playback, used to put the store in compact mode; the compact case's lambda captures it
    // by reference within this test.
    const MediaPlaybackSnapshot playing = MediaPlaybackSnapshot::make({.isActive = true,
                                                                       .isPlaying = true,
                                                                       .title = "Song",
                                                                       .durationSeconds = 200,
                                                                       .sourceAppName = "Spotify"});
    const PillCase cases[] = {
        {"官方隐匿胶囊", Mode::idle, [](ManagerViewTest&) {}},
        {"智能隐身", Mode::hidden,
         [](ManagerViewTest& t) {
             t.change([](IslandSettings& s) { s.idleBehavior = IdleBehavior::autoHide; });
         }},
        {"紧凑实时活动", Mode::compact,
         [&](ManagerViewTest& t) {
             t.store->setMedia(playing);
             t.store->recomputeState();
         }},
        {"双岛水滴分离", Mode::split, [](ManagerViewTest& t) { t.store->demoSplitIsland(); }},
        {"瞬态弹窗 HUD", Mode::alert, [](ManagerViewTest& t) { t.store->demoVolumeHUD(); }},
        {"顶部磁吸空投", Mode::dropTarget,
         [](ManagerViewTest& t) { t.store->setIsDraggingFilesAtTop(true); }},
        {"展开交互卡片", Mode::expanded, [](ManagerViewTest& t) { t.store->setIsExpanded(true); }},
    };
    for (const PillCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case rebuilds the store and view on defaults, so one mode's state does not leak
        // into the next.
        make(defaults);
        c.arrange(*this);
        ASSERT_EQ(store->resolvedState().surfaceMode, c.mode);
        EXPECT_EQ(find<StatusPill>("statusPill")->text(), QString::fromUtf8(c.text));
        // Turning the island off forces the hidden mode whatever was arranged, and the pill then
        // shows its disabled caption.
        change([](IslandSettings& s) { s.isEnabled = false; });
        ASSERT_EQ(store->resolvedState().surfaceMode, Mode::hidden);
        EXPECT_EQ(find<StatusPill>("statusPill")->text(), QStringLiteral("已停用"));
    }
}

TEST_F(ManagerViewTest, StageHeightFollowsTheSurfaceMode) {
    struct StageCase {
        const char* what;
        std::function<void(IslandStore&)> arrange;
        int height;
    };
    const StageCase cases[] = {
        {"idle", [](IslandStore&) {}, 108},
        {"expanded", [](IslandStore& s) { s.setIsExpanded(true); }, 260},
        {"drop target", [](IslandStore& s) { s.setIsDraggingFilesAtTop(true); }, 145},
        {"Face ID", [](IslandStore& s) { s.demoFaceID(); }, 210},
        {"volume", [](IslandStore& s) { s.demoVolumeHUD(); }, 140},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.what);
        make(defaults);
        c.arrange(*store);
        // The stage height animates, so 1.2 seconds of frames run before it is read.
        settleFrames(1.2);
        EXPECT_EQ(find<QWidget>("stage")->height(), c.height);
    }
}

TEST_F(ManagerViewTest, StageTakesTapsAndDropsLikeThePanel) {
    auto* stage = find<QWidget>("stage");
    // grab() paints the view, so the island's tap regions exist before the synthesized clicks.
    view->grab(); // the island registers where it can be tapped as it paints
    // The stage's horizontal centre, 20 points down, where the idle pill is expected.
    const QPointF pill(stage->width() / 2.0, 20);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, pill, stage->mapToGlobal(pill), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(stage, &event);
    }
    EXPECT_TRUE(store->isExpanded()) << "a tap on the idle pill opens the card";

    QMimeData text;
    text.setText(QStringLiteral("灵感"));
    // Text is offered with a copy action; the enter event must be accepted before the drop is
    // sent.
    QDragEnterEvent enter(pill.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(stage, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(pill, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(stage, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_FALSE(store->shelfItems().empty());
    // The dropped text becomes the first shelf item.
    EXPECT_EQ(store->shelfItems().front().textContent, std::optional<std::string>("灵感"))
        << "dropped onto the shelf";
}

TEST_F(ManagerViewTest, LastChipTogglesTheCardAndSaysWhich) {
    // demoChip13 is the last of fourteen chips; its caption switches between opening and closing
    // the card.
    auto* chip = find<QAbstractButton>("demoChip13");
    EXPECT_EQ(chip->text(), QStringLiteral("🪄 展开交互卡"));
    chip->click();
    EXPECT_TRUE(store->isExpanded());
    EXPECT_EQ(chip->text(), QStringLiteral("收起面板"));
    chip->click();
    EXPECT_FALSE(store->isExpanded());
    EXPECT_EQ(chip->text(), QStringLiteral("🪄 展开交互卡"));
}

TEST_F(ManagerViewTest, TheChipRowScrollsWithAnyWheelAndShowsAChipThatTakesTheFocus) {
    // Shown without appearing on screen so layout runs; posted events are flushed so sizes are
    // final before the scroll bar is read.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    QCoreApplication::sendPostedEvents();
    auto* chips = find<QScrollArea>("demoChips");
    QScrollBar* bar = chips->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "fourteen chips are wider than the header";
    // A turn over a chip, as it arrives once the chip has passed it on to the row.
    const auto turn = [&](QWidget* over, QPoint angle) {
        // Point (5, 5) inside the chip, mapped into the viewport, where the event is sent as if
        // the chip had passed it on.
        const QPointF at = over->mapTo(chips->viewport(), QPointF(5, 5));
        QWheelEvent wheel(at, chips->viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(chips->viewport(), &wheel);
    };
    struct Case {
        const char* name;
        QPoint towardsTheEnd;
    };
    // A vertical wheel turned down and a horizontal one turned left both scroll towards the end;
    // the negated angle scrolls back.
    const Case cases[] = {{"a plain wheel", {0, -120}}, {"a sideways wheel", {-120, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(0);
        turn(find<QWidget>("demoChip2"), c.towardsTheEnd);
        EXPECT_GT(bar->value(), 0);
        const int moved = bar->value();
        turn(find<QWidget>("demoChip2"), -c.towardsTheEnd);
        EXPECT_LT(bar->value(), moved);
    }

    // Tabbing onto a chip out of sight brings it into the row's view, whole.
    bar->setValue(0);
    for (const char* name : {"demoChip13", "demoChip0"}) {
        SCOPED_TRACE(name);
        auto* chip = find<QWidget>(name);
        // Tab focus on the last chip and then the first must leave each wholly inside the
        // viewport, so the row scrolls both ways.
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(chip, &focus);
        const QRect inRow(chip->mapTo(chips->viewport(), QPoint(0, 0)), chip->size());
        EXPECT_TRUE(chips->viewport()->rect().contains(inRow));
    }
}

TEST_F(ManagerViewTest, APressOnTheBackgroundMovesTheWindowAndOneOnAControlDoesNot) {
    int moves = 0;
    // Counts calls instead of moving a real window.
    view->moveWindow = [&] { ++moves; };
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    QCoreApplication::sendPostedEvents();
    const auto press = [](QWidget* target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &down);
        // The release carries no buttons held, as a real release would.
        QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(target, &up);
    };
    // Presses on the header and on the sidebar card each move the window once; presses on a chip
    // and on a toggle move it not at all.
    press(find<QWidget>("headerBar"));
    EXPECT_EQ(moves, 1) << "the header's glass";
    press(find<QWidget>("footprintCard"));
    EXPECT_EQ(moves, 2) << "the sidebar's card";
    press(find<QWidget>("demoChip0"));
    press(find<QWidget>("isEnabled"));
    EXPECT_EQ(moves, 2) << "the controls keep their presses";
}

TEST_F(ManagerViewTest, MediaRowStopsOnlyADemonstration) {
    auto* row = find<QWidget>("mediaRow");
    auto* button = row->findChild<QAbstractButton*>(QStringLiteral("button"));
    EXPECT_EQ(button->text(), QStringLiteral("播放演示"));
    // The button starts and stops the store's demo playback.
    button->click();
    ASSERT_TRUE(store->media().isDemoMode);
    EXPECT_EQ(button->text(), QStringLiteral("停止演示"));
    button->click();
    EXPECT_FALSE(store->media().isDemoMode);

    // Real playback set from outside: the button offers the demo again, and the status shows the
    // title with 65 s as 1:05 and 200 s as 3:20.
    store->setMedia(MediaPlaybackSnapshot::make({.isActive = true,
                                                 .isPlaying = true,
                                                 .title = "Song",
                                                 .elapsedSeconds = 65,
                                                 .durationSeconds = 200}));
    EXPECT_EQ(button->text(), QStringLiteral("播放演示")) << "real playback is not the demonstration";
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("status"))->text(),
              QStringLiteral("Song · 1:05 / 3:20"));
    // With real playback on, the button starts the demo rather than stopping the playback.
    button->click();
    EXPECT_TRUE(store->media().isDemoMode);
}

TEST_F(ManagerViewTest, CallRowPrefersTheCallOverARecording) {
    auto* row = find<QWidget>("callRow");
    // A recording alone shows its status, and the button still offers a simulated call.
    store->setRecording(RecordingSnapshot::make(true, "录音", 5));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("status"))->text(), QStringLiteral("录音中 · 00:05"));
    EXPECT_EQ(row->findChild<QAbstractButton*>(QStringLiteral("button"))->text(), QStringLiteral("模拟来电"));
    // An active call takes the row over from the recording: 75 s shows as 01:15 and the button
    // becomes hang-up.
    store->setActiveCall(ActiveCallSnapshot::make(true, "妈妈", "", 75, false));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("status"))->text(),
              QStringLiteral("通话中 · 妈妈 (01:15)"));
    auto* hangUp = row->findChild<QAbstractButton*>(QStringLiteral("button"));
    EXPECT_EQ(hangUp->text(), QStringLiteral("挂断"));
    // Hang-up ends the call in the store.
    hangUp->click();
    EXPECT_FALSE(store->activeCall().isActive);
}

TEST_F(ManagerViewTest, LaunchAtLoginShowsWhatTheDesktopReports) {
    auto* toggle = find<QAbstractButton>("launchAtLogin");
    EXPECT_EQ(text("launchAtLoginStatusText"), QStringLiteral("未开启"));
    // Enabling succeeds, the status follows what the desktop reports, and no error note is shown.
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(text("launchAtLoginStatusText"), QStringLiteral("已开启开机自启"));
    EXPECT_TRUE(find<QLabel>("lastStatusNote")->isHidden());

    // With the login item failing, the request to turn it off is refused: the toggle stays on and
    // the note shows the error.
    platform.loginItem.setFailing(true);
    toggle->click();
    EXPECT_TRUE(toggle->isChecked()) << "the refused request changed nothing";
    EXPECT_FALSE(find<QLabel>("lastStatusNote")->isHidden());
    EXPECT_EQ(text("lastStatusNote"),
              QStringLiteral("无法移除自动启动项（~/.config/autostart）：Permission denied"));
}

TEST_F(ManagerViewTest, HotKeysShowAsKeyCapsAndSectionsSwitch) {
    const auto caps = view->findChildren<KeyCap*>(QStringLiteral("keyCap"));
    // One key cap per shortcut, in the same order, each showing that shortcut's display text.
    ASSERT_EQ(caps.size(), static_cast<qsizetype>(HotKeyService::shortcuts().size()));
    for (qsizetype i = 0; i < caps.size(); ++i) {
        EXPECT_EQ(caps[i]->text(),
                  QString::fromUtf8(HotKeyService::shortcuts()[static_cast<std::size_t>(i)].shortcutDisplay));
    }
    // The view starts on the overview section.
    EXPECT_EQ(view->section(), ManagerSection::overview);
    view->setSection(ManagerSection::system);
    EXPECT_EQ(view->section(), ManagerSection::system);
}

TEST(ManagerViewFile, FiftySliderStepsWriteFiftyValidSaves) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // A real file in a temporary directory, so the saves go through the file-backed store.
    const std::filesystem::path file =
        std::filesystem::path(directory.path().toStdString()) / "defaults.json";
    IslandSettings last;
    {
        FileDefaultsStore files(file);
        CountingDefaults counting(files);
        SimulatedPlatform platform;
        IslandStore store(platform.platform(platform.scheduler, platform.audioOutput, counting));
        ManagerWindowView view(store);
        auto* slider = view.findChild<ContinuousSlider*>(QStringLiteral("scaleFactor"));
        ASSERT_NE(slider, nullptr);
        // Writes made while building the store and view are left out of the count.
        const int before = counting.writes;
        for (int step = 0; step < 50; ++step) {
            // Fifty positions from 0.9 in steps of 0.01; the last is 0.9 + 49 × 0.01 = 1.39.
            slider->setValueF(0.9 + step * 0.01);
        }
        EXPECT_EQ(counting.writes - before, 50) << "nothing batched, nothing skipped";
        last = store.settings();
    }
    // Whatever the file store does with the writes, what it leaves is one whole, valid record.
    const IslandSettings reread = loadSettings(FileDefaultsStore(file));
    EXPECT_NEAR(reread.scaleFactor, 1.39, 1e-9);
    // The whole reread record must equal the store's last settings.
    EXPECT_EQ(reread, last);
}

} // namespace
} // namespace quillmere
