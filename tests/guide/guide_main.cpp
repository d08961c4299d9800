#include "ui/app_fonts.h"

#include <QApplication>

// The windows draw offscreen unless a test asks for a display. QTest's key clicks expect the
// widgets' application type, which the tests link.
QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* app = new QApplication(argc, argv);
    sorane::preferJapaneseFonts();
    return app;
}
