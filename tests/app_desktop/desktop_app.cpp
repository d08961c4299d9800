#include "paste_desktop/desktop_session.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// The desktop comes up before the application, so that Qt connects to its X server and bus.
QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    if (GTEST_FLAG_GET(list_tests)) return new QCoreApplication(argc, argv);
    auto& session = sorane::desktop::Session::instance();
    session.start();
    if (!session.xReady()) return new QCoreApplication(argc, argv);
    auto* app = new QGuiApplication(argc, argv);
    session.waitForAccessibilityBus();
    return app;
}
