#include "wayland_session.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// The whole test process lives on the private Wayland desktop: the compositor and the bus start
// before the application, which is an X client of XWayland as the real one is.
QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    if (GTEST_FLAG_GET(list_tests)) return new QCoreApplication(argc, argv);
    auto& session = sorane::wayland::Session::instance();
    session.start();
    if (!session.ready()) return new QCoreApplication(argc, argv);
    return new QGuiApplication(argc, argv);
}
