// Painting text and symbols needs a QGuiApplication (fonts live in the platform integration).
// One is made before the first test of this binary, offscreen unless the caller chose a
// platform, and only when no application exists yet, so tests that bring their own
// QCoreApplication keep working.
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

class GuiApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance() != nullptr) {
            return;
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "QuillmereTests";
        static char* argv[] = {name, nullptr};
        // Lives until the process ends: font caches of the views outlive every test.
        static QGuiApplication* application = new QGuiApplication(argc, argv);
        (void)application;
    }
};

[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

} // namespace
