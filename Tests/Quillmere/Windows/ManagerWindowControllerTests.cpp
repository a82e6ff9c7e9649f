// The manager window's controller on Qt's offscreen platform, with a store on the simulated
// platform. What a window manager does with a closed window (taskbar entry or none) is checked
// on a real X server by the live island tests.

#include "../Store/StoreHarness.hpp"
#include "Quillmere/Views/ManagerWindowView.hpp"
#include "Quillmere/Windows/IslandBusInterface.hpp"
#include "Quillmere/Windows/ManagerWindowController.hpp"
#include "Quillmere/Windows/StatusBarController.hpp"

#include <QApplication>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::testing;

namespace {

class ManagerWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr)
            << "windows need a widget application";
        controller.activate = [this](QWidget&) { ++activations; };
    }

    StoreHarness harness;
    IslandStore& store = harness.make();
    ManagerWindowController controller;
    int activations = 0;
};

} // namespace

TEST(ManagerWindowFrame, CentredInTheScreensRoom) {
    struct Case {
        QRect area;
        QRect expected;
    };
    const Case cases[] = {
        {{0, 24, 1440, 876}, {280, 162, 880, 600}},
        {{1440, 0, 1920, 1080}, {1960, 240, 880, 600}}, // a second screen to the right
        {{0, 0, 800, 500}, {-40, -50, 880, 600}},       // smaller than the window: still centred
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ManagerWindowController::centredFrame(c.area), c.expected);
    }
}

TEST_F(ManagerWindowControllerTest, OneWindowMadeOnFirstUseRaisedOnEveryRequest) {
    EXPECT_EQ(controller.window(), nullptr) << "nothing before the first request";
    controller.attach(store);
    controller.showWindow();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillmere 控制管理中心"));
    EXPECT_EQ(window->size(), QSize(880, 600));
    EXPECT_EQ(activations, 1);

    window->resize(500, 300);
    EXPECT_EQ(window->size(), QSize(820, 540)) << "never smaller than the minimum";

    window->showMinimized();
    controller.showWindow();
    EXPECT_EQ(controller.window(), window) << "the same window";
    EXPECT_FALSE(window->isMinimized()) << "back from the taskbar";
    EXPECT_EQ(activations, 2);
}

TEST_F(ManagerWindowControllerTest, AtItsSmallestTheContentGivesWayInsteadOfBeingCut) {
    controller.attach(store);
    controller.showWindow();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    for (const ManagerSection section : {ManagerSection::overview, ManagerSection::system}) {
        controller.view()->setSection(section);
        window->resize(820, 540);
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(window->size(), QSize(820, 540));
        EXPECT_EQ(controller.view()->size(), window->size());
        // The master switch at the header's trailing end and the footprint card at the
        // sidebar's foot, each whole inside the window.
        for (const char* name : {"isEnabled", "footprintCard", "demoChips"}) {
            SCOPED_TRACE(name);
            const auto* child = window->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(child, nullptr);
            const QRect inWindow(child->mapTo(window, QPoint(0, 0)), child->size());
            EXPECT_TRUE(window->rect().contains(inWindow));
        }
    }
}

TEST_F(ManagerWindowControllerTest, EveryWayOfAskingOpensIt) {
    controller.attach(store);
    IslandBusInterface bus(store);
    StatusBarController& tray = StatusBarController::shared();
    tray.attach(store);
    store.start(); // installs the hot keys
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"the hot key", [&] { harness.hotKeys.press(PhysicalKey::m); }},
        {"the card's console button", [&] { store.onOpenManagerRequested(); }},
        {"the tray menu", [&] { tray.perform(StatusMenuAction::openManager); }},
        {"the bus", [&] { bus.OpenManager(); }},
    };
    for (const auto& [way, ask] : ways) {
        if (controller.window() != nullptr) {
            controller.window()->hide();
        }
        ask();
        ASSERT_NE(controller.window(), nullptr) << way;
        EXPECT_TRUE(controller.window()->isVisible()) << way;
    }
    tray.detach();
    store.stop();
}

TEST_F(ManagerWindowControllerTest, TheSectionSurvivesClosing) {
    controller.attach(store);
    controller.showWindow();
    ASSERT_NE(controller.view(), nullptr);
    EXPECT_EQ(controller.view()->section(), ManagerSection::overview);
    controller.view()->setSection(ManagerSection::system);

    // A close that does not come from the window manager is the application quitting, which a
    // window that stayed visible would refuse; it always hides, whatever the setting says.
    EXPECT_TRUE(controller.window()->close());
    EXPECT_FALSE(controller.window()->isVisible());

    controller.showWindow();
    EXPECT_EQ(controller.view()->section(), ManagerSection::system);
}

TEST_F(ManagerWindowControllerTest, WithoutAStoreNothingOpens) {
    controller.showWindow();
    EXPECT_EQ(controller.window(), nullptr) << "never attached";

    auto gone = harness.makeStore();
    controller.attach(*gone);
    auto request = gone->onOpenManagerRequested;
    gone.reset();
    request();
    EXPECT_EQ(controller.window(), nullptr) << "the store is gone";
    EXPECT_EQ(activations, 0);
}

TEST(ManagerWindowControllerLifetime, ARequestAfterTheControllerIsGoneDoesNothing) {
    StoreHarness harness;
    IslandStore& store = harness.make();
    {
        ManagerWindowController controller;
        controller.attach(store);
    }
    ASSERT_TRUE(store.onOpenManagerRequested);
    store.onOpenManagerRequested(); // must not touch the destroyed controller
}
