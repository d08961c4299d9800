#include "desktop_session.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// The whole test process lives on the private desktop: the X server and the buses start
// before the application so that QGuiApplication, libatspi and the helpers all find them.
QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    if (GTEST_FLAG_GET(list_tests)) return new QCoreApplication(argc, argv);
    auto& session = sorane::desktop::Session::instance();
    session.start();
    if (!session.xReady()) return new QCoreApplication(argc, argv);
    auto* app = new QGuiApplication(argc, argv);
    session.waitForAccessibilityBus();
    return app;
}
