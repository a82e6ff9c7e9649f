#include "../Views/ExpandedCardFixture.hpp"
#include "Quillmere/Platform/Linux/QuitSignals.hpp"
#include "Quillmere/Windows/ApplicationQuit.hpp"
#include "Quillmere/Windows/IslandTaskFieldHost.hpp"
#include "Quillmere/Windows/StatusBarController.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using test::ExpandedCardFixture;

class ApplicationQuitTest : public ExpandedCardFixture {};

// The ways out a user has, as the program wires them.
struct Route {
    const char* name;
    std::function<void(IslandStore&)> take;
};

const Route routes[] = {
    {"SIGTERM", [](IslandStore&) { ::kill(::getpid(), SIGTERM); }},
    {"tray 退出 Quillmere",
     [](IslandStore&) { StatusBarController::shared().perform(StatusMenuAction::quit); }},
    {"Ctrl+Q",
     [](IslandStore& store) {
         for (const StatusMenuEntry& entry : statusMenuEntries(&store)) {
             if (entry.shortcut == QKeySequence(Qt::CTRL | Qt::Key_Q)) {
                 StatusBarController::shared().perform(entry.action);
             }
         }
     }},
};

TEST_F(ApplicationQuitTest, EveryWayOutEndsTheLoopWithZeroAfterTheTeardownOnEveryPage) {
    ASSERT_TRUE(qobject_cast<QApplication*>(QCoreApplication::instance()));
    // As the program sets it up for a logout, Ctrl+C or `kill`.
    const QuitSignals quitSignals([](int) { quitApplication(); });
    ASSERT_TRUE(quitSignals.active());
    for (const ExpandedTab page : allCases<ExpandedTab>()) {
        openPage(page);
        paint(); // the card places its text field as it paints
        QWindow panel;
        panel.resize(880, 500);
        panel.show();
        IslandTaskFieldHost field(
            panel, [this] { return view.get(); }, [](bool) {}, [] {});
        field.follow();
        if (page == ExpandedTab::schedule) {
            ASSERT_TRUE(field.lineEdit().isVisible()) << "the new-task field shows over the schedule";
        }
        for (const Route& route : routes) {
            SCOPED_TRACE(std::string(rawValue(page)) + " × " + route.name);
            bool tornDown = false;
            const auto teardown =
                QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&tornDown] { tornDown = true; });
            QTimer::singleShot(0, [&] { route.take(*store); });
            // Only a quit that was ignored gets here; the loop ends either way.
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(2); });
            deadline.start(5000);
            EXPECT_EQ(QApplication::exec(), 0);
            EXPECT_TRUE(tornDown);
            QObject::disconnect(teardown);
        }
    }
}

} // namespace
} // namespace quillmere
