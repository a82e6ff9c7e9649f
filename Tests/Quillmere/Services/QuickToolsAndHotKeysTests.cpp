/*
 * Checks QuickToolsService's keep-awake inhibition and one-tap desktop actions, and
 * HotKeyService's global shortcut registration, against simulated keep-awake, desktop-tool and
 * hot-key backends. The keep-awake tests cover grants given at once and grants that arrive later:
 * the service holds at most one inhibition, reports only real on/off changes, and gives back
 * anything granted after it was turned off, cleaned up or destroyed. The hot-key tests check that
 * registering grabs each free shortcut once, that presses reach actions by identifier, and that
 * unregistering releases both the grabs and the handler.
 */
#include "Quillmere/Platform/Simulated/SimulatedDesktopTools.hpp"
#include "Quillmere/Platform/Simulated/SimulatedGlobalHotKeys.hpp"
#include "Quillmere/Platform/Simulated/SimulatedKeepAwake.hpp"
#include "Quillmere/Services/HotKeyService.hpp"
#include "Quillmere/Services/QuickToolsService.hpp"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

TEST(QuickToolsService, KeepAwakeHoldsOneInhibitionAndReportsOnlyRealChanges) {
    SimulatedKeepAwake keepAwake;
    SimulatedDesktopTools tools;
    std::vector<bool> reports;
    {
        QuickToolsService service(keepAwake, tools);
        service.onCaffeinateChanged = [&](bool on) { reports.push_back(on); };
        // cleanup() and disableCaffeinate() on a service that holds nothing must neither report
        // nor touch the backend.
        service.cleanup();
        service.disableCaffeinate();
        EXPECT_TRUE(reports.empty()) << "nothing to release";

        service.toggleCaffeinate();
        ASSERT_EQ(keepAwake.held.size(), 1u);
        EXPECT_EQ(keepAwake.held.begin()->second, "Quillmere 保持屏幕常亮");
        // assertionID() is the key the backend stored the inhibition under, and it returns to 0
        // once released.
        EXPECT_EQ(service.assertionID(), keepAwake.held.begin()->first);
        service.enableCaffeinate();
        EXPECT_EQ(keepAwake.held.size(), 1u) << "no second inhibition";
        service.toggleCaffeinate();
        EXPECT_TRUE(keepAwake.held.empty());
        EXPECT_EQ(service.assertionID(), 0u);
        EXPECT_EQ(reports, (std::vector<bool>{true, false}));

        keepAwake.refuses = true;
        // A refused request leaves the service off without a report; once refusals stop, the next
        // enable is granted normally.
        service.toggleCaffeinate();
        EXPECT_FALSE(service.isCaffeinated()) << "a refusal leaves it off";
        EXPECT_EQ(reports.size(), 2u) << "silently";

        keepAwake.refuses = false;
        service.enableCaffeinate();
        EXPECT_EQ(keepAwake.held.size(), 1u);
    }
    EXPECT_TRUE(keepAwake.held.empty()) << "a service that goes away gives the inhibition back";
}

TEST(QuickToolsService, KeepAwakeWaitsForTheDesktopsAnswerWithoutHoldingAnythingUp) {
    SimulatedKeepAwake keepAwake;
    // Requests stay pending until answer() is called, so the service waits between asking and
    // being granted.
    keepAwake.holdAnswers = true;
    SimulatedDesktopTools tools;
    std::vector<bool> reports;
    QuickToolsService service(keepAwake, tools);
    service.onCaffeinateChanged = [&](bool on) { reports.push_back(on); };

    service.toggleCaffeinate();
    EXPECT_FALSE(service.isCaffeinated()) << "on only once the desktop has answered";
    // A second enable while a request is pending sends no new request.
    service.enableCaffeinate();
    EXPECT_EQ(keepAwake.waiting(), 1u) << "one request at a time";
    keepAwake.answer();
    EXPECT_TRUE(service.isCaffeinated());
    EXPECT_EQ(reports, std::vector<bool>{true});

    // Off again, then a tap and a second tap before the answer: the second takes it back, and
    // what the desktop grants then is given back at once.
    service.toggleCaffeinate();
    service.toggleCaffeinate();
    service.toggleCaffeinate();
    // The three toggles turn it off with a false report, ask again, then withdraw that request;
    // the grant that answer() delivers is released at once and nothing more is reported.
    keepAwake.answer();
    EXPECT_FALSE(service.isCaffeinated());
    EXPECT_TRUE(keepAwake.held.empty());
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));

    // Stopping while a request waits, and a service gone before the answer.
    service.toggleCaffeinate();
    service.cleanup();
    // cleanup() while waiting drops the pending request, so the late grant does not turn the
    // service on.
    keepAwake.answer();
    EXPECT_FALSE(service.isCaffeinated());
    {
        QuickToolsService gone(keepAwake, tools);
        gone.onCaffeinateChanged = [](bool) { ADD_FAILURE() << "the service is gone"; };
        // This request is answered after its service is destroyed; the grant is given back and the
        // failing callback never runs.
        gone.enableCaffeinate();
    }
    keepAwake.answer();
    EXPECT_TRUE(keepAwake.held.empty());
    EXPECT_EQ(reports.size(), 2u);
}

TEST(QuickToolsService, TheOneTapActionsReachTheDesktop) {
    SimulatedKeepAwake keepAwake;
    SimulatedDesktopTools tools;
    QuickToolsService service(keepAwake, tools);
    service.captureInteractiveScreenshot();
    service.toggleSystemAppearance();
    service.lockScreen();
    // Each action is recorded by name in call order; locking the screen reaches the backend as
    // display sleep.
    EXPECT_EQ(tools.actions, (std::vector<std::string>{"screenshot", "dark mode", "display sleep"}));
}

TEST(HotKeyService, RegistersEachFreeShortcutOnceAndSkipsTakenOnes) {
    SimulatedGlobalHotKeys keys;
    std::vector<HotKeyService::Action> actions;
    HotKeyService service(keys);
    service.onAction = [&](HotKeyService::Action a) { actions.push_back(a); };
    service.unregisterAll(); // on a fresh service: nothing to do
    EXPECT_FALSE(keys.hasHandler());

    service.registerAll();
    service.registerAll();
    // Registering again over existing grabs adds none: four shortcuts give four grabs after two
    // calls.
    EXPECT_EQ(keys.grabCount(), 4u) << "four grabs, not eight";

    keys.press(PhysicalKey::t);
    keys.press(PhysicalKey::i);
    keys.press(PhysicalKey::space);
    keys.press(PhysicalKey::m);
    using A = HotKeyService::Action;
    EXPECT_EQ(actions, (std::vector<A>{A::toggleFocusTimer, A::toggleIslandEnabled, A::toggleExpanded,
                                       A::openManager}));

    actions.clear();
    // Identifiers 0 and 5 lie outside the four actions, whose values run from 1 to 4 in the
    // shortcut table.
    keys.deliver(0);
    keys.deliver(5);
    EXPECT_TRUE(actions.empty()) << "unknown ids are ignored";

    // A key grabbed by another program is skipped, leaving three registered; pressing it does
    // nothing while T still works.
    keys.takenElsewhere = {PhysicalKey::m};
    service.registerAll();
    EXPECT_EQ(service.registeredCount(), 3u);
    keys.press(PhysicalKey::m);
    keys.press(PhysicalKey::t);
    EXPECT_EQ(actions, (std::vector<A>{A::toggleFocusTimer}));

    service.unregisterAll();
    EXPECT_EQ(keys.grabCount(), 0u);
    EXPECT_FALSE(keys.hasHandler());

    // If the event handler cannot be installed, no key is grabbed at all.
    keys.handlerFails = true;
    service.registerAll();
    EXPECT_EQ(keys.grabCount(), 0u) << "no handler, no keys";
}

TEST(HotKeyService, TheShortcutTableReadsAsTheConsoleShowsIt) {
    const auto& table = HotKeyService::shortcuts();
    const std::pair<const char*, const char*> expected[] = {
        {"Alt ⇧ I", "开启 / 关闭灵动岛"},
        {"Alt ⇧ Space", "展开 / 收起灵动岛"},
        {"Alt ⇧ M", "打开控制管理控制台"},
        {"Alt ⇧ T", "快速启停 25 分钟番茄专注"},
    };
    // Order matters: entry i has action value i + 1 and exactly the display and description
    // strings listed.
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(static_cast<std::uint32_t>(table[i].action), i + 1);
        EXPECT_STREQ(table[i].shortcutDisplay, expected[i].first);
        EXPECT_STREQ(table[i].descriptionText, expected[i].second);
    }
}

} // namespace
